// WMF: the size readers, the preparation for libwmf's player and the
// well-formedness check. All walk the same record layout (wmfformat.h).

#include "lebytes.h"
#include "metafilecheck.h"
#include "wmfformat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace wmf;
using lebytes::Bytes;

static_assert(WmfFrameMarkerRop == RopDstCopy);

namespace {

struct Layout {
    std::size_t header = 0;   // offset of the 18-byte header
    std::size_t records = 0;  // offset of the first record
    bool placeable = false;
};

std::optional<Layout> wmfLayout(Bytes bytes)
{
    Layout layout;
    layout.placeable = lebytes::u32(bytes, 0) == PlaceableKey;
    layout.header = layout.placeable ? PlaceableHeaderBytes : 0;
    layout.records = layout.header + HeaderBytes;
    const auto type = lebytes::u16(bytes, layout.header + HeaderType);
    const auto size = lebytes::u16(bytes, layout.header + HeaderSize);
    const auto version = lebytes::u16(bytes, layout.header + HeaderVersion);
    if (!lebytes::fits(bytes, layout.header, HeaderBytes) || !type || !size || !version)
        return std::nullopt;
    if ((*type != MemoryMetafile && *type != DiskMetafile) || *size != HeaderWords
        || (*version != Version100 && *version != Version300))
        return std::nullopt;
    return layout;
}

struct Record {
    std::size_t offset = 0;
    uint32_t words = 0;
    uint16_t function = 0;
    Bytes bytes;
};

// The record at offset, or nullopt when its size is below the record header
// or runs past the end.
std::optional<Record> recordAt(Bytes bytes, std::size_t offset)
{
    const auto words = lebytes::u32(bytes, offset);
    const auto function = lebytes::u16(bytes, offset + 4);
    if (!words || !function || *words < EofRecordWords)
        return std::nullopt;
    const uint64_t length = uint64_t(*words) * 2;
    if (!lebytes::fits(bytes, offset, length))
        return std::nullopt;
    return Record{offset, *words, *function, bytes.subspan(offset, std::size_t(length))};
}

// Records that only change state. Anything else, unknown functions
// included, counts as drawing: the frame marker must come before it.
bool isSetupRecord(uint16_t function)
{
    switch (function) {
    case META_SAVEDC: case META_RESTOREDC: case META_REALIZEPALETTE: case META_SETPALENTRIES:
    case META_CREATEPALETTE: case META_RESIZEPALETTE: case META_ANIMATEPALETTE: case META_SELECTPALETTE:
    case META_SETBKMODE: case META_SETMAPMODE: case META_SETROP2: case META_SETRELABS:
    case META_SETPOLYFILLMODE: case META_SETSTRETCHBLTMODE: case META_SETTEXTCHAREXTRA:
    case META_SETTEXTALIGN: case META_SETTEXTJUSTIFICATION: case META_SETMAPPERFLAGS: case META_SETLAYOUT:
    case META_SETBKCOLOR: case META_SETTEXTCOLOR: case META_SETWINDOWORG: case META_SETWINDOWEXT:
    case META_SETVIEWPORTORG: case META_SETVIEWPORTEXT: case META_OFFSETWINDOWORG:
    case META_OFFSETVIEWPORTORG: case META_SCALEWINDOWEXT: case META_SCALEVIEWPORTEXT: case META_MOVETO:
    case META_SELECTOBJECT: case META_DELETEOBJECT: case META_CREATEPENINDIRECT:
    case META_CREATEFONTINDIRECT: case META_CREATEBRUSHINDIRECT: case META_CREATEPATTERNBRUSH:
    case META_DIBCREATEPATTERNBRUSH: case META_CREATEREGION: case META_SELECTCLIPREGION:
    case META_INTERSECTCLIPRECT: case META_EXCLUDECLIPRECT: case META_OFFSETCLIPRGN: case META_ESCAPE:
        return true;
    default:
        return false;
    }
}

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

// The mapping state when the first drawing record comes, and where it is.
struct Setup {
    uint16_t mapMode = MM_TEXT;
    bool mapModeSet = false;
    std::optional<Point> windowOrg;
    std::optional<Point> windowExt;
    std::size_t firstDrawing = 0;
};

// Parameters of points come y first.
std::optional<Point> pointParameter(const Record& record)
{
    const auto y = lebytes::i16(record.bytes, RecordHeaderBytes);
    const auto x = lebytes::i16(record.bytes, RecordHeaderBytes + 2);
    if (!x || !y)
        return std::nullopt;
    return Point{*x, *y};
}

Setup readSetup(Bytes bytes, const Layout& layout)
{
    Setup setup;
    std::size_t offset = layout.records;
    while (const auto record = recordAt(bytes, offset)) {
        if (record->function == META_EOF || !isSetupRecord(record->function))
            break;
        if (record->function == META_SETMAPMODE) {
            if (const auto mode = lebytes::u16(record->bytes, RecordHeaderBytes)) {
                setup.mapMode = *mode;
                setup.mapModeSet = true;
            }
        } else if (record->function == META_SETWINDOWORG) {
            if (const auto org = pointParameter(*record))
                setup.windowOrg = *org;
        } else if (record->function == META_SETWINDOWEXT) {
            if (const auto ext = pointParameter(*record))
                setup.windowExt = *ext;
        }
        offset += record->bytes.size();
    }
    setup.firstDrawing = offset;
    return setup;
}

// Twips per logical unit of a mapping mode; 96-dpi pixels for the modes
// whose unit the window and viewport define.
std::optional<double> twipsPerUnit(uint16_t mapMode)
{
    switch (mapMode) {
    case MM_TEXT: case MM_ISOTROPIC: case MM_ANISOTROPIC: return 15.0;
    case MM_LOMETRIC: return 1440.0 / 254.0;
    case MM_HIMETRIC: return 1440.0 / 2540.0;
    case MM_LOENGLISH: return 14.4;
    case MM_HIENGLISH: return 1.44;
    case MM_TWIPS: return 1.0;
    default: return std::nullopt;
    }
}

bool isYUpMode(uint16_t mapMode) { return mapMode >= MM_LOMETRIC && mapMode <= MM_TWIPS; }

// The frame in logical units, its top-left corner the smallest coordinates.
struct Frame {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

bool fitsInt16(int32_t value) { return value >= INT16_MIN && value <= INT16_MAX; }

// Where a picture that names no window draws, in its logical units: the
// points of its lines, shapes and bitmaps, and its text guessed at its
// font's height a line and half that a character (the font itself is not
// known here). Left and top are the smallest coordinates.
std::optional<Frame> drawnExtent(Bytes bytes, const Layout& layout)
{
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    const auto add = [&](int32_t x, int32_t y) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    };
    int32_t fontHeight = 16;  // the system font's cell, in pixels
    std::size_t offset = layout.records;
    while (const auto record = recordAt(bytes, offset)) {
        if (record->function == META_EOF)
            break;
        const Bytes r = record->bytes;
        // Parameter n of the record, 0 where the record has none.
        const auto word = [&](std::size_t n) -> int32_t {
            return lebytes::i16(r, RecordHeaderBytes + 2 * n).value_or(0);
        };
        const std::size_t words = (r.size() - RecordHeaderBytes) / 2;
        const auto text = [&](int32_t x, int32_t y, int32_t characters) {
            const int32_t height = std::abs(fontHeight);
            add(x, y);
            add(x + characters * height / 2, y + height);
        };
        switch (record->function) {
        case META_CREATEFONTINDIRECT:
            if (words >= 1 && word(0) != 0)
                fontHeight = word(0);
            break;
        case META_MOVETO: case META_LINETO:
            if (words >= 2)
                add(word(1), word(0));
            break;
        case META_RECTANGLE: case META_ELLIPSE: case 0x061C /* ROUNDRECT */:
        case 0x0817 /* ARC */: case META_PIE: case 0x0830 /* CHORD */: {
            // The box comes last: bottom, right, top, left.
            if (words >= 4) {
                add(word(words - 1), word(words - 2));
                add(word(words - 3), word(words - 4));
            }
            break;
        }
        case META_POLYGON: case META_POLYLINE: {
            const std::size_t points = std::min<std::size_t>(std::size_t(std::max(word(0), 0)), (words - 1) / 2);
            for (std::size_t i = 0; i < points; ++i)
                add(word(1 + 2 * i), word(2 + 2 * i));
            break;
        }
        case META_POLYPOLYGON: {
            const std::size_t polygons = std::size_t(std::max(word(0), 0));
            std::size_t points = 0;
            for (std::size_t i = 0; i < polygons && 1 + i < words; ++i)
                points += std::size_t(std::max(word(1 + i), 0));
            const std::size_t first = 1 + polygons;
            for (std::size_t i = 0; i < points && first + 2 * i + 1 < words; ++i)
                add(word(first + 2 * i), word(first + 2 * i + 1));
            break;
        }
        case META_TEXTOUT: {
            // Count, the bytes padded to a word, then y and x.
            const int32_t characters = std::max(word(0), 0);
            const std::size_t at = 1 + (std::size_t(characters) + 1) / 2;
            if (at + 1 < words)
                text(word(at + 1), word(at), characters);
            break;
        }
        case META_EXTTEXTOUT:
            // y, x, count, options, the rectangle when the options name
            // one, then the characters; NULs draw nothing, and the player
            // is handed one for a rectangle filled without text.
            if (words >= 3) {
                const int32_t count = std::max(word(2), 0);
                const bool boxed = words >= 4 && (uint16_t(word(3)) & 0x0006) != 0;
                const std::size_t first = RecordHeaderBytes + 2 * (4 + (boxed ? 4 : 0));
                int32_t characters = 0;
                for (int32_t i = 0; i < count && first + std::size_t(i) < r.size(); ++i)
                    characters += r[first + std::size_t(i)] != 0 ? 1 : 0;
                text(word(1), word(0), characters);
            }
            break;
        case META_PATBLT:  // ROP, height, width, y, x
            if (words >= 6) {
                add(word(5), word(4));
                add(word(5) + word(3), word(4) + word(2));
            }
            break;
        case META_STRETCHDIB: case 0x0B41 /* DIBSTRETCHBLT */: case 0x0940 /* DIBBITBLT */: {
            // The destination: y, x last, its height and width before them.
            const std::size_t at = record->function == META_STRETCHDIB ? 7 : record->function == 0x0B41 ? 6 : 3;
            if (words >= at + 4) {
                add(word(at + 3), word(at + 2));
                add(word(at + 3) + word(at + 1), word(at + 2) + word(at));
            }
            break;
        }
        default: break;
        }
        offset += r.size();
    }
    if (minX >= maxX || minY >= maxY)
        return std::nullopt;
    return Frame{minX, minY, maxX - minX, maxY - minY};
}

std::optional<Frame> logicalFrame(Bytes bytes, const Layout& layout, const Setup& setup)
{
    const bool ownWindow = setup.mapMode == MM_ISOTROPIC || setup.mapMode == MM_ANISOTROPIC || !setup.mapModeSet;
    if (layout.placeable && !(ownWindow && (setup.windowOrg || setup.windowExt))) {
        const int32_t left = *lebytes::i16(bytes, PlaceableLeft);
        const int32_t top = *lebytes::i16(bytes, PlaceableTop);
        const int32_t right = *lebytes::i16(bytes, PlaceableRight);
        const int32_t bottom = *lebytes::i16(bytes, PlaceableBottom);
        return Frame{std::min(left, right), std::min(top, bottom), std::abs(right - left), std::abs(bottom - top)};
    }
    if (layout.placeable) {
        // A placeable file is played with the window set to its frame, and
        // the window its own records set replaces that: programs write
        // frames that lie elsewhere than, or are scaled against, what
        // they draw. The frame still gives the picture's size.
        const int32_t left = *lebytes::i16(bytes, PlaceableLeft);
        const int32_t top = *lebytes::i16(bytes, PlaceableTop);
        const int32_t right = *lebytes::i16(bytes, PlaceableRight);
        const int32_t bottom = *lebytes::i16(bytes, PlaceableBottom);
        const Point org = setup.windowOrg.value_or(Point{std::min(left, right), std::min(top, bottom)});
        const Point ext = setup.windowExt.value_or(Point{std::abs(right - left), std::abs(bottom - top)});
        return Frame{std::min(org.x, org.x + ext.x), std::min(org.y, org.y + ext.y), std::abs(ext.x),
                     std::abs(ext.y)};
    }
    if (!setup.windowExt)
        return drawnExtent(bytes, layout);
    const Point org = setup.windowOrg.value_or(Point{});
    const Point ext = *setup.windowExt;
    const int32_t width = std::abs(ext.x);
    const int32_t height = std::abs(ext.y);
    if (setup.mapMode == MM_ISOTROPIC || setup.mapMode == MM_ANISOTROPIC)
        return Frame{std::min(org.x, org.x + ext.x), std::min(org.y, org.y + ext.y), width, height};
    if (isYUpMode(setup.mapMode))
        return Frame{org.x, org.y - height, width, height};
    return Frame{org.x, org.y, width, height};
}


void putRecord(std::vector<uint8_t>& out, uint16_t function, std::initializer_list<uint16_t> parameters)
{
    lebytes::putU32(out, uint32_t(EofRecordWords + parameters.size()));
    lebytes::putU16(out, function);
    for (const uint16_t parameter : parameters)
        lebytes::putU16(out, parameter);
}

}  // namespace

