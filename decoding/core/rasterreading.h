#pragma once
// Reads one raster picture from a device, choosing its reader by content
// as QImageReader does with setDecideFormatFromContent. For GIF and JPEG,
// the pieces of most boards, it asks those formats' plugins directly:
// QImageReader copies the table of every format plugin under one lock of
// the process for each file, a tenth of a small GIF's decode. A colour
// JPEG in memory is read by JpegReading instead of the plugin, with the
// same pixels. Anything else, or a plugin that can't be had, goes through
// QImageReader.

#include "jpegreading.h"

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QSize>

#include <memory>
#include <optional>

class RasterReading {
public:
    // The device stays the caller's and must outlive this.
    explicit RasterReading(QIODevice* device);

    // "gif", "jpeg", "bmp", ...; empty when no reader takes the content.
    QByteArray format() const { return format_; }
    // What the header says, before any pixel is read; both invalid when it
    // says nothing.
    QSize size() const;
    QImage::Format imageFormat() const;
    // Into `image`, reusing it when it has the size and format the reader
    // produces.
    bool read(QImage* image);

    // Loads the plugins asked for directly, while their files can still be
    // opened; later calls find them loaded.
    static void preload();

private:
    // Takes the JPEG in a QBuffer when JpegReading does.
    bool readsJpegItself(QIODevice* device);

    std::unique_ptr<JpegReading> jpeg_;
    std::unique_ptr<QImageIOHandler> handler_;
    std::optional<QImageReader> reader_;
    QByteArray format_;
};
