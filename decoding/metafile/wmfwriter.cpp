/*
 * Turns drawing calls into WMF records appended to one growing byte buffer. The calls funnel
 * through recordWithBytes(), which frames a record and keeps the largest record size; the create
 * calls also take a slot, mirroring the object table the player will build. bytes() then joins the
 * optional placeable header, a header computed from that gathered state, the records and an end
 * record. Signed coordinates are cast to uint16_t, which keeps their bits, and most records store
 * them in reverse, y before x. An object has to be created before its slot is selected, since
 * nothing here checks the slot.
 */
#include "wmfwriter.h"

#include "lebytes.h"
#include "wmfformat.h"

#include <algorithm>

using namespace wmf;

WmfWriter WmfWriter::placeable(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t unitsPerInch)
{
    WmfWriter writer;
    std::vector<uint8_t>& header = writer.placeable_;
    // These bytes stay apart from records_ because the file size that bytes() computes leaves them
    // out.
    lebytes::putU32(header, PlaceableKey);
    lebytes::putU16(header, 0);  // handle, unused in files
    for (const int16_t side : {left, top, right, bottom})
        lebytes::putU16(header, uint16_t(side));
    lebytes::putU16(header, unitsPerInch);
    lebytes::putU32(header, 0);  // reserved
    // The checksum is the XOR of the ten words before it.
    uint16_t checksum = 0;
    // Runs before the checksum itself is appended, over the 20 bytes written so far: key 4, handle
    // 2, frame 8, units 2, reserved 4.
    for (std::size_t i = 0; i < PlaceableChecksum; i += 2)
        checksum ^= *lebytes::u16(header, i);
    lebytes::putU16(header, checksum);
    return writer;
}

WmfWriter WmfWriter::plain() { return WmfWriter(); }

WmfWriter& WmfWriter::record(uint16_t function, const std::vector<uint16_t>& parameters)
{
    return recordWithBytes(function, parameters, {});
}

// Parameters, then raw bytes padded to a whole word, then more parameters.
WmfWriter& WmfWriter::recordWithBytes(uint16_t function, const std::vector<uint16_t>& parameters,
                                      const std::vector<uint8_t>& tail, const std::vector<uint16_t>& after)
{
    // Rounds up to whole words: 5 bytes take 3 words, 4 take 2, none take 0. It has to agree with
    // the padding below, or a reader stepping by record size lands in the wrong place.
    const std::size_t tailWords = (tail.size() + 1) / 2;
    // A record's size counts its own size field (two words) and function (one), the same three
    // words that make up a bare end record. Text "abc" through textOut() gives 3 + 1 + 2 + 2 = 8.
    const auto words = uint32_t(EofRecordWords + parameters.size() + tailWords + after.size());
    lebytes::putU32(records_, words);
    lebytes::putU16(records_, function);
    for (const uint16_t parameter : parameters)
        lebytes::putU16(records_, parameter);
    records_.insert(records_.end(), tail.begin(), tail.end());
    if (tail.size() % 2 != 0)
        records_.push_back(0);
    for (const uint16_t parameter : after)
        lebytes::putU16(records_, parameter);
    maxRecordWords_ = std::max(maxRecordWords_, words);
    return *this;
}

WmfWriter& WmfWriter::setMapMode(uint16_t mode) { return record(META_SETMAPMODE, {mode}); }

WmfWriter& WmfWriter::setWindowOrg(int16_t x, int16_t y)
{
    return record(META_SETWINDOWORG, {uint16_t(y), uint16_t(x)});
}

WmfWriter& WmfWriter::setWindowExt(int16_t x, int16_t y)
{
    return record(META_SETWINDOWEXT, {uint16_t(y), uint16_t(x)});
}

WmfWriter& WmfWriter::setBkMode(uint16_t mode) { return record(META_SETBKMODE, {mode}); }

WmfWriter& WmfWriter::setTextColor(uint32_t colorRef)
{
    // A colour goes low word first: 0x00112233 is stored as 0x2233, then 0x0011.
    return record(META_SETTEXTCOLOR, {uint16_t(colorRef), uint16_t(colorRef >> 16)});
}

WmfWriter& WmfWriter::setTextAlign(uint16_t align) { return record(META_SETTEXTALIGN, {align}); }

