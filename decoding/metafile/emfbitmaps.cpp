// The EMF player's bitmaps: reading device-independent bitmaps from
// records, blits and stretches with their raster operations, gradients.

#include "emfplayback.h"

#include "dibdecoder.h"
#include "rasterops.h"

#include <algorithm>
#include <cmath>

namespace emfplay {

// --- bitmaps -----------------------------------------------------------------

// Expands run-length-encoded rows (8 or 4 bits a pixel, bottom row first)
// into palette indices; runs that leave the bitmap are cut off.
std::vector<uint8_t> expandRle(std::span<const uint8_t> bits, int width, int height, bool four)
{
    // Pixels the stream skips or never reaches keep index 0. The caller has already limited width
    // times height.
    std::vector<uint8_t> indices(std::size_t(width) * std::size_t(height), 0);
    int x = 0, y = 0;  // y counts rows from the bottom
    std::size_t at = 0;
    // x moves on even when the pixel falls outside, so a run that is too long is cut at the edge
    // and does not wrap into the next row.
    const auto put = [&](uint8_t index) {
        if (x >= 0 && x < width && y >= 0 && y < height)
            indices[std::size_t(y) * std::size_t(width) + std::size_t(x)] = index;
        ++x;
    };
    // Codes come in pairs of bytes, so a single byte left at the end is ignored.
    while (at + 1 < bits.size() && y < height) {
        const uint8_t count = bits[at], value = bits[at + 1];
        at += 2;
        if (count > 0) {
            // At 4 bits the value holds two indices used in turn: a count of 5 with 0x12 gives 1,
            // 2, 1, 2, 1.
            for (int i = 0; i < count; ++i)
                put(four ? uint8_t(i % 2 ? value & 0xF : value >> 4) : value);
        } else if (value == 0) {
            // End of row: back to the left edge, one row up.
            x = 0, ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            // A jump: the next two bytes move the position right and up, and the pixels passed
            // over stay 0.
            if (at + 1 >= bits.size())
                break;
            x += bits[at], y += bits[at + 1];
            at += 2;
        } else {
            // Here value, 3 or more, counts pixels stored one by one. At 4 bits two share a byte,
            // so 5 pixels take 3 bytes.
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            // The bound on bits stops a run whose data is cut short.
            for (int i = 0; i < value && at + std::size_t(four ? i / 2 : i) < bits.size(); ++i) {
                const uint8_t byte = bits[at + std::size_t(four ? i / 2 : i)];
                put(four ? uint8_t(i % 2 ? byte & 0xF : byte >> 4) : byte);
            }
            // 3 bytes of pixels move the position by 4. Without the rounding, each later code
            // would be read one byte off.
            at += (bytes + 1) / 2 * 2;  // runs are padded to 16 bits
        }
    }
    return indices;
}


// Reads the bitmap whose offsets and sizes stand at the given fields of the record, giving an
// image with its top row first, or nullopt if it cannot be read. There are three ways through:
// run-length rows are expanded here, 32-bit rows with alpha are copied here, and the rest is
// repacked for decodeDib, whose result is opaque.
std::optional<QImage> bitmapOf(const Record& record, const BitmapFields& fields, bool keepAlpha)
{
    const uint32_t offBmi = record.u32(fields.offBmi), cbBmi = record.u32(fields.cbBmi);
    const uint32_t offBits = record.u32(fields.offBits), cbBits = record.u32(fields.cbBits);
    // The spans taken below rely on both ranges lying inside the record.
    if (cbBmi < BitmapInfoHeaderBytes || !record.has(offBmi, cbBmi) || !record.has(offBits, cbBits))
        return std::nullopt;
    const auto info = record.bytes.subspan(offBmi, cbBmi);
    const auto bits = record.bytes.subspan(offBits, cbBits);
    const uint32_t headerBytes = lebytes::u32(info, 0).value_or(0);
    const int32_t width = lebytes::i32(info, 4).value_or(0);
    const int32_t height = lebytes::i32(info, 8).value_or(0);
    const uint16_t bitCount = lebytes::u16(info, 14).value_or(0);
    const uint32_t compression = lebytes::u32(info, 16).value_or(0);
    const uint32_t colorsUsed = lebytes::u32(info, 32).value_or(0);
    const bool paletteIndices = fields.usage && record.u32(*fields.usage) == DIB_PAL_COLORS;
    // The height is widened before abs because the lowest 32-bit value has no positive
    // counterpart. The pixel limit equals the one in decodeDib, and it also keeps the later int
    // arithmetic on rows in range.
    if (headerBytes < BitmapInfoHeaderBytes || headerBytes > cbBmi || width <= 0 || height == 0
        || int64_t(width) * std::abs(int64_t(height)) > (int64_t(1) << 26))
        return std::nullopt;

    // Colours from a logical palette are not kept: indices show as greys.
    const auto paletteColor = [&](uint32_t index) -> QRgb {
        if (paletteIndices)
            return qRgb(int(index & 0xFF), int(index & 0xFF), int(index & 0xFF));
        // The table follows the header directly, 4 bytes an entry, stored blue, green, red.
        // Entries past the end of info are black.
        const std::size_t at = headerBytes + 4 * std::size_t(index);
        if (!lebytes::fits(info, at, 4))
            return qRgb(0, 0, 0);
        return qRgb(info[at + 2], info[at + 1], info[at]);
    };

    if ((compression == BiRle8 && bitCount == 8) || (compression == BiRle4 && bitCount == 4)) {
        if (height < 0)
            return std::nullopt;  // compressed bitmaps are stored bottom row first only
        const std::vector<uint8_t> indices = expandRle(bits, width, height, compression == BiRle4);
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return std::nullopt;
        // All 256 entries are filled, so whatever index byte the expansion gives can be looked up
        // without a check.
        std::array<QRgb, 256> palette;
        for (uint32_t i = 0; i < palette.size(); ++i)
            palette[i] = paletteColor(i);
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(height - 1 - y));
            for (int x = 0; x < width; ++x)
                line[x] = palette[indices[std::size_t(y) * std::size_t(width) + std::size_t(x)]];
        }
        return image;
    }

    // Handled apart because decodeDib drops the fourth byte of a pixel.
    if (bitCount == 32 && compression == BI_RGB && keepAlpha) {
        const int rows = std::abs(height);
        // Rows of 4-byte pixels need no padding, so this is the exact size the loop below reads.
        if (uint64_t(width) * 4 * uint64_t(rows) > cbBits)
            return std::nullopt;
        QImage image(width, rows, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return std::nullopt;
        for (int row = 0; row < rows; ++row) {
            const uint8_t* in = bits.data() + std::size_t(row) * std::size_t(width) * 4;
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(height > 0 ? rows - 1 - row : row));
            for (int x = 0; x < width; ++x, in += 4) {
                const uint8_t alpha = in[3];
                // In a premultiplied image no colour may exceed its alpha: a red of 120 with an
                // alpha of 100 is lowered to 100.
                out[x] = qRgba(std::min(in[2], alpha), std::min(in[1], alpha), std::min(in[0], alpha), alpha);
            }
        }
        return image;
    }

    // Uncompressed: header, masks and colour table, then the rows, as the
    // shared decoder takes them.
    std::size_t tableBytes = 0;
    if (compression == BI_BITFIELDS && headerBytes == BitmapInfoHeaderBytes)
        tableBytes = 12;
    if (bitCount <= 8) {
        // As in decodeDib, 0 colours used stands for the full table of the bit depth.
        const uint32_t colors = colorsUsed ? colorsUsed : (1u << bitCount);
        tableBytes += std::size_t(std::min<uint32_t>(colors, 256)) * 4;
    } else {
        tableBytes += std::size_t(std::min<uint32_t>(colorsUsed, 256)) * 4;
    }
    // Anything in info after the table is left out, since decodeDib expects the rows right behind
    // it.
    std::vector<uint8_t> packed(info.begin(), info.begin() + std::min<std::size_t>(cbBmi, headerBytes + tableBytes));
    // The table may be shorter than the 4 bytes an entry that decodeDib reads, so it is grown to
    // full size first and then overwritten.
    if (paletteIndices && bitCount <= 8) {
        // Make the table a grey ramp the decoder can read.
        packed.resize(headerBytes + tableBytes, 0);
        for (std::size_t i = 0; headerBytes + 4 * i + 3 < packed.size(); ++i) {
            const QRgb grey = paletteColor(uint32_t(i));
            packed[headerBytes + 4 * i] = uint8_t(qBlue(grey));
            packed[headerBytes + 4 * i + 1] = uint8_t(qGreen(grey));
            packed[headerBytes + 4 * i + 2] = uint8_t(qRed(grey));
        }
    }
    packed.insert(packed.end(), bits.begin(), bits.end());
    auto decoded = decodeDib(packed);
    if (!decoded)
        return std::nullopt;
    // The row order flag is not needed, as the decoded image already has its top row first.
    return std::move(decoded->image);
}

