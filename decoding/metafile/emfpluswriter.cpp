/*
 * Turns drawing calls into EMF+ records, byte by byte. A drawing, object or state method packs its
 * operands into a data vector and passes it to rawRecord, directly or, for objects, through
 * object(), which may first cut it into pieces. rawRecord adds header and padding and appends to
 * pending_, the buffer that records share until flush() wraps it in a signed comment. emf() and
 * bytes() flush first, so plain and EMF+ records keep the order of the calls. The constructor
 * queues the header record; the closing one is the caller's to add with endOfFile().
 */
#include "emfpluswriter.h"

#include "emfformat.h"
#include "emfplusformat.h"
#include "lebytes.h"

#include <algorithm>
#include <bit>

using namespace emfplus;

namespace {

constexpr uint32_t GraphicsVersion = 0xDBC01002;

// The float's bit pattern is written, not its numeric value: 1.0 goes out as 0x3F800000, where a
// plain conversion would give 1.
void putF(std::vector<uint8_t>& out, float value) { lebytes::putU32(out, std::bit_cast<uint32_t>(value)); }

void putFs(std::vector<uint8_t>& out, std::initializer_list<float> values)
{
    for (const float v : values)
        putF(out, v);
}

void putRect(std::vector<uint8_t>& out, EmfPlusWriter::RectF r) { putFs(out, {r.x, r.y, r.width, r.height}); }

// Writes no count: its place differs from record to record, so callers put it themselves.
void putPoints(std::vector<uint8_t>& out, const std::vector<EmfPlusWriter::Point>& points)
{
    for (const auto& p : points)
        putFs(out, {p.x, p.y});
}

void putMatrix(std::vector<uint8_t>& out, const EmfPlusWriter::Matrix& m)
{
    for (const float v : m)
        putF(out, v);
}

std::vector<uint8_t> u32s(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> out;
    for (const uint32_t v : values)
        lebytes::putU32(out, v);
    return out;
}

// Writes neither length nor terminator. Callers give size() as the length, which counts code
// units: a surrogate pair counts as two.
void putUtf16(std::vector<uint8_t>& out, std::u16string_view text)
{
    for (const char16_t c : text)
        lebytes::putU16(out, uint16_t(c));
}

// The point count is taken from points alone, so types must have as many entries.
std::vector<uint8_t> pathData(const std::vector<EmfPlusWriter::Point>& points, const std::vector<uint8_t>& types)
{
    std::vector<uint8_t> out = u32s({GraphicsVersion, uint32_t(points.size()), 0});
    putPoints(out, points);
    out.insert(out.end(), types.begin(), types.end());
    // Type bytes can leave the object off a four-byte boundary: three points make 12 + 24 + 3 = 39
    // bytes, and one zero brings them to 40.
    while (out.size() % 4 != 0)
        out.push_back(0);
    return out;
}

std::vector<uint8_t> solidBrushData(uint32_t argb) { return u32s({GraphicsVersion, BrushSolid, argb}); }

}  // namespace

// The header record only goes into pending_ here, so nothing reaches emf_ before the first flush.
// dual merely sets a flag; the plain records it promises are added through emf().
EmfPlusWriter::EmfPlusWriter(EmfWriter emf, bool dual, uint32_t dpi) : emf_(std::move(emf))
{
    rawRecord(Header, dual ? HeaderDual : 0, u32s({GraphicsVersion, 1, dpi, dpi}));
}

EmfPlusWriter& EmfPlusWriter::rawRecord(uint16_t type, uint16_t flags, const std::vector<uint8_t>& data)
{
    lebytes::putU16(pending_, type);
    lebytes::putU16(pending_, flags);
    // Rounds up to a multiple of four. The first size counts header and padding, the second only
    // the data: drawString with three characters has 12 + 16 + 6 = 34 bytes of data, so the record
    // says 48 and 34.
    const std::size_t padded = (data.size() + 3) / 4 * 4;
    lebytes::putU32(pending_, uint32_t(RecordHeaderBytes + padded));
    lebytes::putU32(pending_, uint32_t(data.size()));
    pending_.insert(pending_.end(), data.begin(), data.end());
    pending_.resize(pending_.size() + padded - data.size(), 0);
    return *this;
}

// No header and no padding: a length that is no multiple of four shifts the start of the records
// after it in the same comment.
EmfPlusWriter& EmfPlusWriter::rawBytes(const std::vector<uint8_t>& bytes)
{
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    return *this;
}