// Call exactly once for each create record written, or later slots no longer match the player's.
// With 0, 1 and 2 in use and 1 deleted, the next object gets 1, the one after it 3.
uint16_t WmfWriter::takeSlot()
{
    const auto freeSlot = std::find(slotsInUse_.begin(), slotsInUse_.end(), false);
    // Taken before push_back, which may invalidate the iterators. With no free slot the distance
    // equals the table's size, which is the index about to be added.
    const auto slot = uint16_t(freeSlot - slotsInUse_.begin());
    if (freeSlot == slotsInUse_.end())
        slotsInUse_.push_back(true);
    else
        *freeSlot = true;
    return slot;
}

uint16_t WmfWriter::createPen(uint16_t style, int16_t width, uint32_t colorRef)
{
    // The width is a point whose y is unused.
    record(META_CREATEPENINDIRECT, {style, uint16_t(width), 0, uint16_t(colorRef), uint16_t(colorRef >> 16)});
    return takeSlot();
}

uint16_t WmfWriter::createBrush(uint16_t style, uint32_t colorRef, uint16_t hatch)
{
    record(META_CREATEBRUSHINDIRECT, {style, uint16_t(colorRef), uint16_t(colorRef >> 16), hatch});
    return takeSlot();
}

uint16_t WmfWriter::createFont(int16_t height, uint8_t charSet, std::string_view faceName, uint16_t weight)
{
    const std::vector<uint16_t> fields = {
        uint16_t(height),
        0,       // width: the font's own
        0, 0,    // escapement, orientation
        weight,
        0,       // italic, underline
        uint16_t(charSet << 8),  // strike-out, character set
        0, 0,    // precisions, quality, pitch and family
    };
    // At most 31 bytes of the name are kept, so that with its closing NUL it fits the 32 bytes a
    // Windows font record allows.
    std::vector<uint8_t> name(faceName.begin(), faceName.begin() + std::min<std::size_t>(faceName.size(), 31));
    name.push_back(0);
    recordWithBytes(META_CREATEFONTINDIRECT, fields, name);
    return takeSlot();
}

WmfWriter& WmfWriter::selectObject(uint16_t slot) { return record(META_SELECTOBJECT, {slot}); }

WmfWriter& WmfWriter::deleteObject(uint16_t slot)
{
    // The entry is marked free but not removed, so the table never shrinks and its size remains
    // the most slots needed at once. For a slot outside the table only the record is written.
    if (slot < slotsInUse_.size())
        slotsInUse_[slot] = false;
    return record(META_DELETEOBJECT, {slot});
}

WmfWriter& WmfWriter::rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    return record(META_RECTANGLE, {uint16_t(bottom), uint16_t(right), uint16_t(top), uint16_t(left)});
}

WmfWriter& WmfWriter::ellipse(int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    return record(META_ELLIPSE, {uint16_t(bottom), uint16_t(right), uint16_t(top), uint16_t(left)});
}

WmfWriter& WmfWriter::polygon(const std::vector<std::pair<int16_t, int16_t>>& points)
{
    // The point count leads, and the points follow as x before y, unlike the other coordinates
    // here. A triangle makes 7 parameters, a record of 10 words.
    std::vector<uint16_t> parameters = {uint16_t(points.size())};
    for (const auto& [x, y] : points) {
        parameters.push_back(uint16_t(x));
        parameters.push_back(uint16_t(y));
    }
    return record(META_POLYGON, parameters);
}

WmfWriter& WmfWriter::textOut(int16_t x, int16_t y, std::string_view text)
{
    const std::vector<uint8_t> characters(text.begin(), text.end());
    // The count is the length without padding, so a reader can tell "abc" from its four stored
    // bytes. The position comes after the text in this record, hence the trailing parameters.
    return recordWithBytes(META_TEXTOUT, {uint16_t(text.size())}, characters, {uint16_t(y), uint16_t(x)});
}

WmfWriter& WmfWriter::extTextOut(int16_t x, int16_t y, std::string_view text, const std::vector<int16_t>& advances)
{
    const std::vector<uint8_t> characters(text.begin(), text.end());
    std::vector<uint16_t> after;
    for (const int16_t advance : advances)
        after.push_back(uint16_t(advance));
    // The zero is the options word: with no option set, the text follows directly without a
    // rectangle. The advances start on the word after the padded text.
    return recordWithBytes(META_EXTTEXTOUT, {uint16_t(y), uint16_t(x), uint16_t(text.size()), 0}, characters, after);
}

uint16_t WmfWriter::createPatternBrush(const Dib& pattern)
{
    constexpr uint16_t DibPatternPt = 6;  // BS_DIBPATTERNPT
    recordWithBytes(META_DIBCREATEPATTERNBRUSH, {DibPatternPt, 0 /* RGB colours */}, pattern.packed());
    return takeSlot();
}

