// The EMF player's text: ExtTextOut's placement, alignment, spacing and
// clipping, drawn with the font the file selected or its substitute.

#include "emfplayback.h"

#include "windowsfonts.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainterPath>
#include <QRawFont>

#include <algorithm>
#include <cmath>

namespace emfplay {

namespace {

// The face itself at font's weight and slant, when it is installed under
// that name; an invalid font when only a substitute would answer.
QRawFont rawFontNamed(const QString& face, const QFont& font)
{
    const QString wanted = face.trimmed();
    if (wanted.isEmpty())
        return QRawFont();
    QFont own(wanted);
    own.setWeight(font.weight());
    own.setItalic(font.italic());
    own.setPixelSize(100);
    QRawFont raw = QRawFont::fromFont(own);
    if (!raw.isValid() || raw.familyName().compare(wanted, Qt::CaseInsensitive) != 0)
        return QRawFont();
    return raw;
}

}  // namespace

// --- text --------------------------------------------------------------------

void Player::text(const Record& r, bool wide)
{
    ++result_.drawingRecords;
    ++result_.textRecords;
    const DcState& s = state_;
    const uint32_t count = r.u32(44), offString = r.u32(48), options = r.u32(52), offDx = r.u32(72);
    const QTransform map = toImage();
    // The opaque box comes first and whether characters follow or not:
    // writers fill rectangles this way, thousands to a picture, so nothing
    // about the font is worked out for them.
    if (options & EtoOpaque) {
        const QRectF box = r.box(56).normalized();
        if (!box.isEmpty()) {
            applyClip();
            QPainterPath area;
            area.addRect(box);
            painter_.fillPath(map.map(area), s.bkColor);
        }
    }
    const std::size_t unit = (wide || (options & EtoGlyphIndex)) ? 2 : 1;
    if (count == 0 || count > 100000 || !r.has(offString, count * unit))
        return;
    QString string;
    std::vector<quint32> glyphs;
    if (options & EtoGlyphIndex) {
        for (uint32_t i = 0; i < count; ++i)
            glyphs.push_back(uint16_t(r.i16(offString + 2 * i)));
    } else if (wide) {
        std::u16string units;
        for (uint32_t i = 0; i < count; ++i)
            units.push_back(char16_t(uint16_t(r.i16(offString + 2 * i))));
        string = QString::fromStdU16String(units);
    } else {
        string = decoder_.decode(
            std::string_view(reinterpret_cast<const char*>(r.bytes.data()) + offString, count), s.font.charSet);
    }
    string = shownText(string, faceEncoding(s.font.face, s.font.charSet));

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
    // Two-byte characters carry an advance per byte: decoded one character
    // at a time, each takes the sum of its bytes', so that what follows it
    // keeps its place.
    if (!wide && glyphs.empty() && !advances.empty()) {
        const auto* bytes = reinterpret_cast<const char*>(r.bytes.data()) + offString;
        string.clear();
        std::vector<double> perUnit;
        for (uint32_t i = 0; i < count;) {
            const uint32_t length = CharsetDecoder::isLeadByte(uint8_t(bytes[i]), s.font.charSet) && i + 1 < count ? 2 : 1;
            const QString piece =
                shownText(decoder_.decode(std::string_view(bytes + i, length), s.font.charSet),
                          faceEncoding(s.font.face, s.font.charSet));
            for (qsizetype k = 0; k < piece.size(); ++k)
                perUnit.push_back(k == 0 ? advances[i] + (length == 2 ? advances[i + 1] : 0) : 0);
            string += piece;
            i += length;
        }
        advances = std::move(perUnit);
    }

    const bool updateCp = s.textAlign & TaUpdateCp;
    const QPointF reference = updateCp ? s.position : r.point(36);
    const QPointF at = map.map(reference);
    if (std::abs(at.x()) > CoordinateLimit || std::abs(at.y()) > CoordinateLimit)
        return;

    // The font: its height in logical units, negative for the em, positive
    // for the cell (ascent and descent).
    QFont font;
    font.setFamilies(windowsFontFamilies(s.font.face, s.font.charSet));
    font.setWeight(QFont::Weight(windowsFontWeight(s.font.face, s.font.weight)));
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

    // Glyph numbers belong to one font: drawn only with that font itself.
    QRawFont raw;
    if (!glyphs.empty()) {
        raw = rawFontNamed(s.font.face, font);
        if (!raw.isValid()) {
            ++result_.skippedGlyphIndexRecords;
            return;
        }
        raw.setPixelSize(em);
    }

    // Positions along the baseline in image pixels.
    std::vector<double> positions;
    double width = 0;
    if (!advances.empty()) {
        positions.reserve(advances.size());
        for (double advance : advances) {
            positions.push_back(width);
            width += advance * axisScale;
        }
    } else if (!glyphs.empty()) {
        for (const QPointF& advance : raw.advancesForGlyphIndexes(QList<quint32>(glyphs.begin(), glyphs.end()))) {
            positions.push_back(width);
            width += advance.x() * stretch;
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
    if (options & EtoClipped) {
        const QRectF box = r.box(56).normalized();
        if (!box.isEmpty()) {
            QPainterPath area;
            area.addRect(box);
            painter_.setClipPath(map.map(area), Qt::IntersectClip);
        }
    }
    painter_.translate(at);
    painter_.rotate(angle);
    if (s.bkOpaque)
        painter_.fillRect(QRectF(x0, baseline - metrics.ascent(), width, metrics.ascent() + metrics.descent()),
                          s.bkColor);
    painter_.setFont(font);
    painter_.setPen(s.textColor);
    const bool outlined = em * std::max(stretch, 1.0) > MaxCachedGlyphEm;
    const auto drawText = [&](const QString& text) {
        if (!outlined) {
            painter_.drawText(QPointF(0, 0), text);
            return;
        }
        QPainterPath outlines;
        outlines.addText(QPointF(0, 0), QFont(font, &target_), text);
        painter_.fillPath(outlines, s.textColor);
    };
    if (!glyphs.empty()) {
        QGlyphRun run;
        run.setRawFont(raw);
        run.setGlyphIndexes(QList<quint32>(glyphs.begin(), glyphs.end()));
        QList<QPointF> at;
        for (std::size_t i = 0; i < glyphs.size(); ++i)
            at.append(QPointF(i < positions.size() ? positions[i] / stretch : 0, 0));
        run.setPositions(at);
        painter_.translate(x0, baseline);
        painter_.scale(stretch, 1);
        if (outlined) {
            QPainterPath outlines;
            for (qsizetype i = 0; i < at.size(); ++i)
                outlines.addPath(raw.pathForGlyph(glyphs[std::size_t(i)]).translated(at[i]));
            painter_.fillPath(outlines, s.textColor);
        } else {
            painter_.drawGlyphRun(QPointF(0, 0), run);
        }
    } else if (positions.empty()) {
        painter_.translate(x0, baseline);
        painter_.scale(stretch, 1);
        drawText(string);
    } else {
        // One character at each advance; a pair of surrogates is one.
        for (qsizetype i = 0; i < string.size() && std::size_t(i) < positions.size(); ++i) {
            qsizetype length = 1;
            if (string.at(i).isHighSurrogate() && i + 1 < string.size())
                length = 2;
            painter_.save();
            painter_.translate(x0 + positions[std::size_t(i)], baseline);
            painter_.scale(stretch, 1);
            drawText(string.mid(i, length));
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
