#pragma once
// Turns a picture file's bytes into pixels: BMP, DIB, ICO, JPEG and GIF
// through Qt's readers, WMF and EMF through renderMetafile. Runs inside the
// decoding helper (and the fuzz targets), never in the program: the
// libraries behind it are not safe against hostile files.
//
// Damaged files never give undefined pixels: an uncompressed BMP or DIB
// whose rows are cut short is refused; a cut JPEG, GIF, ICO or RLE bitmap
// shows what was decoded, the rest left as the readers fill it (mid grey
// for JPEG, the background or transparent for GIF; the helper makes every
// fresh allocation zero, so anything else is black or transparent, the same
// on every run); a metafile cut short that then draws nothing is refused.

#include "decodefailure.h"
#include "decodelimits.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>

struct PictureDecodeParams {
    double twipsPerPixelX = 15;
    double twipsPerPixelY = 15;
    double devicePixelRatio = 1;
    std::int64_t maxPixels = DecodeLimits::MaxPixels;
    int maxSide = DecodeLimits::MaxSide;
};

struct PictureDecodeResult {
    DecodeFailure failure = DecodeFailure::None;
    // ARGB32 premultiplied or RGB32, from the allocator: RGB32 whenever
    // no pixel is transparent, so that the program draws it without
    // blending and never looks at the pixels to find that out.
    QImage image;
    float widthTwips = 0;
    float heightTwips = 0;
    QSize pixelSize;  // the size it has or asked for, also when refused
    // A metafile, drawn at the device pixel ratio asked; a raster picture's
    // pixels are its own, at ratio 1.
    bool rendered = false;
    // The ratio a metafile was drawn at: the one asked, or less when the
    // drawing at its own size would be over the limits.
    double pixelRatio = 0;
};

// Where the final pixels go: the helper hands out memory it shares with
// the program, so that the picture is drawn or read straight into it. A
// null image means no memory was to be had.
using PixelAllocator = std::function<QImage(QSize, QImage::Format)>;

// The allocator every process without a program to share with uses.
QImage allocateOwnPixels(QSize size, QImage::Format format);

PictureDecodeResult decodePictureBytes(const QByteArray& bytes, const PictureDecodeParams& params,
                                       const PixelAllocator& allocate = allocateOwnPixels);

// Qt's readers refuse pictures above an allocation limit of their own; it
// is set to match MaxPixels, once per process, before the first decode.
void setReaderAllocationLimit();

// For the checks and tests: an uncompressed BMP or DIB whose pixel rows
// reach past the end of the bytes.
bool isCutUncompressedBmp(const QByteArray& bytes);
// A metafile whose records stop before its end record.
bool isCutMetafile(const QByteArray& bytes);
