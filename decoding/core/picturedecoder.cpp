#include "picturedecoder.h"

#include "metafilecheck.h"
#include "metafilerender.h"
#include "rasterreading.h"

#include <QBuffer>
#include <QImageReader>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

std::span<const uint8_t> asBytes(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

uint32_t u32At(const QByteArray& bytes, qsizetype offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.constData() + offset, 4);
    return value;
}

uint16_t u16At(const QByteArray& bytes, qsizetype offset)
{
    uint16_t value = 0;
    std::memcpy(&value, bytes.constData() + offset, 2);
    return value;
}

bool withinLimits(QSize size, const PictureDecodeParams& params)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= params.maxSide
        && size.height() <= params.maxSide && qint64(size.width()) * size.height() <= params.maxPixels;
}

// A null allocation is the helper running out of address space, not a bad
// file: a probe of the same size tells the two apart.
bool memoryAvailable(QSize size)
{
    void* probe = std::malloc(std::size_t(size.width()) * std::size_t(size.height()) * 4 + (16u << 20));
    std::free(probe);
    return probe != nullptr;
}

bool allTransparent(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) != 0)
                return false;
        }
    }
    return true;
}

// Pixels with no transparency are told as such by their format; the same
// bytes are valid RGB32, whose alpha is always opaque.
void markOpaque(QImage& image)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied || !image.isDetached())
        return;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) != 255)
                return;
        }
    }
    image.reinterpretAsFormat(QImage::Format_RGB32);
}

// The final pixels in allocator memory. A source in another format is
// converted first: Qt's conversions give indices past a short colour table
// black, where drawing the image with a painter would read past the table.
bool placeInto(const QImage& source, const PixelAllocator& allocate, QImage& placed)
{
    const QImage::Format format =
        source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const QImage converted = source.format() == format ? source : source.convertToFormat(format);
    if (converted.isNull())
        return false;
    placed = allocate(converted.size(), format);
    if (placed.isNull())
        return false;
    const std::size_t rowBytes = std::size_t(converted.width()) * 4;
    for (int y = 0; y < converted.height(); ++y)
        std::memcpy(placed.scanLine(y), converted.constScanLine(y), rowBytes);
    return true;
}

PictureDecodeResult decodeMetafile(const QByteArray& bytes, const PictureDecodeParams& params,
                                   const PixelAllocator& allocate)
{
    PictureDecodeResult result;
    const auto own = metafileSizeTwips(asBytes(bytes));
    if (!own) {
        result.failure = DecodeFailure::Damaged;
        return result;
    }
    result.widthTwips = float(own->width);
    result.heightTwips = float(own->height);
    const double wide = std::round(own->width / params.twipsPerPixelX * params.devicePixelRatio);
    const double high = std::round(own->height / params.twipsPerPixelY * params.devicePixelRatio);
    if (std::isfinite(wide) && std::isfinite(high) && wide < 1e9 && high < 1e9)
        result.pixelSize = QSize(std::max(1, int(wide)), std::max(1, int(high)));
    // A drawing whose own size is over the limits is drawn with fewer pixels
    // to the inch: it keeps its size on the board, only less sharp. Every
    // image drawing it holds at once counts against the limit.
    PictureDecodeParams limits = params;
    limits.maxPixels /= metafileWorkingImages(bytes);
    double ratio = params.devicePixelRatio;
    if (result.pixelSize.isValid() && !withinLimits(result.pixelSize, limits)) {
        const double area = double(result.pixelSize.width()) * result.pixelSize.height();
        const double side = std::max(result.pixelSize.width(), result.pixelSize.height());
        const double shrink = std::min(std::sqrt(double(limits.maxPixels) / area), double(limits.maxSide) / side);
        ratio *= shrink * 0.999;  // rounding up must not land past the limit
    }
    const auto pixels = renderPixelSize(*own, params.twipsPerPixelX, params.twipsPerPixelY, ratio);
    if (!pixels || !withinLimits(QSize(pixels->width, pixels->height), limits)) {
        result.failure = DecodeFailure::TooLarge;
        return result;
    }
    const QSize size(pixels->width, pixels->height);
    result.pixelSize = size;
    result.rendered = true;
    result.pixelRatio = ratio;

    MetafileRenderResult rendered = renderMetafile(
        bytes, size, [&](QSize pixels) { return allocate(pixels, QImage::Format_ARGB32_Premultiplied); });
    if (!rendered.ok() || rendered.image.isNull()) {
        // The size was sane: a picture the renderer couldn't allocate means
        // the helper ran out of memory.
        if (rendered.problem == MetafileProblem::TooLarge)
            result.failure = memoryAvailable(size) ? DecodeFailure::TooLarge : DecodeFailure::OutOfMemory;
        else
            result.failure = DecodeFailure::Damaged;
        return result;
    }
    if (rendered.image.size() != size) {
        result.failure = DecodeFailure::Damaged;
        return result;
    }
    // Blank because its records stop early: that is a damaged file, not an
    // empty picture.
    if (isCutMetafile(bytes) && allTransparent(rendered.image)) {
        result.failure = DecodeFailure::Damaged;
        return result;
    }
    result.image = std::move(rendered.image);
    return result;
}

