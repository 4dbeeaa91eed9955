// The EMF player's state records and objects: saving and restoring the
// device context, clipping, regions, selecting and creating pens, brushes
// and fonts.

#include "emfplayback.h"
#include "pathclip.h"

#include <algorithm>
#include <cmath>

namespace emfplay {

// Indexes other than 6 and 8, 7 and 19 among them, keep the pen as it is constructed.
Pen stockPen(uint32_t index)
{
    Pen pen;
    if (index == 6)
        pen.color = Qt::white;
    else if (index == 8)
        pen.style = PsNull;
    return pen;
}

Brush stockBrush(uint32_t index)
{
    Brush brush;
    switch (index) {
    case 0: brush.color = Qt::white; break;
    case 1: brush.color = QColor(0xC0, 0xC0, 0xC0); break;
    case 2: brush.color = QColor(0x80, 0x80, 0x80); break;
    case 3: brush.color = QColor(0x40, 0x40, 0x40); break;
    case 4: brush.color = Qt::black; break;
    case 5: brush.style = BsNull; break;
    // Index 18, which selectObject also sends here, ends up with the brush as constructed.
    default: break;
    }
    return brush;
}

Font stockFont(uint32_t index)
{
    Font font;
    // The height is positive, so the text code takes it as ascent plus descent and not as the em.
    font.height = 16;  // the system font's cell, in device pixels
    font.weight = index == 13 ? 700 : 400;
    font.face = index == 10 || index == 11 || index == 16 ? QStringLiteral("Courier New")
                                                            : QStringLiteral("Arial");
    return font;
}

// With three states saved, -1 and 3 both give keep = 2, while -3 and 1 both give keep = 0. Zero or
// a count beyond the stack leaves the current state untouched.
void Player::restoreDc(int32_t which)
{
    // Negative: counted back from the latest; positive: the n-th saved.
    std::size_t keep;
    if (which < 0) {
        // Widening before the negation keeps the lowest int32_t from overflowing.
        if (uint64_t(-int64_t(which)) > saved_.size())
            return;
        keep = saved_.size() - std::size_t(-int64_t(which));
    } else {
        if (which == 0 || std::size_t(which) > saved_.size())
            return;
        keep = std::size_t(which) - 1;
    }
    // The state is copied out before the resize destroys it. Those saved after it go too, so they
    // can't be restored later.
    state_ = saved_[keep];
    saved_.resize(keep);
    // The painter still holds the clip of the state just left; clearing the flag marks that clip
    // as out of date.
    clipApplied_ = false;
}

// Combines area, already in image coordinates, with the current clip. No clip at all counts as the
// whole image, so RgnDiff on a fresh state leaves the image less the area.
void Player::combineClip(const QPainterPath& area, uint32_t mode)
{
    DcState& s = state_;
    QPainterPath whole;
    // One pixel of margin on each side: a 100 by 50 image gives a rectangle from (-1, -1) to (101,
    // 51).
    whole.addRect(QRectF(QPointF(0, 0), QSizeF(target_.size())).adjusted(-1, -1, 1, 1));
    const QPainterPath current = s.clip.value_or(whole);
    switch (mode) {
    case RgnAnd: s.clip = pathclip::intersected(current, area); break;
    // Adding to an unlimited clip can't widen it, so the result is the whole image and not just
    // the area.
    case RgnOr: s.clip = s.clip ? current.united(area) : whole; break;
    case RgnXor: s.clip = current.united(area).subtracted(pathclip::intersected(current, area)); break;
    case RgnDiff: s.clip = current.subtracted(area); break;
    case RgnCopy: s.clip = area; break;
    // An unknown mode changes nothing, so the clip already applied stays valid.
    default: return;
    }
    clipApplied_ = false;
}

// Region data: a 32-byte header holding the count of rectangles, then the
// rectangles. Clip regions are in device pixels; the regions a fill record
// carries are in logical units.
QPainterPath Player::regionPath(const Record& r, std::size_t dataOffset, std::size_t dataBytes, bool logical) const
{
    QPainterPath area;
    if (!r.has(dataOffset, dataBytes) || dataBytes < 32)
        return area;
    // The stored count is held to what the data has room for: 64 bytes leave space for (64 - 32) /
    // 16 = 2 rectangles, whatever the header says.
    const uint64_t count = std::min<uint64_t>(r.u32(dataOffset + 8), (dataBytes - 32) / 16);
    const QTransform map = logical ? toImage() : deviceToImage_;
    // Past any real region's size, the rectangles' bounds stand in for them.
    if (count > 4096) {
        area.addRect(r.box(dataOffset + 16).normalized());
        return map.map(area);
    }
    QRegion region;
    for (uint64_t i = 0; i < count; ++i) {
        const std::size_t at = dataOffset + 32 + std::size_t(i) * 16;
        // Region rectangles exclude their right and bottom edges.
        const QRectF box = QRectF(r.point(at), r.point(at + 8)).normalized();
        QPainterPath piece;
        piece.addRect(box);
        // Each rectangle is mapped on its own, so under a rotation it becomes a turned
        // quadrilateral and not its upright bounds.
        area.addPath(map.map(piece));
    }
    // With the winding rule overlapping rectangles stay filled; odd-even filling would punch holes
    // where two of them meet.
    area.setFillRule(Qt::WindingFill);
    return area.simplified();
}

// The object is copied into the state, so replacing the entry under that handle later doesn't
// alter what is selected. An unknown handle or an unlisted stock index keeps the current
// selection.
void Player::selectObject(uint32_t handle)
{
    DcState& s = state_;
    if (handle & StockObject) {
        const uint32_t index = handle & ~StockObject;
        if (index <= 5 || index == 18)
            s.brush = stockBrush(index);
        else if ((index >= 6 && index <= 8) || index == 19)
            s.pen = stockPen(index);
        else if (index >= 10 && index <= 17 && index != 15)
            s.font = stockFont(index);
        return;
    }
    const auto found = objects_.find(handle);
    if (found == objects_.end())
        return;
    if (const auto* pen = std::get_if<Pen>(&found->second))
        s.pen = *pen;
    else if (const auto* brush = std::get_if<Brush>(&found->second))
        s.brush = *brush;
    else if (const auto* font = std::get_if<Font>(&found->second))
        s.font = *font;
}

// --- objects -----------------------------------------------------------------

void Player::createPen(const Record& r)
{
    Pen pen;
    pen.style = r.u32(12);
    // The sign is dropped, so -3 and 3 give the same pen. Widths 0 and 1 both count as cosmetic.
    pen.width = std::abs(r.i32(16));
    // A plain pen wider than a pixel is drawn as a geometric one.
    pen.cosmetic = pen.width <= 1;
    pen.color = r.color(24);
    objects_[r.u32(8)] = pen;
}

void Player::extCreatePen(const Record& r)
{
    Pen pen;
    pen.style = r.u32(28);
    pen.cosmetic = (pen.style & PsGeometric) == 0;
    pen.width = pen.cosmetic ? 1 : r.u32(32);
    pen.color = r.color(40);
    // Only the style bits are swapped for the null style; the other flags stay. It comes before
    // the dash test, so a null pen never reads dash entries.
    if (r.u32(36) == BsNull)
        pen.style = (pen.style & ~PsStyleMask) | PsNull;
    if ((pen.style & PsStyleMask) == PsUserStyle) {
        // The cap keeps a damaged count from driving a huge loop.
        const uint32_t entries = std::min<uint32_t>(r.u32(48), 16);
        for (uint32_t i = 0; i < entries; ++i)
            pen.userDashes.push_back(r.u32(52 + 4 * i));
    }
    objects_[r.u32(8)] = pen;
}

void Player::createBrush(const Record& r)
{
    Brush brush;
    brush.style = r.u32(12);
    brush.color = r.color(16);
    brush.hatch = r.u32(20);
    objects_[r.u32(8)] = brush;
}

void Player::createPatternBrush(const Record& r, bool monochrome)
{
    Brush brush;
    brush.style = BsDibPatternPt;
    brush.monochrome = monochrome;
    if (auto image = bitmapOf(r, {16, 20, 24, 28, std::size_t(12)}))
        brush.pattern = std::move(*image);
    else
        brush.style = BsNull;
    objects_[r.u32(8)] = brush;
}

void Player::createFont(const Record& r)
{
    Font font;
    font.height = r.i32(12);
    font.width = r.i32(16);
    font.escapement = r.i32(20);
    font.weight = r.i32(28);
    font.italic = r.u8(32) != 0;
    font.underline = r.u8(33) != 0;
    font.strikeOut = r.u8(34) != 0;
    font.charSet = r.u8(35);
    std::u16string face;
    // The name has a fixed field of 32 UTF-16 units and ends at the first zero, or at the field's
    // end if there is none.
    for (std::size_t i = 0; i < 32; ++i) {
        const uint16_t unit = uint16_t(r.i16(40 + 2 * i));
        if (unit == 0)
            break;
        face.push_back(char16_t(unit));
    }
    font.face = QString::fromStdU16String(face);
    objects_[r.u32(8)] = font;
}

}  // namespace emfplay
