/*
 * Builds an enhanced metafile in memory, one little-endian record at a time. The drawing and state
 * calls pack their fields into a payload and hand it to record(), which frames it and appends it
 * to records_, so the order of calls is the order of playback. Create calls first take a number
 * from the handle table; the caller passes it to selectObject and later to deleteObject. The
 * header is laid down at construction with its totals left at zero, and bytes() joins header,
 * records and end record and fills those totals in.
 */
#include "emfwriter.h"

#include "emfformat.h"
#include "lebytes.h"

#include <algorithm>
#include <bit>
#include <cstring>

using namespace emf;

namespace {

// Sides go out as left, top, right, bottom, negative ones in two's complement.
void putRect(std::vector<uint8_t>& out, const EmfWriter::Rect& rect)
{
    for (const int32_t side : {rect.left, rect.top, rect.right, rect.bottom})
        lebytes::putU32(out, uint32_t(side));
}

void putI32s(std::vector<uint8_t>& out, std::initializer_list<int32_t> values)
{
    for (const int32_t value : values)
        lebytes::putU32(out, uint32_t(value));
}

// Pads by the vector's whole length, so it aligns a field only if the vector itself starts on a
// four-byte boundary of the file.
void padTo4(std::vector<uint8_t>& out)
{
    while (out.size() % 4 != 0)
        out.push_back(0);
}

}  // namespace

// The fields written here come to 108 bytes, and their order is the file format: bytes() patches
// the totals by fixed offset, so adding or moving a field would break it.
EmfWriter::EmfWriter(Rect bounds, Rect frame, Size devicePixels, Size deviceMillimeters)
{
    std::vector<uint8_t>& out = header_;
    lebytes::putU32(out, EMR_HEADER);
    lebytes::putU32(out, HeaderFullBytes);
    putRect(out, bounds);
    putRect(out, frame);
    lebytes::putU32(out, Signature);
    lebytes::putU32(out, Version);
    lebytes::putU32(out, 0);  // file bytes, records, handles: in bytes()
    lebytes::putU32(out, 0);
    lebytes::putU16(out, 0);
    lebytes::putU16(out, 0);  // reserved
    lebytes::putU32(out, 0);  // no description
    lebytes::putU32(out, 0);
    lebytes::putU32(out, 0);  // no palette
    putI32s(out, {devicePixels.cx, devicePixels.cy, deviceMillimeters.cx, deviceMillimeters.cy});
    lebytes::putU32(out, 0);  // no pixel format
    lebytes::putU32(out, 0);
    lebytes::putU32(out, 0);  // not OpenGL
    // The device size again, in micrometres: 320 mm becomes 320000.
    putI32s(out, {deviceMillimeters.cx * 1000, deviceMillimeters.cy * 1000});
}

// Frames the payload with type and size. The size is known only after padding, so a zero holds its
// place: a 5-byte payload gives 8 + 5 + 3 = 16. Records end on a multiple of four, so the next one
// starts aligned too.
EmfWriter& EmfWriter::record(uint32_t type, const std::vector<uint8_t>& payload)
{
    const std::size_t start = records_.size();
    lebytes::putU32(records_, type);
    lebytes::putU32(records_, 0);
    records_.insert(records_.end(), payload.begin(), payload.end());
    padTo4(records_);
    lebytes::setU32(records_, start + 4, uint32_t(records_.size() - start));
    // Counts only the records added here; bytes() allows for the header and the end record.
    ++recordCount_;
    return *this;
}

namespace {

// Value i of the payload lands at byte 8 + 4 * i of the finished record, after the type and size
// that record() puts in front.
std::vector<uint8_t> i32Payload(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> payload;
    putI32s(payload, values);
    return payload;
}

}  // namespace