// --- bitmaps -----------------------------------------------------------------

void Player::drawBitmap(const QImage& image, QRectF source, const QRectF& dest, uint32_t rop, double opacity)
{
    source = source.intersected(QRectF(image.rect()));
    // Negative destination sizes pass, as they mean mirroring. A size of zero would flatten the
    // transform, and an operation that leaves the destination alone has nothing to draw.
    if (source.isEmpty() || dest.width() == 0 || dest.height() == 0 || rasterops::ternaryIndex(rop) == rasterops::LeavesDestination)
        return;
    // The source's pixels onto the destination in logical units, then the
    // logical units onto the image: mirrored destinations stay mirrored.
    const QTransform placing = QTransform::fromTranslate(-source.left(), -source.top())
        * QTransform::fromScale(dest.width() / source.width(), dest.height() / source.height())
        * QTransform::fromTranslate(dest.left(), dest.top()) * toImage();
    // Tests where the bitmap would land, so that extreme coordinates are dropped before they reach
    // the painter.
    const QRectF landed = placing.mapRect(QRectF(QPointF(source.left(), source.top()), source.size()));
    if (!finite(placing) || std::abs(landed.left()) > CoordinateLimit || std::abs(landed.right()) > CoordinateLimit
        || std::abs(landed.top()) > CoordinateLimit || std::abs(landed.bottom()) > CoordinateLimit)
        return;
    // Opacity counts only for the plain copy. blit turns its alpha and transparent records into
    // RopSrcCopy, so they do not come this way.
    if (rop != RopSrcCopy) {
        ropBlit(&image, source, placing, rop);
        return;
    }
    applyClip();
    painter_.save();
    painter_.setOpacity(opacity);
    // Replaces the painter's transform, as placing already ends with toImage().
    painter_.setTransform(placing);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, smoothsBitmap(placing));
    // The source is also the target rectangle because placing starts from bitmap pixels. With a
    // source at x = 10, 20 wide, and a destination at x = 100, 40 wide, pixel 15 goes to 110 in
    // logical units.
    painter_.drawImage(source, image, source);
    painter_.restore();
    clipApplied_ = false;
}