EmfPlusWriter& EmfPlusWriter::flush()
{
    // With nothing pending no comment is written, so repeated calls of emf() or bytes() leave no
    // empty comments behind.
    if (pending_.empty())
        return *this;
    // The size counts the signature's four bytes with the records but not itself: the header
    // record alone is 12 + 16 = 28 bytes, so the field says 32.
    std::vector<uint8_t> comment = u32s({uint32_t(pending_.size() + 4), CommentSignature});
    comment.insert(comment.end(), pending_.begin(), pending_.end());
    emf_.record(emf::EMR_COMMENT, comment);
    pending_.clear();
    return *this;
}

// Flushing happens only in this call: plain records added through a kept reference land before
// EMF+ records still pending. Call emf() anew at each switch.
EmfWriter& EmfPlusWriter::emf()
{
    flush();
    return emf_;
}

std::vector<uint8_t> EmfPlusWriter::bytes()
{
    flush();
    return emf_.bytes();
}

// The value alone doesn't tell a colour from a brush id; fillFlags() must go into the same
// record's flags to say which.
std::vector<uint8_t> EmfPlusWriter::drawingData(Fill fill) const { return u32s({fill.value}); }

// --- objects -------------------------------------------------------------------

EmfPlusWriter& EmfPlusWriter::splitObjectsAt(std::size_t bytes)
{
    // A piece size of 0 would keep the loop in object() from ever advancing.
    maxPiece_ = std::max<std::size_t>(bytes, 1);
    return *this;
}

EmfPlusWriter& EmfPlusWriter::object(uint8_t id, uint32_t type, const std::vector<uint8_t>& data)
{
    const std::size_t maxPiece = maxPiece_;
    // The id fills the low byte and the type the seven bits above it, which leaves the top bit for
    // ObjectContinued: type 5 with id 2 gives 0x0502.
    const uint16_t flags = uint16_t((type & 0x7F) << 8 | id);
    if (data.size() <= maxPiece)
        return rawRecord(ObjectRecord, flags, data);
    // Every piece but the last is marked continued and carries the
    // whole object's size.
    for (std::size_t at = 0; at < data.size(); at += maxPiece) {
        // 70000 bytes in pieces of 32000 become 32000, 32000 and 6000. The first two records hold
        // 32004 bytes, as the total size comes on top of the piece; the last has no size in front.
        const std::size_t length = std::min(maxPiece, data.size() - at);
        const bool last = at + length == data.size();
        std::vector<uint8_t> piece;
        if (!last)
            lebytes::putU32(piece, uint32_t(data.size()));
        piece.insert(piece.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + length));
        rawRecord(ObjectRecord, last ? flags : uint16_t(flags | ObjectContinued), piece);
    }
    return *this;
}

EmfPlusWriter& EmfPlusWriter::solidBrush(uint8_t id, uint32_t argb)
{
    return object(id, ObjectBrush, solidBrushData(argb));
}

EmfPlusWriter& EmfPlusWriter::hatchBrush(uint8_t id, uint32_t style, uint32_t foreArgb, uint32_t backArgb)
{
    return object(id, ObjectBrush, u32s({GraphicsVersion, BrushHatch, style, foreArgb, backArgb}));
}

EmfPlusWriter& EmfPlusWriter::linearGradientBrush(uint8_t id, RectF box, uint32_t startArgb, uint32_t endArgb)
{
    // With the brush flags at 0 no transform or blend follows the colours, only two reserved
    // zeros.
    std::vector<uint8_t> data = u32s({GraphicsVersion, BrushLinearGradient, 0, 0});
    putRect(data, box);
    for (const uint32_t v : {startArgb, endArgb, 0u, 0u})
        lebytes::putU32(data, v);
    return object(id, ObjectBrush, data);
}

EmfPlusWriter& EmfPlusWriter::pen(uint8_t id, float width, uint32_t argb, uint32_t unit, uint32_t dashStyle)
{
    // The flags announce which optional fields follow the width, so this test and the one below
    // must agree. A solid pen takes 20 + 12 = 32 bytes, a dashed one 36.
    std::vector<uint8_t> data = u32s({GraphicsVersion, 0, dashStyle ? PenDataLineStyle : 0u, unit});
    putF(data, width);
    if (dashStyle)
        lebytes::putU32(data, dashStyle);
    const std::vector<uint8_t> brush = solidBrushData(argb);
    data.insert(data.end(), brush.begin(), brush.end());
    return object(id, ObjectPen, data);
}

EmfPlusWriter& EmfPlusWriter::path(uint8_t id, const std::vector<Point>& points, const std::vector<uint8_t>& types)
{
    return object(id, ObjectPath, pathData(points, types));
}