// Unsigned modes and colours pass through int32_t and back in putI32s, which keeps their bits.
EmfWriter& EmfWriter::setMapMode(uint32_t mode) { return record(EMR_SETMAPMODE, i32Payload({int32_t(mode)})); }
EmfWriter& EmfWriter::setWindowOrg(int32_t x, int32_t y) { return record(EMR_SETWINDOWORGEX, i32Payload({x, y})); }
EmfWriter& EmfWriter::setWindowExt(int32_t cx, int32_t cy) { return record(EMR_SETWINDOWEXTEX, i32Payload({cx, cy})); }
EmfWriter& EmfWriter::setViewportOrg(int32_t x, int32_t y) { return record(EMR_SETVIEWPORTORGEX, i32Payload({x, y})); }
EmfWriter& EmfWriter::setViewportExt(int32_t cx, int32_t cy)
{
    return record(EMR_SETVIEWPORTEXTEX, i32Payload({cx, cy}));
}
EmfWriter& EmfWriter::setBkMode(uint32_t mode) { return record(EMR_SETBKMODE, i32Payload({int32_t(mode)})); }
EmfWriter& EmfWriter::setTextColor(uint32_t colorRef)
{
    return record(EMR_SETTEXTCOLOR, i32Payload({int32_t(colorRef)}));
}

// Hands out the lowest free slot and grows the table only when there is none. With 0, 1 and 2 in
// use the next handle is 3; after deleteObject(1) it is 1 again.
uint32_t EmfWriter::takeHandle()
{
    const auto freeHandle = std::find(handlesInUse_.begin(), handlesInUse_.end(), false);
    // When nothing is free, the search stops at the end, and that distance is just the index the
    // push_back below fills.
    const auto handle = uint32_t(freeHandle - handlesInUse_.begin());
    if (freeHandle == handlesInUse_.end())
        handlesInUse_.push_back(true);
    else
        *freeHandle = true;
    return handle;
}

// Writes an extended pen and forces the geometric bit, so the player uses the width as given even
// when it is 1. createPlainPen writes the simpler record, where a width of 1 or less plays as
// cosmetic.
uint32_t EmfWriter::createPen(uint32_t style, uint32_t width, uint32_t colorRef)
{
    const uint32_t handle = takeHandle();
    const uint32_t geometric = 0x00010000;
    record(EMR_EXTCREATEPEN, i32Payload({
                                 int32_t(handle), 0, 0, 0, 0,  // no pattern bitmap
                                 int32_t(style | geometric), int32_t(width),
                                 0,  // solid brush
                                 int32_t(colorRef), 0,
                                 0,  // no dash entries
                             }));
    return handle;
}

uint32_t EmfWriter::createBrush(uint32_t style, uint32_t colorRef, uint32_t hatch)
{
    const uint32_t handle = takeHandle();
    record(EMR_CREATEBRUSHINDIRECT, i32Payload({int32_t(handle), int32_t(style), int32_t(colorRef), int32_t(hatch)}));
    return handle;
}

uint32_t EmfWriter::createPlainPen(uint32_t style, int32_t width, uint32_t colorRef)
{
    const uint32_t handle = takeHandle();
    // The width is a point in this record; the zero after it is the y half, which the player
    // skips.
    record(EMR_CREATEPEN, i32Payload({int32_t(handle), int32_t(style), width, 0, int32_t(colorRef)}));
    return handle;
}

// The bitmap follows the fixed fields, header and colours first, then the bits.
uint32_t EmfWriter::createPatternBrush(const Dib& pattern)
{
    const uint32_t handle = takeHandle();
    // Type and size take 8 bytes and the six integers 24. With 48 bytes of info, the info starts
    // at 32 and the bits at 80.
    const int32_t fixedBytes = 32;
    std::vector<uint8_t> payload =
        i32Payload({int32_t(handle), int32_t(DIB_RGB_COLORS), fixedBytes, int32_t(pattern.info.size()),
                    fixedBytes + int32_t(pattern.info.size()), int32_t(pattern.bits.size())});
    payload.insert(payload.end(), pattern.info.begin(), pattern.info.end());
    payload.insert(payload.end(), pattern.bits.begin(), pattern.bits.end());
    record(EMR_CREATEDIBPATTERNBRUSHPT, payload);
    return handle;
}

// A width of 0 leaves the proportions to the font. The angle, in tenths of a degree, is written
// twice, for escapement and for orientation.
uint32_t EmfWriter::createFont(int32_t height, std::u16string_view faceName, int32_t weight, uint8_t charSet,
                               int32_t escapement)
{
    const uint32_t handle = takeHandle();
    std::vector<uint8_t> payload = i32Payload({int32_t(handle), height, 0, escapement, escapement, weight});
    // The character set has to be the fourth of these bytes, which puts it at offset 35, where the
    // player's createFont reads it.
    for (const uint8_t byte : {0, 0, 0, int(charSet), 0, 0, 0, 0})  // italic ... pitch and family
        payload.push_back(byte);
    // The name fills exactly 32 units. At most 31 come from faceName, so a longer one is cut and
    // the last unit is a terminating zero.
    for (std::size_t i = 0; i < 32; ++i)
        lebytes::putU16(payload, i < faceName.size() && i < 31 ? uint16_t(faceName[i]) : 0);
    record(EMR_EXTCREATEFONTINDIRECTW, payload);
    return handle;
}