// Enlarged bitmaps keep their pixels square, as the drawing interface
// stretches them unless told to smooth; reduced ones are smoothed.
bool Player::smoothsBitmap(const QTransform& placing) const
{
    // The absolute values let mirrored bitmaps count by their size. A scale of exactly 1 stays
    // unsmoothed, while shrinking along one axis, as with 2 by 0.5, is enough for smoothing.
    const bool enlarged = std::abs(placing.m11()) >= 1 && std::abs(placing.m22()) >= 1;
    return state_.halftone || !enlarged;
}

// A blit whose raster operation is not a plain copy: the bitmap, the brush
// and the area it covers (within the clip) each laid on the image's pixels
// where it lands, then the operation worked out bit by bit against what
// is drawn there. image is null for a blit without a source; source is
// then the destination in logical units and placing the mapping.
void Player::ropBlit(const QImage* image, const QRectF& source, const QTransform& placing, uint32_t rop)
{
    const uint8_t index = rasterops::ternaryIndex(rop);
    // Rounded outwards to whole pixels and cut to the target, so the layers are never larger than
    // the target.
    const QRect area = placing.mapRect(source).toAlignedRect().intersected(target_.rect());
    if (area.isEmpty())
        return;
    // Moves the area's top left corner to pixel 0, 0 of the layers, which all share its size.
    const QTransform onArea = placing * QTransform::fromTranslate(-area.left(), -area.top());
    const auto layer = [&](Qt::GlobalColor color) {
        QImage made(area.size(), QImage::Format_ARGB32_Premultiplied);
        made.fill(color);
        return made;
    };
    QImage coverage = layer(Qt::transparent);
    if (coverage.isNull())
        return;
    {
        // The inner block ends this painter before coverage is read.
        QPainter covering(&coverage);
        // Set before the transform, because the clip is already in image pixels and only needs the
        // shift to the area.
        if (state_.clip)
            covering.setClipPath(state_.clip->translated(-area.left(), -area.top()));
        covering.setTransform(onArea);
        covering.fillRect(source, Qt::white);
    }
    // Both stay null images when the operation does not read them.
    QImage bits, pattern;
    if (image && rasterops::readsSource(index)) {
        bits = layer(Qt::black);
        QPainter laying(&bits);
        laying.setTransform(onArea);
        laying.setRenderHint(QPainter::SmoothPixmapTransform, smoothsBitmap(placing));
        laying.drawImage(source, *image, source);
    }
    if (rasterops::readsPattern(index)) {
        pattern = layer(Qt::black);
        QPainter laying(&pattern);
        // The painter is shifted, not the path, so the brush is filled in the target's own
        // coordinates.
        laying.translate(-area.left(), -area.top());
        QPainterPath all;
        all.addRect(QRectF(area));
        fillOn(laying, all, state_.brush);
    }
    // Works on a copy of the pixels drawn so far. Coverage carries both the blit's outline and the
    // clip.
    const QImage result = rasterops::applyTernary(index, target_.copy(area), bits, pattern, coverage);
    painter_.save();
    painter_.resetTransform();
    painter_.setClipping(false);
    // The result is finished pixels, so it replaces what is there without blending, with transform
    // and clip off: both went into the layers already.
    painter_.setCompositionMode(QPainter::CompositionMode_Source);
    painter_.drawImage(area.topLeft(), result);
    painter_.restore();
    clipApplied_ = false;
}