EmfPlusWriter& EmfPlusWriter::regionExcluding(uint8_t id, RectF outer, RectF inner)
{
    // The tree is stored parent first: the operation, then its left operand, then its right.
    // Swapping the rectangles would give inner minus outer.
    std::vector<uint8_t> data = u32s({GraphicsVersion, 3, RegionExclude, RegionRect});
    putRect(data, outer);
    lebytes::putU32(data, RegionRect);
    putRect(data, inner);
    return object(id, ObjectRegion, data);
}

EmfPlusWriter& EmfPlusWriter::compressedImage(uint8_t id, const std::vector<uint8_t>& fileBytes, int32_t width,
                                              int32_t height)
{
    std::vector<uint8_t> data =
        u32s({GraphicsVersion, ImageBitmap, uint32_t(width), uint32_t(height), 0, 0x0026200A, BitmapCompressed});
    data.insert(data.end(), fileBytes.begin(), fileBytes.end());
    // Padding added here, unlike rawRecord's, counts as part of the object: 28 + 5 file bytes
    // become 36.
    while (data.size() % 4 != 0)
        data.push_back(0);
    return object(id, ObjectImage, data);
}

EmfPlusWriter& EmfPlusWriter::pixelImage(uint8_t id, int32_t width, int32_t height, const std::vector<uint32_t>& argb)
{
    // Rows of width * 4 bytes need no padding. argb must hold width * height pixels, as its size
    // isn't compared with them.
    std::vector<uint8_t> data = u32s({GraphicsVersion, ImageBitmap, uint32_t(width), uint32_t(height),
                                      uint32_t(width * 4), 0x0026200A, BitmapPixels});
    for (const uint32_t pixel : argb)
        lebytes::putU32(data, pixel);
    return object(id, ObjectImage, data);
}

EmfPlusWriter& EmfPlusWriter::font(uint8_t id, float emSize, uint32_t unit, uint32_t style,
                                   std::u16string_view family)
{
    // For the family Arial the fields take 24 bytes and the name 10; two zeros make 36. The length
    // field stays 5, so the padding isn't read as text.
    std::vector<uint8_t> data = u32s({GraphicsVersion});
    putF(data, emSize);
    for (const uint32_t v : {unit, style, 0u, uint32_t(family.size())})
        lebytes::putU32(data, v);
    putUtf16(data, family);
    while (data.size() % 4 != 0)
        data.push_back(0);
    return object(id, ObjectFont, data);
}

EmfPlusWriter& EmfPlusWriter::stringFormat(uint8_t id, uint32_t flags, uint32_t alignment, uint32_t lineAlignment)
{
    std::vector<uint8_t> data = u32s({GraphicsVersion, flags, 0, alignment, lineAlignment, 0, 0});
    putFs(data, {0});        // first tab offset
    lebytes::putU32(data, 0);  // hotkey prefix
    putFs(data, {0, 0, 1});  // margins, tracking
    for (const uint32_t v : {0u, 0u, 0u})  // trimming, tab stops, ranges
        lebytes::putU32(data, v);
    return object(id, ObjectStringFormat, data);
}

// --- drawing -------------------------------------------------------------------

namespace {

uint16_t fillFlags(EmfPlusWriter::Fill fill) { return fill.isColor ? FlagColor : 0; }

}  // namespace

EmfPlusWriter& EmfPlusWriter::clear(uint32_t argb) { return rawRecord(Clear, 0, u32s({argb})); }

EmfPlusWriter& EmfPlusWriter::fillRects(Fill fill, const std::vector<RectF>& rects)
{
    std::vector<uint8_t> data = u32s({fill.value, uint32_t(rects.size())});
    for (const RectF& r : rects)
        putRect(data, r);
    return rawRecord(FillRects, fillFlags(fill), data);
}

EmfPlusWriter& EmfPlusWriter::drawRects(uint8_t pen, const std::vector<RectF>& rects)
{
    std::vector<uint8_t> data = u32s({uint32_t(rects.size())});
    for (const RectF& r : rects)
        putRect(data, r);
    return rawRecord(DrawRects, pen, data);
}

EmfPlusWriter& EmfPlusWriter::fillEllipse(Fill fill, RectF box)
{
    std::vector<uint8_t> data = drawingData(fill);
    putRect(data, box);
    return rawRecord(FillEllipse, fillFlags(fill), data);
}

EmfPlusWriter& EmfPlusWriter::drawEllipse(uint8_t pen, RectF box)
{
    std::vector<uint8_t> data;
    putRect(data, box);
    return rawRecord(DrawEllipse, pen, data);
}