EmfWriter& EmfWriter::setTextAlign(uint32_t align) { return record(EMR_SETTEXTALIGN, i32Payload({int32_t(align)})); }

EmfWriter& EmfWriter::setWorldTransform(const std::array<float, 6>& xform)
{
    std::vector<uint8_t> payload;
    for (const float value : xform)
        lebytes::putU32(payload, std::bit_cast<uint32_t>(value));
    return record(EMR_SETWORLDTRANSFORM, payload);
}

EmfWriter& EmfWriter::excludeClipRect(Rect box)
{
    std::vector<uint8_t> payload;
    putRect(payload, box);
    return record(EMR_EXCLUDECLIPRECT, payload);
}

EmfWriter& EmfWriter::moveTo(int32_t x, int32_t y) { return record(EMR_MOVETOEX, i32Payload({x, y})); }
EmfWriter& EmfWriter::lineTo(int32_t x, int32_t y) { return record(EMR_LINETO, i32Payload({x, y})); }

// The box is that of the full ellipse; the two points after it set where the arc starts and ends.
EmfWriter& EmfWriter::arcTo(Rect box, int32_t startX, int32_t startY, int32_t endX, int32_t endY)
{
    std::vector<uint8_t> payload;
    putRect(payload, box);
    for (const int32_t value : {startX, startY, endX, endY})
        lebytes::putU32(payload, uint32_t(value));
    return record(EMR_ARCTO, payload);
}

// Path brackets and the stroke have no fields; the stroke carries bounds.
EmfWriter& EmfWriter::beginPath() { return record(59, {}); }
EmfWriter& EmfWriter::endPath() { return record(60, {}); }
EmfWriter& EmfWriter::strokePath()
{
    std::vector<uint8_t> payload;
    // An empty rectangle takes the place of the bounds, which aren't worked out here.
    putRect(payload, Rect{});
    return record(EMR_STROKEPATH, payload);
}

EmfWriter& EmfWriter::selectObject(uint32_t handle) { return record(EMR_SELECTOBJECT, i32Payload({int32_t(handle)})); }

// Frees the slot for the next create call. Slot 0 is never freed, and a handle outside the table
// changes nothing there, though the record is written either way.
EmfWriter& EmfWriter::deleteObject(uint32_t handle)
{
    if (handle > 0 && handle < handlesInUse_.size())
        handlesInUse_[handle] = false;
    return record(EMR_DELETEOBJECT, i32Payload({int32_t(handle)}));
}

EmfWriter& EmfWriter::rectangle(Rect box)
{
    std::vector<uint8_t> payload;
    putRect(payload, box);
    return record(EMR_RECTANGLE, payload);
}

EmfWriter& EmfWriter::ellipse(Rect box)
{
    std::vector<uint8_t> payload;
    putRect(payload, box);
    return record(EMR_ELLIPSE, payload);
}

EmfWriter& EmfWriter::polygon(const std::vector<std::pair<int16_t, int16_t>>& points)
{
    // Starting from the extremes lets the first point replace all four sides. (0, 0) and (10, -5)
    // give left 0, top -5, right 10, bottom 0.
    Rect bounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const auto& [x, y] : points)
        bounds = Rect{std::min<int32_t>(bounds.left, x), std::min<int32_t>(bounds.top, y),
                      std::max<int32_t>(bounds.right, x), std::max<int32_t>(bounds.bottom, y)};
    std::vector<uint8_t> payload;
    // Without points the inverted starting values would be written, so an empty rectangle goes out
    // instead.
    putRect(payload, points.empty() ? Rect{} : bounds);
    lebytes::putU32(payload, uint32_t(points.size()));
    for (const auto& [x, y] : points) {
        // Coordinates take 16 bits each, so a point is four bytes and the list needs no padding.
        lebytes::putU16(payload, uint16_t(x));
        lebytes::putU16(payload, uint16_t(y));
    }
    return record(EMR_POLYGON16, payload);
}