// Serves several record types that share their layout up to byte 100. They differ in the four
// bytes at 40, which hold a raster operation, blend settings or a colour, and in the source size
// at 100, which EMR_BITBLT lacks. The path is: read the bitmap, find the source rectangle, settle
// operation and opacity, then hand over to drawBitmap.
void Player::blit(const Record& r)
{
    ++result_.drawingRecords;
    const QRectF dest(r.point(24), QSizeF(r.i32(32), r.i32(36)));
    const uint32_t rop = r.u32(40);
    const bool stretched = r.type != EMR_BITBLT;
    // A bitmap header of 0 bytes marks a blit without a source.
    if (r.u32(88) == 0) {
        // No source: a fill of the destination by the raster operation.
        QPainterPath area;
        area.addRect(dest.normalized());
        const QPainterPath mapped = toImage().map(area);
        // The common operations are plain fills; the others need the pixels underneath and go to
        // ropBlit with a null image.
        switch (rop) {
        case RopBlackness: applyClip(); painter_.fillPath(mapped, Qt::black); break;
        case RopWhiteness: applyClip(); painter_.fillPath(mapped, Qt::white); break;
        case RopPatCopy: applyClip(); fillImagePath(mapped, state_.brush); break;
        case RopNop: break;
        default: ropBlit(nullptr, dest.normalized(), toImage(), rop); break;
        }
        return;
    }
    const bool alpha = r.type == EMR_ALPHABLEND && (r.u8(43) & 1);  // AC_SRC_ALPHA
    auto image = bitmapOf(r, {84, 88, 92, 96, std::size_t(80)}, alpha);
    if (!image)
        return;
    // The source rectangle through the source's own transform (in
    // practice a shift at most) into the bitmap's pixels.
    const QTransform sourceXform = xformAt(r, 52);
    // A plain blit does not scale, so its source is as large as its destination.
    const QSizeF sourceSize = stretched ? QSizeF(r.i32(100), r.i32(104)) : dest.size();
    QRectF source(r.point(44), sourceSize);
    // A transform that cannot be inverted is ignored and the rectangle used as stored.
    if (finite(sourceXform) && sourceXform.isInvertible() && !sourceXform.isIdentity())
        source = sourceXform.mapRect(source);
    double opacity = 1;
    uint32_t mode = rop;
    if (r.type == EMR_ALPHABLEND) {
        // One opacity for the whole bitmap, on top of any alpha in its pixels: 255 is opaque, 51
        // gives 0.2.
        opacity = r.u8(42) / 255.0;
        mode = RopSrcCopy;
    } else if (r.type == EMR_TRANSPARENTBLT) {
        // The colour to leave out is in place of the raster operation.
        const QRgb leftOut = qRgb(r.u8(40), r.u8(41), r.u8(42));
        // Colours are compared without premultiplication, and alpha is masked out of the
        // comparison. A match becomes 0, fully transparent.
        QImage keyed = image->convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < keyed.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
            for (int x = 0; x < keyed.width(); ++x) {
                if ((line[x] & 0xFFFFFF) == (leftOut & 0xFFFFFF))
                    line[x] = 0;
            }
        }
        image = keyed.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        mode = RopSrcCopy;
    }
    // The destination keeps its signs, since a negative width or height tells drawBitmap to
    // mirror.
    drawBitmap(*image, source.normalized(), dest, mode, opacity);
}