EmfPlusWriter& EmfPlusWriter::fillPie(Fill fill, RectF box, float start, float sweep)
{
    std::vector<uint8_t> data = drawingData(fill);
    putFs(data, {start, sweep});
    putRect(data, box);
    return rawRecord(FillPie, fillFlags(fill), data);
}

EmfPlusWriter& EmfPlusWriter::drawArc(uint8_t pen, RectF box, float start, float sweep)
{
    std::vector<uint8_t> data;
    putFs(data, {start, sweep});
    putRect(data, box);
    return rawRecord(DrawArc, pen, data);
}

EmfPlusWriter& EmfPlusWriter::fillPolygon(Fill fill, const std::vector<Point>& points)
{
    std::vector<uint8_t> data = u32s({fill.value, uint32_t(points.size())});
    putPoints(data, points);
    return rawRecord(FillPolygon, fillFlags(fill), data);
}

EmfPlusWriter& EmfPlusWriter::drawLines(uint8_t pen, const std::vector<Point>& points, bool closed)
{
    std::vector<uint8_t> data = u32s({uint32_t(points.size())});
    putPoints(data, points);
    // Closing is told by the flag alone, without repeating the first point. In the transform
    // records the same FlagSecond stands for append.
    return rawRecord(DrawLines, uint16_t(pen | (closed ? FlagSecond : 0)), data);
}

EmfPlusWriter& EmfPlusWriter::drawCurve(uint8_t pen, const std::vector<Point>& points, float tension)
{
    std::vector<uint8_t> data;
    putF(data, tension);
    // Offset, segment count, point count: the whole curve is drawn, four points giving three
    // segments. Without the test an empty list would wrap round to 4294967295 segments.
    for (const uint32_t v : {0u, uint32_t(points.empty() ? 0 : points.size() - 1), uint32_t(points.size())})
        lebytes::putU32(data, v);
    putPoints(data, points);
    return rawRecord(DrawCurve, pen, data);
}

EmfPlusWriter& EmfPlusWriter::fillClosedCurve(Fill fill, const std::vector<Point>& points, float tension)
{
    std::vector<uint8_t> data = drawingData(fill);
    putF(data, tension);
    lebytes::putU32(data, uint32_t(points.size()));
    putPoints(data, points);
    return rawRecord(FillClosedCurve, fillFlags(fill), data);
}

EmfPlusWriter& EmfPlusWriter::drawBeziers(uint8_t pen, const std::vector<Point>& points)
{
    std::vector<uint8_t> data = u32s({uint32_t(points.size())});
    putPoints(data, points);
    return rawRecord(DrawBeziers, pen, data);
}

EmfPlusWriter& EmfPlusWriter::fillPath(uint8_t path, Fill fill)
{
    return rawRecord(FillPath, uint16_t(path | fillFlags(fill)), drawingData(fill));
}

// Here the flags hold the path, so the pen moves into the data.
EmfPlusWriter& EmfPlusWriter::drawPath(uint8_t path, uint8_t pen) { return rawRecord(DrawPath, path, u32s({pen})); }

EmfPlusWriter& EmfPlusWriter::fillRegion(uint8_t region, Fill fill)
{
    return rawRecord(FillRegion, uint16_t(region | fillFlags(fill)), drawingData(fill));
}

EmfPlusWriter& EmfPlusWriter::drawImage(uint8_t image, RectF source, RectF dest)
{
    std::vector<uint8_t> data = u32s({0xFFFFFFFF, UnitPixel});
    putRect(data, source);
    putRect(data, dest);
    return rawRecord(DrawImage, image, data);
}

EmfPlusWriter& EmfPlusWriter::drawImagePoints(uint8_t image, RectF source, const std::array<Point, 3>& corners)
{
    std::vector<uint8_t> data = u32s({0xFFFFFFFF, UnitPixel});
    putRect(data, source);
    lebytes::putU32(data, 3);
    putPoints(data, {corners.begin(), corners.end()});
    return rawRecord(DrawImagePoints, image, data);
}

EmfPlusWriter& EmfPlusWriter::drawString(uint8_t font, Fill fill, uint32_t format, std::u16string_view text,
                                         RectF layout)
{
    std::vector<uint8_t> data = u32s({fill.value, format, uint32_t(text.size())});
    putRect(data, layout);
    putUtf16(data, text);
    return rawRecord(DrawString, uint16_t(font | fillFlags(fill)), data);
}