std::optional<TwipsSize> wmfSizeTwips(std::span<const uint8_t> bytes)
{
    const auto layout = wmfLayout(bytes);
    if (!layout)
        return std::nullopt;
    TwipsSize size;
    if (layout->placeable) {
        const auto inch = *lebytes::u16(bytes, PlaceableInch);
        if (inch == 0)
            return std::nullopt;
        const auto frame = *logicalFrame(bytes, *layout, Setup{});
        size = TwipsSize{frame.width * 1440.0 / inch, frame.height * 1440.0 / inch};
    } else {
        const Setup setup = readSetup(bytes, *layout);
        const auto perUnit = twipsPerUnit(setup.mapMode);
        if (!perUnit)
            return std::nullopt;
        if (setup.windowExt) {
            size = TwipsSize{std::abs(setup.windowExt->x) * *perUnit, std::abs(setup.windowExt->y) * *perUnit};
        } else if (const auto drawn = drawnExtent(bytes, *layout)) {
            size = TwipsSize{drawn->width * *perUnit, drawn->height * *perUnit};
        } else {
            return std::nullopt;
        }
    }
    if (!(size.width > 0) || !(size.height > 0))
        return std::nullopt;
    return size;
}

std::optional<PreparedWmf> prepareWmfForPlayer(std::span<const uint8_t> bytes)
{
    const auto layout = wmfLayout(bytes);
    if (!layout)
        return std::nullopt;
    const Setup setup = readSetup(bytes, *layout);
    const auto frame = logicalFrame(bytes, *layout, setup);
    if (!frame || frame->width == 0 || frame->height == 0 || !fitsInt16(frame->left) || !fitsInt16(frame->top)
        || !fitsInt16(frame->width) || !fitsInt16(frame->height))
        return std::nullopt;

    PreparedWmf prepared;
    // A placeable file that sets no mapping mode is played with the frame
    // mapped onto the target, where a negative extent does mirror.
    const bool extentIgnored = setup.mapMode != MM_ISOTROPIC && setup.mapMode != MM_ANISOTROPIC
        && (setup.mapModeSet || !layout->placeable);
    const bool negativeX = setup.windowExt && setup.windowExt->x < 0;
    const bool negativeY = setup.windowExt && setup.windowExt->y < 0;
    prepared.mirrorX = extentIgnored && negativeX;
    prepared.mirrorY = extentIgnored && (isYUpMode(setup.mapMode) ? !negativeY : negativeY);

    std::vector<uint8_t>& out = prepared.bytes;
    out.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(layout->records));
    uint32_t maxWords = EofRecordWords;
    std::size_t offset = layout->records;
    bool endSeen = false;
    while (true) {
        if (offset == setup.firstDrawing) {
            putRecord(out, META_PATBLT,
                      {uint16_t(RopDstCopy & 0xFFFF), uint16_t(RopDstCopy >> 16), uint16_t(frame->height),
                       uint16_t(frame->width), uint16_t(frame->top), uint16_t(frame->left)});
            maxWords = std::max<uint32_t>(maxWords, 9);
        }
        const auto record = recordAt(bytes, offset);
        if (!record)
            break;
        if (record->function == META_EOF) {
            endSeen = true;
            break;
        }
        // The player skips EXTTEXTOUT without characters, yet writers fill
        // rectangles with ETO_OPAQUE that way: one NUL character makes it
        // report the rectangle, and the drawing layer draws no NUL.
        const bool opaqueBoxOnly = record->function == META_EXTTEXTOUT && record->words >= 11
            && lebytes::u16(record->bytes, 10) == 0 && (*lebytes::u16(record->bytes, 12) & 0x0002);
        out.insert(out.end(), record->bytes.begin(), record->bytes.end());
        if (opaqueBoxOnly) {
            const std::size_t at = out.size() - record->bytes.size();
            lebytes::setU32(out, at, record->words + 1);
            lebytes::setU16(out, at + 10, 1);
            out.insert(out.begin() + std::ptrdiff_t(at + 22), {0, 0});
        }
        maxWords = std::max(maxWords, record->words + (opaqueBoxOnly ? 1 : 0));
        offset += record->bytes.size();
    }
    prepared.truncated = !endSeen;
    putRecord(out, META_EOF, {});
    lebytes::setU32(out, layout->header + HeaderFileWords, uint32_t((out.size() - layout->header) / 2));
    lebytes::setU32(out, layout->header + HeaderMaxRecordWords, maxWords);
    return prepared;
}

bool isWellFormedWmf(std::span<const uint8_t> bytes)
{
    const auto layout = wmfLayout(bytes);
    if (!layout || (bytes.size() - layout->header) % 2 != 0)
        return false;
    uint32_t maxWords = 0;
    std::size_t offset = layout->records;
    while (const auto record = recordAt(bytes, offset)) {
        maxWords = std::max(maxWords, record->words);
        offset += record->bytes.size();
        if (record->function == META_EOF) {
            return record->words == EofRecordWords && offset == bytes.size()
                && *lebytes::u32(bytes, layout->header + HeaderFileWords) == (bytes.size() - layout->header) / 2
                && *lebytes::u32(bytes, layout->header + HeaderMaxRecordWords) >= maxWords;
        }
    }
    return false;
}