// Draws a bitmap that comes with its own source rectangle. With toDevice the record's source size
// serves as the destination size and the operation is a plain copy; otherwise both are read from
// the record.
void Player::stretchDiBits(const Record& r, bool toDevice)
{
    ++result_.drawingRecords;
    auto image = bitmapOf(r, {48, 52, 56, 60, std::size_t(64)});
    if (!image)
        return;
    const QPointF destAt = r.point(24);
    const double sx = r.i32(32), sy = r.i32(36), sw = r.i32(40), sh = r.i32(44);
    const QSizeF destSize = toDevice ? QSizeF(sw, sh) : QSizeF(r.i32(72), r.i32(76));
    // A source y counts from the bottom row of a bitmap stored bottom first.
    const int32_t storedHeight = lebytes::i32(r.bytes, r.u32(48) + 8).value_or(0);
    // With an image 100 high, sy = 10 and sh = 20, the wanted rows start at 70 from the top.
    const double top = storedHeight > 0 ? image->height() - sy - sh : sy;
    drawBitmap(*image, QRectF(sx, top, sw, sh), QRectF(destAt, destSize), toDevice ? RopSrcCopy : r.u32(68));
}

// The record holds a list of 16-byte vertices from byte 36, then the shapes, each a set of indices
// into that list: three for a triangle, two for a rectangle.
void Player::gradientFill(const Record& r)
{
    ++result_.drawingRecords;
    const uint32_t vertices = r.u32(24), shapes = r.u32(28), mode = r.u32(32);
    const auto vertex = [&](uint32_t i, QPointF& at, QColor& color) {
        // A shape that names a vertex past the list is skipped, and the rest are still drawn.
        if (i >= vertices)
            return false;
        const std::size_t base = 36 + std::size_t(i) * 16;
        at = r.point(base);
        // Channels are 16 bits, low byte first, so the odd offsets pick the high bytes: 0x8000
        // becomes 128. The vertex's alpha is not used.
        color = QColor(r.u8(base + 9), r.u8(base + 11), r.u8(base + 13), 255);
        return true;
    };
    applyClip();
    const std::size_t shapesAt = 36 + std::size_t(vertices) * 16;
    const QTransform map = toImage();
    // The cap bounds the work when the record claims a huge number of shapes.
    for (uint32_t i = 0; i < shapes && i < 100000; ++i) {
        QPointF a, b, c;
        QColor ca, cb, cc;
        if (mode == 2) {  // triangles, drawn in their average colour
            const std::size_t at = shapesAt + std::size_t(i) * 12;
            if (!vertex(r.u32(at), a, ca) || !vertex(r.u32(at + 4), b, cb) || !vertex(r.u32(at + 8), c, cc))
                continue;
            QPainterPath triangle;
            triangle.addPolygon(QPolygonF({a, b, c}));
            const QColor average((ca.red() + cb.red() + cc.red()) / 3, (ca.green() + cb.green() + cc.green()) / 3,
                                 (ca.blue() + cb.blue() + cc.blue()) / 3);
            painter_.fillPath(map.map(triangle), average);
        } else {
            const std::size_t at = shapesAt + std::size_t(i) * 8;
            if (!vertex(r.u32(at), a, ca) || !vertex(r.u32(at + 4), b, cb))
                continue;
            // The two corners may come in any order. Only the box is normalized; the gradient
            // below keeps a and b, so each colour stays at its own corner.
            const QRectF box = QRectF(a, b).normalized();
            QPainterPath area;
            area.addRect(box);
            const QPointF from = map.map(a);
            // Mode 1 runs the colours vertically, other modes horizontally. With a at 0, 0 and b
            // at 100, 50, mode 1 ends the line at 0, 50, otherwise at 100, 0.
            const QPointF to = map.map(mode == 1 ? QPointF(a.x(), b.y()) : QPointF(b.x(), a.y()));
            QLinearGradient gradient(from, to);
            gradient.setColorAt(0, ca);
            gradient.setColorAt(1, cb);
            // Path and gradient line have both been mapped to the image, so the colours meet the
            // edges of the box.
            painter_.fillPath(map.map(area), gradient);
        }
    }
}

}  // namespace emfplay
