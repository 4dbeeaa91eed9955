// Reading EMF+ images: bitmaps of raw pixels in the common formats, and
// compressed ones (PNG, JPEG, GIF...) through Qt's image readers, which the
// helper process runs for plain pictures too. Metafile images are not drawn.

#include "emfplusobjects.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace emfplus {

namespace {

// Bits 8 to 15 of each value are the pixel's size in bits, which bitsOf() relies on, and the
// PixelFormatIndexed bit marks the three formats that bring a palette.
enum PixelFormat : uint32_t {
    Indexed1 = 0x00030101, Indexed4 = 0x00030402, Indexed8 = 0x00030803, Gray16 = 0x00101004,
    Rgb555 = 0x00021005, Rgb565 = 0x00021006, Argb1555 = 0x00061007, Rgb24 = 0x00021808, Rgb32 = 0x00022009,
    Argb32 = 0x0026200A, Pargb32 = 0x000E200B,
};

// 0x00021808 gives 0x18, so 24 bits a pixel.
int bitsOf(uint32_t format) { return int((format >> 8) & 0xFF); }

// Expects a format knownFormat() accepts and a row long enough for x; rawBitmap() checks both
// beforehand, so nothing is checked here.
QRgb pixelAt(uint32_t format, std::span<const uint8_t> row, int x, const std::vector<QRgb>& palette)
{
    // Pixels narrower than a byte are packed from the high bit down. With 4 bits, x = 3 starts at
    // bit 12: byte 1, shifted by 8 - 4 - 4 = 0, so the low half.
    const auto index = [&](int bits) -> QRgb {
        const std::size_t bit = std::size_t(x) * bits;
        const int value = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
        // A palette may be shorter than the indices allow; an index past its end gives opaque
        // black.
        return std::size_t(value) < palette.size() ? palette[value] : qRgb(0, 0, 0);
    };
    const auto word = [&](std::size_t at) { return uint32_t(row[at]) | (uint32_t(row[at + 1]) << 8); };
    // Spreads 0 to 31 over 0 to 255, so that full intensity stays full: 31 gives 255 and 16 gives
    // 131.
    const auto five = [](uint32_t v) { return int((v & 0x1F) * 255 / 31); };
    switch (format) {
    case Indexed1: return index(1);
    case Indexed4: return index(4);
    case Indexed8: return index(8);
    case Gray16: {
        // Samples are little-endian, so the second byte is the high one; the low byte is dropped.
        const int g = row[2 * x + 1];
        return qRgb(g, g, g);
    }
    case Rgb555: case Argb1555: {
        const uint32_t v = word(2 * x);
        // Only Argb1555 gives its top bit a meaning: clear is fully transparent, set is opaque.
        const int alpha = format == Argb1555 && !(v & 0x8000) ? 0 : 255;
        return qRgba(five(v >> 10), five(v >> 5), five(v), alpha);
    }
    case Rgb565: {
        const uint32_t v = word(2 * x);
        // Green has six bits here, hence its own scale: 32 gives 129.
        return qRgb(five(v >> 11), int(((v >> 5) & 0x3F) * 255 / 63), five(v));
    }
    case Rgb24: return qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    case Rgb32: return qRgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    default: return qRgba(row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]);  // ARGB, PARGB
    }
}

// Keeps unlisted formats from pixelAt(), whose default case reads four bytes per pixel whatever
// size the format number claims.
bool knownFormat(uint32_t format)
{
    switch (format) {
    case Indexed1: case Indexed4: case Indexed8: case Gray16: case Rgb555: case Rgb565: case Argb1555:
    case Rgb24: case Rgb32: case Argb32: case Pargb32:
        return true;
    default: return false;
    }
}

std::optional<QImage> rawBitmap(Reader& in, int32_t width, int32_t height, int32_t stride, uint32_t format)
{
    // The stride is cast to unsigned types below, where a negative one would turn into a huge
    // length.
    if (!knownFormat(format) || stride <= 0)
        return std::nullopt;
    std::vector<QRgb> palette;
    if (format & PixelFormatIndexed) {
        in.u32();  // palette flags
        const uint32_t count = in.u32();
        // Eight-bit indices reach no more than 256 colours.
        if (count > 256 || !in.holds(count, 4))
            return std::nullopt;
        for (uint32_t i = 0; i < count; ++i)
            palette.push_back(in.u32());
    }
    const uint64_t rowBits = uint64_t(width) * bitsOf(format);
    // A row may be longer than its pixels but not shorter: 10 pixels of 24 bits need 240 bits, so
    // a stride of at least 30. With all rows known to be present, the subspans below stay inside
    // the data.
    if (uint64_t(stride) * 8 < rowBits || !in.holds(uint64_t(height), uint64_t(stride)))
        return std::nullopt;
    const std::span<const uint8_t> pixels = in.bytes(std::size_t(stride) * std::size_t(height));
    // Formats without alpha can share ARGB32 because pixelAt() makes their pixels opaque.
    QImage image(width, height, format == Pargb32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32);
    if (image.isNull())
        return std::nullopt;
    for (int y = 0; y < height; ++y) {
        // Rows start a stride apart, so padding after the last pixel is passed over.
        const auto row = pixels.subspan(std::size_t(y) * stride, std::size_t(stride));
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = pixelAt(format, row, x, palette);
    }
    if (format == Pargb32) {
        // Premultiplied pixels whose colour exceeds their alpha would
        // overflow when drawn.
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                // Alpha 128 with red 200 becomes red 128.
                const int a = qAlpha(line[x]);
                line[x] = qRgba(std::min(qRed(line[x]), a), std::min(qGreen(line[x]), a),
                                std::min(qBlue(line[x]), a), a);
            }
        }
    }
    return image;
}

}  // namespace

std::optional<Image> readImage(Reader& in)
{
    in.u32();  // version
    const uint32_t type = in.u32();
    // An Image with a null picture is a successful read, unlike nullopt; textureBrush() tests for
    // it separately.
    if (type == ImageMetafile)
        return in.ok() ? std::optional(Image{}) : std::nullopt;
    if (type != ImageBitmap)
        return std::nullopt;
    const int32_t width = in.i32(), height = in.i32(), stride = in.i32();
    const uint32_t format = in.u32();
    const uint32_t kind = in.u32();
    // The product is taken in 64 bits so that it can't overflow: 4096 × 4096 is just accepted,
    // 4097 × 4096 is not.
    if (!in.ok() || width <= 0 || height <= 0 || int64_t(width) * height > MaxImagePixels)
        return std::nullopt;
    if (kind == BitmapCompressed) {
        const std::span<const uint8_t> data = in.rest();
        // The bytes are borrowed, not copied, so the data must outlive the reader; decoding ends
        // before this block returns.
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                                   qsizetype(std::min<std::size_t>(data.size(), INT32_MAX)));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The size a compressed image claims is checked before any pixel
        // is allocated for it.
        const QSize claimed = reader.size();
        if (claimed.isValid() && int64_t(claimed.width()) * claimed.height() > MaxImagePixels)
            return std::nullopt;
        QImage image = reader.read();
        // Some readers can't tell the size beforehand, so the decoded picture is measured too. Its
        // own size counts from here on, not the width and height fields.
        if (image.isNull() || int64_t(image.width()) * image.height() > MaxImagePixels)
            return std::nullopt;
        return Image{std::move(image)};
    }
    if (kind != BitmapPixels)
        return std::nullopt;
    auto image = rawBitmap(in, width, height, stride, format);
    if (!image)
        return std::nullopt;
    return Image{std::move(*image)};
}

}  // namespace emfplus
