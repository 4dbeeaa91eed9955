// The EMF player's text: ExtTextOut's placement, alignment, spacing and
// clipping, drawn with the font the file selected or its substitute.

#include "emfplayback.h"

#include "windowsfonts.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace emfplay {

// --- text --------------------------------------------------------------------

void Player::text(const Record& r, bool wide)
{
    ++result_.drawingRecords;
    ++result_.textRecords;
    const DcState& s = state_;
    const uint32_t count = r.u32(44), offString = r.u32(48), options = r.u32(52), offDx = r.u32(72);
    if (options & EtoGlyphIndex)
        return;  // glyph numbers of a font that is not here
    const std::size_t unit = wide ? 2 : 1;
    if (count == 0 || count > 100000 || !r.has(offString, count * unit))
        return;
    QString string;
    if (wide) {
        std::u16string units;
        for (uint32_t i = 0; i < count; ++i)
            units.push_back(char16_t(uint16_t(r.i16(offString + 2 * i))));
        string = QString::fromStdU16String(units);
    } else {
        string = decoder_.decode(
            std::string_view(reinterpret_cast<const char*>(r.bytes.data()) + offString, count), s.font.charSet);
    }
    if (s.font.charSet == SymbolCharSet || isSymbolFace(s.font.face))
        string = symbolToUnicode(string);

    // Advances, one per character stored (both axes with ETO_PDY).
    std::vector<double> advances;
    const bool bothAxes = options & EtoPdy;
    if (offDx != 0 && r.has(offDx, std::size_t(count) * 4 * (bothAxes ? 2 : 1))) {
        for (uint32_t i = 0; i < count; ++i)
            advances.push_back(r.i32(offDx + std::size_t(i) * 4 * (bothAxes ? 2 : 1)));
        // All zero is what writers put when they leave spacing to the font.
        if (std::all_of(advances.begin(), advances.end(), [](double a) { return a == 0; }))
            advances.clear();
    }

    const QTransform map = toImage();
    const bool updateCp = s.textAlign & TaUpdateCp;
    const QPointF reference = updateCp ? s.position : r.point(36);
    const QPointF at = map.map(reference);
    if (std::abs(at.x()) > CoordinateLimit || std::abs(at.y()) > CoordinateLimit)
        return;

    // The font: its height in logical units, negative for the em, positive
    // for the cell (ascent and descent).
    QFont font;
    font.setFamilies(windowsFontFamilies(s.font.face, s.font.charSet));
    font.setWeight(QFont::Weight(s.font.weight <= 0 ? 400 : std::clamp(s.font.weight, 100, 900)));
    font.setItalic(s.font.italic);
    font.setUnderline(s.font.underline);
    font.setStrikeOut(s.font.strikeOut);
    font.setPixelSize(100);
    const QFontMetricsF reference100(font);
    double em = imageLengthY(s.font.height == 0 ? 12 : s.font.height);
    if (s.font.height > 0 && reference100.height() > 0)
        em *= 100 / (reference100.ascent() + reference100.descent());
    const double maxEm = 4.0 * std::max(target_.width(), target_.height());
    if (!(em >= 0.5))
        return;
    em = std::min(em, maxEm);
    font.setPointSizeF(em * 72.0 / target_.logicalDpiY());
    const QFontMetricsF metrics(font, &target_);

    // Narrowed or widened fonts: the average width asked for against the
    // substitute's own.
    double stretch = 1;
    if (s.font.width != 0 && metrics.averageCharWidth() > 0) {
        stretch = imageLengthX(s.font.width) / metrics.averageCharWidth();
        if (!std::isfinite(stretch))
            stretch = 1;
        stretch = std::clamp(stretch, 0.2, 5.0);
    }

    // Along the baseline: the logical x axis as it lands on the image,
    // turned by the escapement (tenths of a degree, counter-clockwise).
    const QPointF axis = map.map(QPointF(1, 0)) - map.map(QPointF(0, 0));
    const double axisScale = std::hypot(axis.x(), axis.y());
    const double baseAngle = std::atan2(axis.y(), axis.x()) * 180 / M_PI;
    const bool mirrored = axis.x() < 0;
    const double angle = (mirrored ? 0 : baseAngle) - s.font.escapement / 10.0;

    // Positions along the baseline in image pixels.
    std::vector<double> positions;
    double width = 0;
    if (!advances.empty()) {
        positions.reserve(advances.size());
        for (double advance : advances) {
            positions.push_back(width);
            width += advance * axisScale;
        }
    } else {
        width = metrics.horizontalAdvance(string) * stretch;
    }

    double x0 = 0;
    switch (s.textAlign & TaHorizontalMask) {
    case TaRight: x0 = -width; break;
    case TaCenter: x0 = -width / 2; break;
    default: break;
    }
    double baseline = metrics.ascent();
    switch (s.textAlign & TaVerticalMask) {
    case TaBaseline: baseline = 0; break;
    case TaBottom: baseline = -metrics.descent(); break;
    default: break;
    }

    painter_.save();
    applyClip();
    if (options & (EtoOpaque | EtoClipped)) {
        const QRectF box = r.box(56).normalized();
        if (!box.isEmpty()) {
            QPainterPath area;
            area.addRect(box);
            const QPainterPath mapped = map.map(area);
            if (options & EtoOpaque)
                painter_.fillPath(mapped, s.bkColor);
            if (options & EtoClipped)
                painter_.setClipPath(mapped, Qt::IntersectClip);
        }
    }
    painter_.translate(at);
    painter_.rotate(angle);
    if (s.bkOpaque)
        painter_.fillRect(QRectF(x0, baseline - metrics.ascent(), width, metrics.ascent() + metrics.descent()),
                          s.bkColor);
    painter_.setFont(font);
    painter_.setPen(s.textColor);
    if (positions.empty()) {
        painter_.translate(x0, baseline);
        painter_.scale(stretch, 1);
        painter_.drawText(QPointF(0, 0), string);
    } else {
        // One character at each advance; a pair of surrogates is one.
        for (qsizetype i = 0; i < string.size() && std::size_t(i) < positions.size(); ++i) {
            qsizetype length = 1;
            if (string.at(i).isHighSurrogate() && i + 1 < string.size())
                length = 2;
            painter_.save();
            painter_.translate(x0 + positions[std::size_t(i)], baseline);
            painter_.scale(stretch, 1);
            painter_.drawText(QPointF(0, 0), string.mid(i, length));
            painter_.restore();
            i += length - 1;
        }
    }
    painter_.restore();
    clipApplied_ = false;
    if (updateCp && axisScale > 0)
        state_.position = reference + QPointF(width / axisScale * (mirrored ? -1 : 1), 0);
}

}  // namespace emfplay
