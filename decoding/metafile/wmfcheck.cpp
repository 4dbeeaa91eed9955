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
        return std::nullopt;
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

bool fitsInt16(int32_t value) { return value >= INT16_MIN && value <= INT16_MAX; }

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
        if (!perUnit || !setup.windowExt)
            return std::nullopt;
        size = TwipsSize{std::abs(setup.windowExt->x) * *perUnit, std::abs(setup.windowExt->y) * *perUnit};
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
        out.insert(out.end(), record->bytes.begin(), record->bytes.end());
        maxWords = std::max(maxWords, record->words);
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
