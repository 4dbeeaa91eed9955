#include "emfrecordcheck.h"

#include "emfformat.h"
#include "lebytes.h"

#include <array>
#include <cstdlib>
#include <optional>

using namespace emf;
using lebytes::Bytes;

namespace {

// Where one bitmap sits in a record: byte offsets of its four fields, and
// of the field saying whether its colour table holds colours or indices.
struct BitmapFields {
    std::size_t offBmi;
    std::size_t cbBmi;
    std::size_t offBits;
    std::size_t cbBits;
    std::optional<std::size_t> usage;
};

struct BitmapRecord {
    uint32_t type;
    std::size_t fixedBytes;
    std::array<std::optional<BitmapFields>, 2> bitmaps;
};

// Every record type that carries a bitmap, with its fixed size.
constexpr std::array<BitmapRecord, 11> BitmapRecords = {{
    {EMR_BITBLT, 100, {BitmapFields{84, 88, 92, 96, 80}, std::nullopt}},
    {EMR_STRETCHBLT, 108, {BitmapFields{84, 88, 92, 96, 80}, std::nullopt}},
    {EMR_MASKBLT, 128, {BitmapFields{84, 88, 92, 96, 80}, BitmapFields{112, 116, 120, 124, 108}}},
    {EMR_PLGBLT, 140, {BitmapFields{96, 100, 104, 108, 92}, BitmapFields{124, 128, 132, 136, 120}}},
    {EMR_SETDIBITSTODEVICE, 76, {BitmapFields{48, 52, 56, 60, 64}, std::nullopt}},
    {EMR_STRETCHDIBITS, 80, {BitmapFields{48, 52, 56, 60, 64}, std::nullopt}},
    {EMR_ALPHABLEND, 108, {BitmapFields{84, 88, 92, 96, 80}, std::nullopt}},
    {EMR_TRANSPARENTBLT, 108, {BitmapFields{84, 88, 92, 96, 80}, std::nullopt}},
    {EMR_CREATEMONOBRUSH, 32, {BitmapFields{16, 20, 24, 28, 12}, std::nullopt}},
    {EMR_CREATEDIBPATTERNBRUSHPT, 32, {BitmapFields{16, 20, 24, 28, 12}, std::nullopt}},
    {EMR_EXTCREATEPEN, 52, {BitmapFields{12, 16, 20, 24, std::nullopt}, std::nullopt}},
}};

// The player turns a bitmap into RGBA pixels in memory: more than this is
// refused before it tries.
constexpr uint64_t MaxBitmapPixels = uint64_t(1) << 26;

// A bitmap is acceptable when its header and colour table lie inside the
// record, it is uncompressed (or run-length encoded), and its pixel bytes
// cover every row it claims.
bool bitmapFits(Bytes record, const BitmapFields& fields)
{
    const uint64_t offBmi = *lebytes::u32(record, fields.offBmi);
    const uint64_t cbBmi = *lebytes::u32(record, fields.cbBmi);
    const uint64_t offBits = *lebytes::u32(record, fields.offBits);
    const uint64_t cbBits = *lebytes::u32(record, fields.cbBits);
    if (offBmi + cbBmi > record.size() || offBits + cbBits > record.size())
        return false;
    if (cbBmi == 0)
        return cbBits == 0;  // no bitmap at all, as in a pattern-only BITBLT

    const Bytes info = record.subspan(std::size_t(offBmi), std::size_t(cbBmi));
    const auto headerBytes = lebytes::u32(info, 0);
    if (!headerBytes || *headerBytes < BitmapInfoHeaderBytes || *headerBytes > cbBmi)
        return false;
    const int64_t width = *lebytes::i32(info, 4);
    const int64_t height = std::abs(int64_t(*lebytes::i32(info, 8)));
    const uint32_t bitCount = *lebytes::u16(info, 14);
    const uint32_t compression = *lebytes::u32(info, 16);
    const uint64_t colorsUsed = *lebytes::u32(info, 32);
    if (width <= 0 || height == 0 || uint64_t(width) * uint64_t(height) > MaxBitmapPixels)
        return false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return false;
    // Run-length-encoded rows (8 or 4 bits, bottom row first) are expanded
    // with every run cut at the bitmap's edge: their bytes need only lie
    // inside the record, as checked above.
    const bool runLength = (compression == BI_RLE8 && bitCount == 8) || (compression == BI_RLE4 && bitCount == 4);
    if (runLength && *lebytes::i32(info, 8) < 0)
        return false;
    if (compression != BI_RGB && !runLength && !(compression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32)))
        return false;

