#include "jpegreading.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE

extern "C" {
#include <jpeglib.h>
}

struct JpegReading::Decompression {
    struct Errors : jpeg_error_mgr {
        std::jmp_buf escape;
    };
    jpeg_decompress_struct info{};
    Errors errors{};
    bool created = false;
    bool headerRead = false;
    bool readOnce = false;
};

namespace {

// The library's fatal errors come back to the setjmp of the call that
// met them; nothing with a destructor lives between the two.
[[noreturn]] void escape(j_common_ptr info)
{
    std::longjmp(static_cast<JpegReading::Decompression::Errors*>(info->err)->escape, 1);
}

// Warnings (corrupt data the library mends) are not the user's to read.
void quiet(j_common_ptr) {}

bool readHeader(JpegReading::Decompression& d, const unsigned char* bytes, std::size_t size)
{
    if (setjmp(d.errors.escape))
        return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    jpeg_mem_src(&d.info, bytes, static_cast<unsigned long>(size));
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK)
        return false;
    const bool colour = d.info.num_components == 3
        && (d.info.jpeg_color_space == JCS_YCbCr || d.info.jpeg_color_space == JCS_RGB);
    if (!colour)
        return false;
    d.info.out_color_space = JCS_EXT_BGRX;  // RGB32's bytes in memory, the X byte 0xFF
    jpeg_calc_output_dimensions(&d.info);
    return d.info.output_components == 4;
}

// Rows straight into the image; the whole picture, then the end of the
// data, as Qt's reader does: an error in either fails the read.
bool readRows(JpegReading::Decompression& d, unsigned char* pixels, qsizetype bytesPerLine)
{
    if (setjmp(d.errors.escape))
        return false;
    jpeg_start_decompress(&d.info);
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = pixels + bytesPerLine * qsizetype(d.info.output_scanline);
        if (jpeg_read_scanlines(&d.info, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

}  // namespace

JpegReading::JpegReading(const unsigned char* bytes, std::size_t size) : state_(std::make_unique<Decompression>())
{
    Decompression& d = *state_;
    d.info.err = jpeg_std_error(&d.errors);
    d.errors.error_exit = escape;
    d.errors.output_message = quiet;
    d.headerRead = readHeader(d, bytes, size);
}

JpegReading::~JpegReading()
{
    if (state_->created)
        jpeg_destroy_decompress(&state_->info);
}

bool JpegReading::takesIt() const
{
    return state_->headerRead;
}

QSize JpegReading::size() const
{
    if (!state_->headerRead)
        return QSize();
    return QSize(int(state_->info.output_width), int(state_->info.output_height));
}

bool JpegReading::read(QImage* image)
{
    Decompression& d = *state_;
    if (!d.headerRead || d.readOnce)
        return false;
    d.readOnce = true;
    const QSize wanted = size();
    if (image->size() != wanted || image->format() != QImage::Format_RGB32)
        *image = QImage(wanted, QImage::Format_RGB32);
    if (image->isNull())
        return false;
    return readRows(d, image->bits(), image->bytesPerLine());
}