WmfWriter& WmfWriter::stretchDib(int16_t x, int16_t y, int16_t width, int16_t height, const Dib& dib)
{
    return stretchDib(x, y, width, height, dib, RopSrcCopy);
}

WmfWriter& WmfWriter::setRop2(uint16_t mode) { return record(META_SETROP2, {mode}); }

WmfWriter& WmfWriter::patBlt(int16_t x, int16_t y, int16_t width, int16_t height, uint32_t rop)
{
    return record(META_PATBLT,
                  {uint16_t(rop), uint16_t(rop >> 16), uint16_t(height), uint16_t(width), uint16_t(y), uint16_t(x)});
}

WmfWriter& WmfWriter::stretchDib(int16_t x, int16_t y, int16_t width, int16_t height, const Dib& dib, uint32_t rop)
{
    // Source and destination sizes are given separately, height first, so the player scales
    // between them; the packed bitmap follows these fields as the tail.
    const std::vector<uint16_t> fields = {
        uint16_t(rop), uint16_t(rop >> 16),
        0,  // colours are RGB values
        uint16_t(dib.height), uint16_t(dib.width), 0, 0,  // source rectangle: the whole bitmap
        uint16_t(height), uint16_t(width), uint16_t(y), uint16_t(x),
    };
    return recordWithBytes(META_STRETCHDIB, fields, dib.packed());
}

std::vector<uint8_t> WmfWriter::bytes() const
{
    // Works on a copy, so more records can be added afterwards and bytes() called again.
    std::vector<uint8_t> out = placeable_;
    const std::size_t header = out.size();
    lebytes::putU16(out, DiskMetafile);
    lebytes::putU16(out, HeaderWords);
    lebytes::putU16(out, Version300);
    lebytes::putU32(out, 0);  // file size, below
    lebytes::putU16(out, uint16_t(slotsInUse_.size()));
    // Starts at 3, the size of the end record, which is appended below without passing through
    // recordWithBytes().
    lebytes::putU32(out, maxRecordWords_);
    lebytes::putU16(out, 0);  // unused
    out.insert(out.end(), records_.begin(), records_.end());
    lebytes::putU32(out, EofRecordWords);
    lebytes::putU16(out, META_EOF);
    // Filled in last, once the end record is counted too. The size is in words from the start of
    // the standard header: a plain picture without records has 18 + 6 bytes, so 12.
    lebytes::setU32(out, header + HeaderFileWords, uint32_t((out.size() - header) / 2));
    return out;
}

// --- text with options, opaque boxes, sized fonts --------------------------

WmfWriter& WmfWriter::setBkColor(uint32_t colorRef)
{
    return record(META_SETBKCOLOR, {uint16_t(colorRef), uint16_t(colorRef >> 16)});
}

WmfWriter& WmfWriter::moveTo(int16_t x, int16_t y) { return record(META_MOVETO, {uint16_t(y), uint16_t(x)}); }

WmfWriter& WmfWriter::extTextOut(int16_t x, int16_t y, uint16_t options, int16_t left, int16_t top, int16_t right,
                                 int16_t bottom, std::string_view text, const std::vector<int16_t>& advances)
{
    const std::vector<uint8_t> characters(text.begin(), text.end());
    std::vector<uint16_t> after;
    for (const int16_t advance : advances)
        after.push_back(uint16_t(advance));
    return recordWithBytes(META_EXTTEXTOUT,
                           {uint16_t(y), uint16_t(x), uint16_t(text.size()), options, uint16_t(left), uint16_t(top),
                            uint16_t(right), uint16_t(bottom)},
                           characters, after);
}

uint16_t WmfWriter::createFontSized(int16_t height, int16_t width, uint8_t charSet, std::string_view faceName,
                                    uint16_t weight)
{
    // The same nine words as in createFont(), with the width filled in. The character set sits in
    // the high byte of its word, so it lands after the strike-out byte: 136 becomes 0x8800, stored
    // as 00 88.
    const std::vector<uint16_t> fields = {
        uint16_t(height), uint16_t(width), 0, 0, weight, 0, uint16_t(charSet << 8), 0, 0,
    };
    std::vector<uint8_t> name(faceName.begin(), faceName.begin() + std::min<std::size_t>(faceName.size(), 31));
    name.push_back(0);
    recordWithBytes(META_CREATEFONTINDIRECT, fields, name);
    return takeSlot();
}