    const uint64_t paletteLimit = bitCount <= 8 ? (uint64_t(1) << bitCount) : 0;
    if (bitCount <= 8 && colorsUsed > paletteLimit)
        return false;
    const uint64_t colors = (bitCount <= 8 && colorsUsed == 0) ? paletteLimit : colorsUsed;
    const bool indices = fields.usage && *lebytes::u32(record, *fields.usage) == DIB_PAL_COLORS;
    const uint64_t masks = (compression == BI_BITFIELDS && *headerBytes == BitmapInfoHeaderBytes) ? 12 : 0;
    if (*headerBytes + masks + colors * (indices ? 2 : 4) > cbBmi)
        return false;

    if (runLength)
        return true;
    const uint64_t rowBytes = (uint64_t(width) * bitCount + 31) / 32 * 4;
    return cbBits >= rowBytes * uint64_t(height);
}

const BitmapRecord* bitmapRecord(uint32_t type)
{
    for (const BitmapRecord& kind : BitmapRecords) {
        if (kind.type == type)
            return &kind;
    }
    return nullptr;
}

// The fixed part of each record type the renderer may meet; 8 (the record
// head) for the types without fields or unknown here.
std::size_t fixedBytes(uint32_t type)
{
    if (const BitmapRecord* kind = bitmapRecord(type))
        return kind->fixedBytes;
    switch (type) {
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16: case EMR_POLYDRAW: case EMR_POLYDRAW16: case EMR_CREATEPEN: case EMR_ANGLEARC:
    case EMR_INVERTRGN: case EMR_PAINTRGN:
        return 28;
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16:
    case EMR_SETCOLORADJUSTMENT: case EMR_SETWORLDTRANSFORM: case EMR_ROUNDRECT: case EMR_FILLRGN:
        return 32;
    case EMR_SETWINDOWEXTEX: case EMR_SETWINDOWORGEX: case EMR_SETVIEWPORTEXTEX: case EMR_SETVIEWPORTORGEX:
    case EMR_SETBRUSHORGEX: case EMR_OFFSETCLIPRGN: case EMR_MOVETOEX: case EMR_CREATEPALETTE:
    case EMR_RESIZEPALETTE: case EMR_LINETO: case EMR_EXTSELECTCLIPRGN:
        return 16;
    case EMR_EOF: case EMR_SETPIXELV: case EMR_SETPALETTEENTRIES:
        return 20;
    case EMR_SETMAPPERFLAGS: case EMR_SETMAPMODE: case EMR_SETBKMODE: case EMR_SETPOLYFILLMODE: case EMR_SETROP2:
    case EMR_SETSTRETCHBLTMODE: case EMR_SETTEXTALIGN: case EMR_SETTEXTCOLOR: case EMR_SETBKCOLOR:
    case EMR_RESTOREDC: case EMR_SELECTOBJECT: case EMR_DELETEOBJECT: case EMR_SELECTPALETTE:
    case EMR_SETARCDIRECTION: case EMR_SETMITERLIMIT: case EMR_SELECTCLIPPATH: case EMR_COMMENT:
        return 12;
    case EMR_EXCLUDECLIPRECT: case EMR_INTERSECTCLIPRECT: case EMR_SCALEVIEWPORTEXTEX: case EMR_SCALEWINDOWEXTEX:
    case EMR_CREATEBRUSHINDIRECT: case EMR_ELLIPSE: case EMR_RECTANGLE: case EMR_EXTFLOODFILL: case EMR_FILLPATH:
    case EMR_STROKEANDFILLPATH: case EMR_STROKEPATH:
        return 24;
    case EMR_MODIFYWORLDTRANSFORM: case EMR_GRADIENTFILL:
        return 36;
    case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_ARCTO: case EMR_FRAMERGN:
        return 40;
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW:
        return 76;
    case EMR_EXTCREATEFONTINDIRECTW:
        return 104;
    default:
        return RecordHeaderBytes;
    }
}