// The advance array is written in full: characters beyond the end of advances get 0, and surplus
// entries are dropped. With no advances given the zeros make the player use the font's own
// spacing.
EmfWriter& EmfWriter::textOut(int32_t x, int32_t y, std::u16string_view text, const std::vector<int32_t>& advances)
{
    // Offsets count from the record's start: 76 bytes of fixed fields.
    const std::size_t fixedBytes = 76;
    // Rounds the string up to a multiple of four, as padTo4 does below. Three characters take 6
    // bytes, padded to 8, so the advances start at 76 + 8 = 84.
    const std::size_t stringBytes = (text.size() * 2 + 3) / 4 * 4;
    const auto chars = int32_t(text.size());
    std::vector<uint8_t> payload;
    putRect(payload, Rect{});                          // bounds: unknown
    putI32s(payload, {1, 0x3F800000, 0x3F800000});     // compatible mode, scales 1.0f
    putI32s(payload, {x, y, chars, int32_t(fixedBytes), 0});
    putRect(payload, Rect{});                          // no clipping rectangle
    lebytes::putU32(payload, uint32_t(fixedBytes + stringBytes));
    for (const char16_t unit : text)
        lebytes::putU16(payload, uint16_t(unit));
    padTo4(payload);
    for (int32_t i = 0; i < chars; ++i)
        lebytes::putU32(payload, std::size_t(i) < advances.size() ? uint32_t(advances[std::size_t(i)]) : 0);
    return record(EMR_EXTTEXTOUTW, payload);
}

EmfWriter& EmfWriter::stretchDib(int32_t x, int32_t y, int32_t width, int32_t height, const Dib& dib)
{
    return stretchDib(x, y, width, height, dib, RopSrcCopy);
}

// The mode is written as the low byte of a 32-bit field, so it must fit in 8 bits.
EmfWriter& EmfWriter::setRop2(uint32_t mode) { return record(EMR_SETROP2, {uint8_t(mode), 0, 0, 0}); }

// A block transfer with no source bitmap, so the raster operation has only the brush and the
// destination to work on.
EmfWriter& EmfWriter::patBlt(Rect box, uint32_t rop)
{
    std::vector<uint8_t> payload;
    putRect(payload, box);
    // The box includes its right and bottom edges, hence the + 1: left 0 and right 9 make a width
    // of 10.
    putI32s(payload, {box.left, box.top, box.right - box.left + 1, box.bottom - box.top + 1, int32_t(rop), 0, 0});
    // The identity transform for the absent source.
    for (const float entry : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) {
        uint32_t raw;
        std::memcpy(&raw, &entry, sizeof raw);
        lebytes::putU32(payload, raw);
    }
    // Zero offsets and sizes are what mark the source as missing.
    putI32s(payload, {0, int32_t(DIB_RGB_COLORS), 0, 0, 0, 0});  // no source bitmap
    return record(EMR_BITBLT, payload);
}

EmfWriter& EmfWriter::stretchDib(int32_t x, int32_t y, int32_t width, int32_t height, const Dib& dib, uint32_t rop)
{
    // 8 bytes of type and size, 16 of bounds, then 14 integers: 80. Both bitmap offsets build on
    // it, so a field added below has to be counted here.
    const std::size_t fixedBytes = 80;
    std::vector<uint8_t> payload;
    // Bounds include their last pixel: x = 10 and width = 5 end at 14.
    putRect(payload, Rect{x, y, x + width - 1, y + height - 1});
    // The source rectangle is the whole bitmap; it gets scaled if width and height differ from the
    // bitmap's own.
    putI32s(payload, {x, y, 0, 0, dib.width, dib.height});
    putI32s(payload, {int32_t(fixedBytes), int32_t(dib.info.size()), int32_t(fixedBytes + dib.info.size()),
                      int32_t(dib.bits.size())});
    putI32s(payload, {int32_t(DIB_RGB_COLORS), int32_t(rop), width, height});
    payload.insert(payload.end(), dib.info.begin(), dib.info.end());
    payload.insert(payload.end(), dib.bits.begin(), dib.bits.end());
    return record(EMR_STRETCHDIBITS, payload);
}

