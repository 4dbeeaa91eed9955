#pragma once
// Intersections of painter paths that come from files. Qt takes a shortcut
// when one side is an axis-aligned rectangle, and for some slivers far
// thinner than a pixel that shortcut reads an empty path's first element
// and crashes; here a rectangle clips the other side one polygon at a time
// instead, which cannot fail. Internal to the renderer.

#include <QPainterPath>
#include <QRectF>

#include <optional>

namespace pathclip {

// The rectangle path is, when it is one in the form Qt's clipper takes its
// shortcut for: a move and four lines, axis-aligned, back to the start.
std::optional<QRectF> asRectangle(const QPainterPath& path);

// What of path lies inside box, curves flattened, with path's fill rule.
QPainterPath clippedTo(const QPainterPath& path, const QRectF& box);

// The area a and b share, as QPainterPath::intersected gives it.
QPainterPath intersected(const QPainterPath& a, const QPainterPath& b);

}  // namespace pathclip
