#pragma once
// Reads a colour JPEG with libjpeg-turbo straight into 32-bit pixels.
// Qt's reader asks the library for 3-byte rows and converts each into
// 32-bit pixels in a pass of its own, a third of a small JPEG's decode;
// the library writes the 32-bit pixels itself, the same values. Only the
// JPEGs Qt would give as RGB32 are taken: grey and CMYK ones, and those
// whose header can't be read, are left to Qt's reader.

#include <QImage>
#include <QSize>

#include <cstddef>
#include <memory>

class JpegReading {
public:
    // `bytes` stay the caller's and must outlive this; the header is read
    // here.
    JpegReading(const unsigned char* bytes, std::size_t size);
    ~JpegReading();
    JpegReading(const JpegReading&) = delete;
    JpegReading& operator=(const JpegReading&) = delete;

    // Whether the header was read and the pixels come as RGB32.
    bool takesIt() const;
    QSize size() const;
    // Into `image` as RGB32, reusing it when it has that size and format.
    // False when the data is damaged past what the library mends (data cut
    // short reads as grey, as with Qt's reader); once only.
    bool read(QImage* image);

    struct Decompression;  // the library's state, kept whole between calls

private:
    std::unique_ptr<Decompression> state_;
};
