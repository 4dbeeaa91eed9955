#pragma once
// Pictures made to hurt, and plain ones to compare with, built in memory
// by the tests that use them.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace HostileFixtures {

// A progressive JPEG of side by side pixels with `scans` tiny scans of the
// same coefficient: each costs the decoder a pass over every block, the
// file a few bytes.
QByteArray scanBombJpeg(int scans, int side = 2048);

// A BMP of width by height whose RLE8 data ends at once: some bytes of file,
// all the pixels of a large picture.
QByteArray rleBombBmp(int width, int height);

// An 8-bit BMP with two palette entries whose pixels name entry 200.
QByteArray shortPaletteBmp();

// A 24-bit BMP of the given picture cut to `keptBytes` bytes.
QByteArray cutBmp(const QImage& image, int keptBytes);

// A WMF whose few kilobytes make the player fill a large frame over and
// over with wide, smooth ellipses.
QByteArray slowWmf(int ellipses = 3000);

// An EMF whose text closes libemf2svg's CDATA section and goes on as SVG
// markup: an image element that names `imagePath`.
QByteArray injectingEmf(const QString& imagePath);

// Plain pictures of each type, from Qt's writers or this project's.
QByteArray encoded(const QImage& image, const char* format);
QByteArray progressiveJpeg(const QImage& image);
QByteArray gif(const QImage& image);
QByteArray smallWmf();
QByteArray smallEmf();
// An EMF drawn at width by height pixels at 96 dpi (exactly so for
// multiples of 96), all of one colour (0x00BBGGRR).
QByteArray filledEmf(int width, int height, quint32 colorRef);

// A picture with a different colour in each quarter, so that a wrong
// placement or a lost row shows.
QImage quarters(int width, int height);

}  // namespace HostileFixtures
