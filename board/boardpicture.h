#pragma once
// A picture of the board as the window shows it at actual size: the
// background and every picture at its own size, placeholders included, but
// never the selection frame, which marks the user's choice and is no part of
// the board. Saved as PNG the safe way, so a failed save leaves any existing
// file whole and no half-written one.

#include "posfile.h"

#include <QImage>
#include <QString>

class PictureBox;

namespace BoardPicture {

// The board's pixels; a null image when the board has no size or its
// pixels can't be had (out of memory).
QImage of(const PictureBox& board);

// Writes image to fullPath as PNG, replacing the file whole.
PosFileResult save(const QImage& image, const QString& fullPath);

// The name a save gets: ".png" added when the user typed no extension.
QString withPngSuffix(const QString& fullPath);

}  // namespace BoardPicture