QSize bmpHeaderSize(const QByteArray& bytes)
{
    if (bytes.size() < 26 || !bytes.startsWith("BM"))
        return QSize();
    const uint32_t headerSize = u32At(bytes, 14);
    if (headerSize == 12)
        return QSize(u16At(bytes, 18), u16At(bytes, 20));
    if (headerSize < 40)
        return QSize();
    const qint64 width = qint32(u32At(bytes, 18));
    const qint64 height = std::abs(qint64(qint32(u32At(bytes, 22))));
    if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX)
        return QSize();
    return QSize(int(width), int(height));
}

bool isAllowedRasterFormat(const QByteArray& format)
{
    return format == "bmp" || format == "ico" || format == "jpeg" || format == "gif";
}

PictureDecodeResult decodeRaster(const QByteArray& bytes, const PictureDecodeParams& params,
                                 const PixelAllocator& allocate)
{
    PictureDecodeResult result;
    QByteArray data = bytes;  // shares; QBuffer wants a non-const array
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    RasterReading reader(&buffer);
    // Only the seven types: Qt also has readers for formats this program
    // doesn't open, some of which fetch what the file names.
    const QByteArray format = reader.format();
    if (!isAllowedRasterFormat(format)) {
        result.failure = DecodeFailure::NotPicture;
        return result;
    }
    QSize announced = reader.size();
    // Qt's BMP reader gives no size for one it won't read: the header's
    // own says why.
    if (!announced.isValid() && format == "bmp")
        announced = bmpHeaderSize(bytes);
    if (announced.isValid()) {
        result.pixelSize = announced;
        if (!withinLimits(announced, params)) {
            result.failure = DecodeFailure::TooLarge;
            return result;
        }
    }
    if (format == "bmp" && isCutUncompressedBmp(bytes)) {
        result.failure = DecodeFailure::Damaged;
        return result;
    }

    // Read straight into shared memory when the reader gives a format the
    // program takes as it is; the reader reuses an image of the right size
    // and format.
    QImage image;
    const QImage::Format native = reader.imageFormat();
    const uchar* direct = nullptr;
    if (announced.isValid()
        && (native == QImage::Format_RGB32 || native == QImage::Format_ARGB32_Premultiplied)) {
        image = allocate(announced, native);
        direct = image.constBits();
    }
    if (!reader.read(&image) || image.isNull()) {
        if (announced.isValid() && !memoryAvailable(announced))
            result.failure = DecodeFailure::OutOfMemory;
        else
            result.failure = DecodeFailure::Damaged;
        return result;
    }
    result.pixelSize = image.size();
    if (!withinLimits(image.size(), params)) {
        result.failure = DecodeFailure::TooLarge;
        return result;
    }
    if (direct && image.constBits() == direct
        && (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied)) {
        result.image = std::move(image);
    } else {
        const QImage source = std::move(image);
        if (!placeInto(source, allocate, result.image)) {
            result.failure = DecodeFailure::OutOfMemory;
            return result;
        }
    }
    result.widthTwips = float(result.image.width() * params.twipsPerPixelX);
    result.heightTwips = float(result.image.height() * params.twipsPerPixelY);
    return result;
}

}  // namespace