// Works on a copy and leaves the writer as it was, so it can be called at any point and more
// records added afterwards.
std::vector<uint8_t> EmfWriter::bytes() const
{
    std::vector<uint8_t> out = header_;
    out.insert(out.end(), records_.begin(), records_.end());
    lebytes::putU32(out, EMR_EOF);
    lebytes::putU32(out, EofRecordBytes);
    // The end record closes by repeating its own size in its last field.
    putI32s(out, {0, 16, int32_t(EofRecordBytes)});
    // Patched after the end record is in place, as the file size includes it.
    lebytes::setU32(out, HeaderFileBytes, uint32_t(out.size()));
    // The two extra are the header and the end record.
    lebytes::setU32(out, HeaderRecords, recordCount_ + 2);
    // This is the table's length, freed slots included, and so the most handles that were in use
    // at once.
    lebytes::setU16(out, HeaderHandles, uint16_t(handlesInUse_.size()));
    return out;
}

// --- text with options, opaque boxes, sized fonts --------------------------

EmfWriter& EmfWriter::setBkColor(uint32_t colorRef) { return record(EMR_SETBKCOLOR, i32Payload({int32_t(colorRef)})); }

namespace {

// Shared by the wide and the byte form. count is in characters for the one and bytes for the
// other, while the offsets go by stored bytes. Advances are written as passed, so the caller
// supplies one per counted unit, or two with EtoPdy, for the player to use them.
std::vector<uint8_t> textPayload(int32_t x, int32_t y, uint32_t options, EmfWriter::Rect box,
                                 const std::vector<uint8_t>& stored, int32_t count,
                                 const std::vector<int32_t>& advances)
{
    // Offsets count from the record's start: 76 bytes of fixed fields.
    const std::size_t fixedBytes = 76;
    const std::size_t stringBytes = (stored.size() + 3) / 4 * 4;
    std::vector<uint8_t> payload;
    putRect(payload, EmfWriter::Rect{});             // bounds: unknown
    putI32s(payload, {1, 0x3F800000, 0x3F800000});   // compatible mode, scales 1.0f
    putI32s(payload, {x, y, count, int32_t(fixedBytes), int32_t(options)});
    putRect(payload, box);
    // Offset 0 says there is no advance array, unlike textOut, which writes one of zeros.
    lebytes::putU32(payload, advances.empty() ? 0 : uint32_t(fixedBytes + stringBytes));
    payload.insert(payload.end(), stored.begin(), stored.end());
    padTo4(payload);
    for (const int32_t advance : advances)
        lebytes::putU32(payload, uint32_t(advance));
    return payload;
}

}  // namespace

// With EtoGlyphIndex in options the player takes the units as glyph numbers instead of characters.
EmfWriter& EmfWriter::extTextOut(int32_t x, int32_t y, uint32_t options, Rect box, std::u16string_view units,
                                 const std::vector<int32_t>& advances)
{
    std::vector<uint8_t> stored;
    for (const char16_t unit : units)
        lebytes::putU16(stored, uint16_t(unit));
    return record(EMR_EXTTEXTOUTW, textPayload(x, y, options, box, stored, int32_t(units.size()), advances));
}

// A two-byte character counts as 2 and takes two advances, which the player adds together.
EmfWriter& EmfWriter::extTextOutA(int32_t x, int32_t y, uint32_t options, Rect box, std::string_view bytes,
                                  const std::vector<int32_t>& advances)
{
    const std::vector<uint8_t> stored(bytes.begin(), bytes.end());
    return record(EMR_EXTTEXTOUTA, textPayload(x, y, options, box, stored, int32_t(bytes.size()), advances));
}

// Same record layout as createFont, but with the average character width set and both angles at 0.
// The player stretches its font to that width; 0 leaves it alone.
uint32_t EmfWriter::createFontSized(int32_t height, int32_t width, std::u16string_view faceName, int32_t weight,
                                    uint8_t charSet)
{
    const uint32_t handle = takeHandle();
    std::vector<uint8_t> payload = i32Payload({int32_t(handle), height, width, 0, 0, weight});
    for (const uint8_t byte : {0, 0, 0, int(charSet), 0, 0, 0, 0})
        payload.push_back(byte);
    for (std::size_t i = 0; i < 32; ++i)
        lebytes::putU16(payload, i < faceName.size() && i < 31 ? uint16_t(faceName[i]) : 0);
    record(EMR_EXTCREATEFONTINDIRECTW, payload);
    return handle;
}
