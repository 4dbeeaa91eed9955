#pragma once
// Writes a picture as a GIF89a with one transparent colour, which Qt can
// read but not write. The palette is the picture's own colours, so solid
// areas keep their exact colour; a picture with more than 255 colours keeps
// its 255 most frequent ones and takes the nearest of them elsewhere.

#include <QImage>
#include <QString>

namespace GifWriter {

// Pixels less than half opaque become the transparent colour.
bool write(const QImage& image, const QString& path);

}  // namespace GifWriter