QImage allocateOwnPixels(QSize size, QImage::Format format)
{
    return QImage(size, format);
}

void setReaderAllocationLimit()
{
    // In MiB, with room for readers that allocate a little over the pixels.
    QImageReader::setAllocationLimit(int(DecodeLimits::MaxPixelBytes / (1024 * 1024)) + 16);
}

bool isCutUncompressedBmp(const QByteArray& bytes)
{
    if (bytes.size() < 26 || !bytes.startsWith("BM"))
        return false;
    const qint64 offBits = u32At(bytes, 10);
    const uint32_t headerSize = u32At(bytes, 14);
    qint64 width = 0, height = 0, bitCount = 0;
    uint32_t compression = 0;
    if (headerSize == 12) {
        width = u16At(bytes, 18);
        height = u16At(bytes, 20);
        bitCount = u16At(bytes, 24);
    } else if (headerSize >= 40 && bytes.size() >= 34) {
        width = qint32(u32At(bytes, 18));
        height = qint32(u32At(bytes, 22));
        bitCount = u16At(bytes, 28);
        compression = u32At(bytes, 30);
    } else {
        return false;
    }
    constexpr uint32_t Rgb = 0, BitFields = 3, AlphaBitFields = 6;
    if (compression != Rgb && compression != BitFields && compression != AlphaBitFields)
        return false;
    if (width <= 0 || height == 0 || bitCount <= 0 || bitCount > 32)
        return false;
    const qint64 rowBytes = (width * bitCount + 31) / 32 * 4;
    // rowBytes * rows past what follows offBits, without the product: both
    // come from the header and together overflow 64 bits.
    const qint64 available = qint64(bytes.size()) - offBits;
    return available < 0 || rowBytes > available / std::abs(height);
}

bool isCutMetafile(const QByteArray& bytes)
{
    const auto span = asBytes(bytes);
    switch (sniffMetafile(span)) {
    case MetafileKind::Wmf: {
        const auto prepared = prepareWmfForPlayer(span);
        return !prepared || prepared->truncated;
    }
    case MetafileKind::Emf: {
        constexpr uint32_t EndOfFile = 14;  // EMR_EOF
        for (qsizetype offset = 0; offset + 8 <= bytes.size();) {
            const uint32_t type = u32At(bytes, offset);
            const uint32_t size = u32At(bytes, offset + 4);
            if (size < 8 || size % 4 != 0 || size > bytes.size() - offset)
                return true;
            if (type == EndOfFile)
                return false;
            offset += size;
        }
        return true;
    }
    case MetafileKind::NotMetafile: break;
    }
    return false;
}

PictureDecodeResult decodePictureBytes(const QByteArray& bytes, const PictureDecodeParams& params,
                                       const PixelAllocator& allocate)
{
    if (bytes.isEmpty()) {
        PictureDecodeResult result;
        result.failure = DecodeFailure::Empty;
        return result;
    }
    if (!(params.twipsPerPixelX > 0 && params.twipsPerPixelY > 0 && params.devicePixelRatio > 0
          && std::isfinite(params.twipsPerPixelX) && std::isfinite(params.twipsPerPixelY)
          && std::isfinite(params.devicePixelRatio))) {
        PictureDecodeResult result;
        result.failure = DecodeFailure::HelperFailed;
        return result;
    }
    PictureDecodeResult result = sniffMetafile(asBytes(bytes)) != MetafileKind::NotMetafile
        ? decodeMetafile(bytes, params, allocate)
        : decodeRaster(bytes, params, allocate);
    if (result.failure == DecodeFailure::None)
        markOpaque(result.image);
    return result;
}