uint64_t u32At(Bytes record, std::size_t offset) { return *lebytes::u32(record, offset); }

// Region data: a 32-byte header whose count of rectangles follows it.
bool regionFits(Bytes record, std::size_t sizeField, std::size_t dataOffset)
{
    const uint64_t dataBytes = u32At(record, sizeField);
    if (dataOffset + dataBytes > record.size())
        return false;
    if (dataBytes == 0)
        return true;  // no region, as in resetting the clip
    return dataBytes >= 32 && 32 + 16 * u32At(record, dataOffset + 8) <= dataBytes;
}

// Polygons drawn one after another: every count inside the record, and the
// counts adding up to no more points than it holds.
bool polyPolyFits(Bytes record, uint64_t pointBytes)
{
    const uint64_t polygons = u32At(record, 24);
    const uint64_t points = u32At(record, 28);
    if (32 + 4 * polygons + pointBytes * points > record.size())
        return false;
    uint64_t counted = 0;
    for (uint64_t i = 0; i < polygons; ++i)
        counted += u32At(record, std::size_t(32 + 4 * i));
    return counted <= points;
}

// The part of each type whose length a count inside the record gives.
bool countsFit(uint32_t type, Bytes record)
{
    const uint64_t size = record.size();
    switch (type) {
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
        return 28 + 8 * u32At(record, 24) <= size;
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16: case EMR_POLYLINETO16:
        return 28 + 4 * u32At(record, 24) <= size;
    case EMR_POLYDRAW:
        return 28 + 9 * u32At(record, 24) <= size;
    case EMR_POLYDRAW16:
        return 28 + 5 * u32At(record, 24) <= size;
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON:
        return polyPolyFits(record, 8);
    case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16:
        return polyPolyFits(record, 4);
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: {
        const uint64_t chars = u32At(record, 44);
        const uint64_t stringBytes = chars * (type == EMR_EXTTEXTOUTW ? 2 : 1);
        const bool bothAdvances = (u32At(record, 52) & 0x2000) != 0;  // ETO_PDY
        return u32At(record, 48) + stringBytes <= size
            && u32At(record, 72) + chars * 4 * (bothAdvances ? 2 : 1) <= size;
    }
    case EMR_CREATEPALETTE:
        return 16 + 4 * uint64_t(*lebytes::u16(record, 14)) <= size;
    case EMR_SETPALETTEENTRIES:
        return 20 + 4 * u32At(record, 16) <= size;
    case EMR_EXTCREATEPEN:
        return 52 + 4 * u32At(record, 48) <= size;
    case EMR_COMMENT:
        return 12 + u32At(record, 8) <= size;
    case EMR_EXTSELECTCLIPRGN:
        return regionFits(record, 8, 16);
    case EMR_FILLRGN:
        return regionFits(record, 24, 32);
    case EMR_FRAMERGN:
        return regionFits(record, 24, 40);
    case EMR_INVERTRGN: case EMR_PAINTRGN:
        return regionFits(record, 24, 28);
    case EMR_GRADIENTFILL: {
        const uint64_t shapeBytes = u32At(record, 32) == 2 ? 12 : 8;  // triangles or rectangles
        return 36 + 16 * u32At(record, 24) + shapeBytes * u32At(record, 28) <= size;
    }
    default:
        return true;
    }
}

}  // namespace

bool emfRecordIsConsistent(uint32_t type, std::span<const uint8_t> record)
{
    if (record.size() < fixedBytes(type) || !countsFit(type, record))
        return false;
    if (const BitmapRecord* kind = bitmapRecord(type)) {
        for (const auto& bitmap : kind->bitmaps) {
            if (bitmap && !bitmapFits(record, *bitmap))
                return false;
        }
    }
    return true;
}