EmfPlusWriter& EmfPlusWriter::drawDriverString(uint8_t font, Fill fill, std::u16string_view text,
                                               const std::vector<Point>& positions)
{
    // DriverStringCmapLookup marks the values as characters, and the 0 says that no matrix
    // follows. One length serves both arrays, so positions needs an entry for each character.
    std::vector<uint8_t> data = u32s({fill.value, DriverStringCmapLookup, 0, uint32_t(text.size())});
    putUtf16(data, text);
    putPoints(data, positions);
    return rawRecord(DrawDriverString, uint16_t(font | fillFlags(fill)), data);
}

// --- state ---------------------------------------------------------------------

EmfPlusWriter& EmfPlusWriter::setAntiAlias(bool on) { return rawRecord(SetAntiAliasMode, on ? 0x09 : 0, {}); }

EmfPlusWriter& EmfPlusWriter::setWorldTransform(const Matrix& m)
{
    std::vector<uint8_t> data;
    putMatrix(data, m);
    return rawRecord(SetWorldTransform, 0, data);
}

EmfPlusWriter& EmfPlusWriter::resetWorldTransform() { return rawRecord(ResetWorldTransform, 0, {}); }

EmfPlusWriter& EmfPlusWriter::multiplyWorldTransform(const Matrix& m, bool append)
{
    std::vector<uint8_t> data;
    putMatrix(data, m);
    // With append the new matrix acts after the current one, without it before. Translate, scale
    // and rotate use the flag the same way.
    return rawRecord(MultiplyWorldTransform, append ? FlagSecond : 0, data);
}

EmfPlusWriter& EmfPlusWriter::translateWorldTransform(float dx, float dy, bool append)
{
    std::vector<uint8_t> data;
    putFs(data, {dx, dy});
    return rawRecord(TranslateWorldTransform, append ? FlagSecond : 0, data);
}

EmfPlusWriter& EmfPlusWriter::scaleWorldTransform(float sx, float sy, bool append)
{
    std::vector<uint8_t> data;
    putFs(data, {sx, sy});
    return rawRecord(ScaleWorldTransform, append ? FlagSecond : 0, data);
}

EmfPlusWriter& EmfPlusWriter::rotateWorldTransform(float degrees, bool append)
{
    std::vector<uint8_t> data;
    putF(data, degrees);
    return rawRecord(RotateWorldTransform, append ? FlagSecond : 0, data);
}

EmfPlusWriter& EmfPlusWriter::setPageTransform(uint32_t unit, float scale)
{
    std::vector<uint8_t> data;
    putF(data, scale);
    return rawRecord(SetPageTransform, uint16_t(unit), data);
}

EmfPlusWriter& EmfPlusWriter::save(uint32_t id) { return rawRecord(Save, 0, u32s({id})); }
EmfPlusWriter& EmfPlusWriter::restore(uint32_t id) { return rawRecord(Restore, 0, u32s({id})); }

EmfPlusWriter& EmfPlusWriter::beginContainer(RectF dest, RectF source, uint32_t id)
{
    std::vector<uint8_t> data;
    putRect(data, dest);
    putRect(data, source);
    // endContainer() must be given the same id to close this container.
    lebytes::putU32(data, id);
    return rawRecord(BeginContainer, UnitPixel, data);
}

EmfPlusWriter& EmfPlusWriter::endContainer(uint32_t id) { return rawRecord(EndContainer, 0, u32s({id})); }

EmfPlusWriter& EmfPlusWriter::setClipRect(RectF box, uint32_t mode)
{
    std::vector<uint8_t> data;
    putRect(data, box);
    // The mode sits in the second byte, so the low byte can hold an object id in the two methods
    // below: mode 4 with path 2 gives 0x0402.
    return rawRecord(SetClipRect, uint16_t(mode << 8), data);
}

EmfPlusWriter& EmfPlusWriter::setClipPath(uint8_t path, uint32_t mode)
{
    return rawRecord(SetClipPath, uint16_t(mode << 8 | path), {});
}

EmfPlusWriter& EmfPlusWriter::setClipRegion(uint8_t region, uint32_t mode)
{
    return rawRecord(SetClipRegion, uint16_t(mode << 8 | region), {});
}

EmfPlusWriter& EmfPlusWriter::resetClip() { return rawRecord(ResetClip, 0, {}); }
// Goes before plain records that are to be played between EMF+ ones; add those through emf(),
// which flushes this record first.
EmfPlusWriter& EmfPlusWriter::getDc() { return rawRecord(GetDC, 0, {}); }
EmfPlusWriter& EmfPlusWriter::endOfFile() { return rawRecord(EndOfFile, 0, {}); }
