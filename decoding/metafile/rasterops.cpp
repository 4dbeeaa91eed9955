// Which metafiles need a page under them, the ternary operations bit by
// bit, and the page pair merged into one picture.

#include "rasterops.h"

#include "emfformat.h"
#include "lebytes.h"
#include "wmfformat.h"

#include <algorithm>
#include <array>

namespace rasterops {

namespace {

constexpr uint32_t R2Black = 1, R2Nop = 11, R2CopyPen = 13, R2White = 16;

// A mode of SETROP2 that mixes the pen or brush with the destination.
bool binaryReadsDestination(uint32_t mode)
{
    // No-op must be ruled out here: its table, 10 (1010), varies with the destination bit, so the
    // test below would take it for a mix. Black and white need no such case, since their tables, 0
    // and 15, are constant. A mode outside 1 to 16 counts as not mixing.
    if (mode < R2Black || mode > R2White || mode == R2Nop || mode == R2CopyPen)
        return false;
    // The mode less one is a truth table: bit 1 of the bit's number is
    // the pen, bit 0 the destination.
    const uint32_t table = mode - 1;
    // Compares the result for destination 0 with the result for destination 1, once for each pen
    // value. XOR, mode 7, has table 6 (0110), and 0011 ^ 0110 is 0101, so both pairs differ.
    return (((table >> 1) ^ table) & 0x5) != 0;
}

bool ternaryMixes(uint32_t rop)
{
    // 0xAA is the truth table of the destination itself: it reads the destination but changes
    // nothing, so it calls for no page.
    const uint8_t index = ternaryIndex(rop);
    return index != LeavesDestination && readsDestination(index);
}

}  // namespace

QPainter::CompositionMode binaryMode(uint32_t mode)
{
    switch (mode) {
    case 2: return QPainter::RasterOp_NotSourceAndNotDestination;  // R2_NOTMERGEPEN
    case 3: return QPainter::RasterOp_NotSourceAndDestination;     // R2_MASKNOTPEN
    case 4: return QPainter::RasterOp_NotSource;                   // R2_NOTCOPYPEN
    case 5: return QPainter::RasterOp_SourceAndNotDestination;     // R2_MASKPENNOT
    case 6: return QPainter::RasterOp_NotDestination;              // R2_NOT
    case 7: return QPainter::RasterOp_SourceXorDestination;        // R2_XORPEN
    case 8: return QPainter::RasterOp_NotSourceOrNotDestination;   // R2_NOTMASKPEN
    case 9: return QPainter::RasterOp_SourceAndDestination;        // R2_MASKPEN
    case 10: return QPainter::RasterOp_NotSourceXorDestination;    // R2_NOTXORPEN
    case 12: return QPainter::RasterOp_NotSourceOrDestination;     // R2_MERGENOTPEN
    case 14: return QPainter::RasterOp_SourceOrNotDestination;     // R2_MERGEPENNOT
    case 15: return QPainter::RasterOp_SourceOrDestination;        // R2_MERGEPEN
    // Modes 1, 11, 13 and 16 land here, as does a number out of range. The result alone does not
    // tell black, white, no-op and copy apart.
    default: return QPainter::CompositionMode_SourceOver;
    }
}

// An operand matters when flipping its bit in the table's position changes the result. Pattern is
// bit 2 of the position, so entries 4 apart are compared; source entries are 2 apart and
// destination entries 1 apart. For 0xCC, plain source copy, only the source test finds a
// difference: 0x33 ^ 0xCC is 0xFF, while the other two are zero under their masks.
bool readsPattern(uint8_t index) { return (((index >> 4) ^ index) & 0x0F) != 0; }
bool readsSource(uint8_t index) { return (((index >> 2) ^ index) & 0x33) != 0; }
bool readsDestination(uint8_t index) { return (((index >> 1) ^ index) & 0x55) != 0; }

// Works on 32 bit positions at once. Each set bit of index adds the positions where the three
// operands have exactly that combination. Index 0x88 sets bits 3 and 7, source and destination
// both 1 with either pattern value, which makes source AND destination. An operand the index does
// not read may hold anything.
uint32_t ternary(uint8_t index, uint32_t pattern, uint32_t source, uint32_t destination)
{
    uint32_t result = 0;
    for (int i = 0; i < 8; ++i) {
        if (!((index >> i) & 1))
            continue;
        result |= ((i & 4) ? pattern : ~pattern) & ((i & 2) ? source : ~source)
            & ((i & 1) ? destination : ~destination);
    }
    return result;
}

bool emfUsesRasterOps(std::span<const uint8_t> emf)
{
    using namespace emf;
    // A size below the header would stall the walk and one beyond the buffer would leave it, so
    // either ends the scan, with the answer resting on the records before it.
    for (std::size_t offset = 0; offset + RecordHeaderBytes <= emf.size();) {
        const uint32_t type = lebytes::u32(emf, offset).value_or(0);
        const uint32_t size = lebytes::u32(emf, offset + 4).value_or(0);
        if (size < RecordHeaderBytes || size > emf.size() - offset || type == EMR_EOF)
            break;
        // Reads are confined to this record. One too short to hold its operation falls back to
        // plain copy and asks for no page, instead of picking up bytes of the next record.
        const auto field = [&](std::size_t at) { return lebytes::u32(emf.subspan(offset, size), at); };
        switch (type) {
        case EMR_SETROP2:
            if (binaryReadsDestination(field(8).value_or(R2CopyPen)))
                return true;
            break;
        case EMR_BITBLT: case EMR_STRETCHBLT:
            if (ternaryMixes(field(40).value_or(wmf::RopSrcCopy)))
                return true;
            break;
        case EMR_STRETCHDIBITS:
            if (ternaryMixes(field(68).value_or(wmf::RopSrcCopy)))
                return true;
            break;
        case EMR_INVERTRGN: return true;
        default: break;
        }
        offset += size;
    }
    return false;
}

bool wmfUsesRasterOps(std::span<const uint8_t> bytes)
{
    using namespace wmf;
    constexpr uint16_t MetaBitBlt = 0x0922, MetaStretchBlt = 0x0B23, MetaDibBitBlt = 0x0940,
                       MetaDibStretchBlt = 0x0B41, MetaInvertRegion = 0x012A;
    // The placeable header is optional, and the records start after whichever headers are present.
    const std::size_t header = lebytes::u32(bytes, 0) == PlaceableKey ? PlaceableHeaderBytes : 0;
    for (std::size_t offset = header + HeaderBytes; offset + RecordHeaderBytes <= bytes.size();) {
        // Record lengths count 16-bit words. Doubling in 64 bits keeps a huge count from wrapping:
        // 0x80000003 words would come out as 6 bytes in 32 bits.
        const uint64_t length = uint64_t(lebytes::u32(bytes, offset).value_or(0)) * 2;
        const uint16_t function = lebytes::u16(bytes, offset + 4).value_or(META_EOF);
        if (length < RecordHeaderBytes || length > bytes.size() - offset || function == META_EOF)
            break;
        const auto record = bytes.subspan(offset, std::size_t(length));
        switch (function) {
        case META_SETROP2:
            if (binaryReadsDestination(lebytes::u16(record, 6).value_or(R2CopyPen)))
                return true;
            break;
        case META_PATBLT: case MetaBitBlt: case MetaStretchBlt: case MetaDibBitBlt: case MetaDibStretchBlt:
        case META_STRETCHDIB:
            // In all of these records the operation is the first parameter, straight after the 6
            // bytes of length and function number.
            if (ternaryMixes(lebytes::u32(record, 6).value_or(RopSrcCopy)))
                return true;
            break;
        case MetaInvertRegion: return true;
        default: break;
        }
        offset += std::size_t(length);
    }
    return false;
}

// Rows are read as 32-bit pixels without a check of size or format, so the caller must supply
// matching images. Source and pattern are touched only if index reads them.
QImage applyTernary(uint8_t index, const QImage& destination, const QImage& source, const QImage& pattern,
                    const QImage& coverage)
{
    QImage result = destination.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const bool withSource = readsSource(index), withPattern = readsPattern(index);
    for (int y = 0; y < result.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        const auto* covered = reinterpret_cast<const QRgb*>(coverage.constScanLine(y));
        const auto* s = withSource ? reinterpret_cast<const QRgb*>(source.constScanLine(y)) : nullptr;
        const auto* p = withPattern ? reinterpret_cast<const QRgb*>(pattern.constScanLine(y)) : nullptr;
        for (int x = 0; x < result.width(); ++x) {
            const int c = qAlpha(covered[x]);
            if (c == 0)
                continue;
            const QRgb d = out[x];
            // The table is applied to the alpha bits too, and XOR of two opaque pixels would leave
            // alpha 0, so alpha is set again afterwards.
            const QRgb f = ternary(index, p ? p[x] : 0, s ? s[x] : 0, d) | 0xFF000000u;
            if (c == 255) {
                out[x] = f;
                continue;
            }
            // Moves from the old value to the new by c/255, rounding the step towards zero: from
            // 200 to 0 with c = 128 the step is -100, giving 100.
            const auto mix = [c](int from, int to) { return from + (to - from) * c / 255; };
            out[x] = qRgba(mix(qRed(d), qRed(f)), mix(qGreen(d), qGreen(f)), mix(qBlue(d), qBlue(f)),
                           mix(qAlpha(d), 255));
        }
    }
    return result;
}

void mergePagePair(QImage& overWhite, const QImage& overBlack)
{
    for (int y = 0; y < overWhite.height(); ++y) {
        auto* white = reinterpret_cast<QRgb*>(overWhite.scanLine(y));
        const auto* black = reinterpret_cast<const QRgb*>(overBlack.constScanLine(y));
        for (int x = 0; x < overWhite.width(); ++x) {
            const QRgb w = white[x], b = black[x];
            if (w == b)
                continue;
            // What shows of the page under a pixel is as much as its
            // least changed channel lets through; an operation that came
            // out darker on white than on black is opaque.
            const int through = std::clamp(
                std::min({qRed(w) - qRed(b), qGreen(w) - qGreen(b), qBlue(w) - qBlue(b)}), 0, 255);
            // An untouched pixel is 255 on white and 0 on black, so through is 255 and the pixel
            // becomes fully transparent. Half-covering red, (255,127,127) on white and (128,0,0)
            // on black, gives through 127 and the premultiplied pixel (128,0,0) with alpha 128.
            // Taking the smallest difference keeps every channel between 0 and alpha.
            white[x] = qRgba(qRed(w) - through, qGreen(w) - through, qBlue(w) - through, 255 - through);
        }
    }
}

// With onPages, draw runs twice and must draw the same thing both times, since any difference
// between the pages is read as transparency. An error from either run discards the picture.
MetafileRenderResult drawPicture(QSize pixels, const MetafileCanvas& canvas, bool onPages,
                                 const std::function<MetafileProblem(QImage&)>& draw)
{
    const auto filled = [](QImage image, Qt::GlobalColor color) {
        if (!image.isNull())
            image.fill(color);
        return image;
    };
    QImage picture = filled(canvas(pixels), onPages ? Qt::white : Qt::transparent);
    // Merging walks the pixels as 32-bit values in the requested size, so an image of another size
    // or format is refused just like a null one.
    if (picture.isNull() || picture.size() != pixels || picture.format() != QImage::Format_ARGB32_Premultiplied)
        return {QImage(), MetafileProblem::TooLarge};
    if (const MetafileProblem problem = draw(picture); problem != MetafileProblem::None)
        return {QImage(), problem};
    if (!onPages)
        return {std::move(picture), MetafileProblem::None};
    // The second page is allocated only once the first drawing has succeeded.
    QImage overBlack = filled(QImage(pixels, QImage::Format_ARGB32_Premultiplied), Qt::black);
    if (overBlack.isNull())
        return {QImage(), MetafileProblem::TooLarge};
    if (const MetafileProblem problem = draw(overBlack); problem != MetafileProblem::None)
        return {QImage(), problem};
    mergePagePair(picture, overBlack);
    return {std::move(picture), MetafileProblem::None};
}

}  // namespace rasterops
