#pragma once
// Small picture files made on the spot, for tests, benchmarks and samples:
// nothing binary is checked in.

#include <QColor>
#include <QImage>
#include <QString>

namespace TestPictures {

// A solid picture w x h with a contrasting 1-pixel corner at (0, 0).
QImage solid(int width, int height, QColor colour);

// A piece: a filled disc on a transparent background.
QImage disc(int side, QColor colour);

// Writes image as BMP, JPEG or ICO through Qt, by the suffix of path.
bool write(const QImage& image, const QString& path);

// Writes a GIF with one transparent colour where image is transparent
// (Qt reads GIF but can't write it).
bool writeGif(const QImage& image, const QString& path);

// The largest difference of any colour channel of any pixel of two images
// of one size: blends done in another order may round a level apart.
int largestChannelDifference(const QImage& a, const QImage& b);

}  // namespace TestPictures
