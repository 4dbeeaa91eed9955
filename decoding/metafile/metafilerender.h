#pragma once
// Renders a Windows metafile (WMF or EMF) into an image of a given pixel
// size, the picture's frame filling the image. EMF goes through
// libemf2svg and QtSvg, WMF through libwmf's record player and a drawing
// layer on QPainter. Neither library is safe against hostile files: call
// this only inside the helper process (imagepos-decoder), never in
// the program itself. Needs a QGuiApplication for fonts.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

struct MetafileRenderResult {
    QImage image;   // ARGB32 premultiplied, transparent where nothing is drawn
    QString error;  // a short phrase for the user; empty on success
    bool ok() const { return error.isEmpty(); }
};

MetafileRenderResult renderMetafile(const QByteArray& bytes, QSize pixels);

// The two paths, for the dispatcher above and for tests; both expect bytes
// of their own kind and a sane pixel size.
MetafileRenderResult renderEmf(const QByteArray& bytes, QSize pixels);
MetafileRenderResult renderWmf(const QByteArray& bytes, QSize pixels);
