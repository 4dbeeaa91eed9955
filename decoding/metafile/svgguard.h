#pragma once
// The SVG that libemf2svg makes from an EMF is as hostile as the EMF: text
// that closes its CDATA sections turns into markup, and QtSvg would fetch
// any image or document that markup names. Before rendering, everything
// that reaches outside the document goes: links other than to an element
// of the document itself ("#id"), inline data that is not a plain raster
// picture, style sheets that import or point outside, scripts and foreign
// objects. A document type (where entities live) refuses the whole SVG.

#include <QByteArray>

#include <optional>

// The SVG with every outside reference taken out; nullopt when it is not
// well-formed XML or declares a document type.
std::optional<QByteArray> withoutExternalReferences(const QByteArray& svg);
