// EMF+ strings (laid out in a rectangle with a string format, or placed
// glyph by glyph) and images (into a rectangle or a parallelogram).

#include "emfplusplayer.h"

#include "windowsfonts.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace emfplus {

namespace {

constexpr double CoordinateLimit = 1e6;
// A layout rectangle of no width or height places its text at a point:
// it stands in as this much room on the side the alignment leaves open.
constexpr double Room = 1e5;

bool within(const QRectF& box)
{
    return std::isfinite(box.left()) && std::isfinite(box.top()) && std::isfinite(box.right())
        && std::isfinite(box.bottom()) && std::max({-box.left(), -box.top(), box.right(), box.bottom()}) < CoordinateLimit;
}

// Starting at `at` and reaching `length`, or, with no length, room on the
// side the alignment leaves open.
std::pair<double, double> span(double at, double length, uint32_t alignment)
{
    if (length > 0)
        return {at, length};
    switch (alignment) {
    case AlignCenter: return {at - Room / 2, Room};
    case AlignFar: return {at - Room, Room};
    default: return {at, Room};
    }
}

// How far a transform stretches one way more than another: the ratio of
// its largest to its smallest scale (infinite when it flattens).
double outOfShape(const QTransform& t)
{
    const double sum = t.m11() * t.m11() + t.m12() * t.m12() + t.m21() * t.m21() + t.m22() * t.m22();
    const double det = std::abs(t.m11() * t.m22() - t.m12() * t.m21());
    if (!(det > 0) || !std::isfinite(sum))
        return HUGE_VAL;
    const double root = std::sqrt(std::max(0.0, sum * sum - 4 * det * det));
    return std::sqrt((sum + root) / std::max(sum - root, 1e-300));
}

// Text stretched one way far more than the other is filled as glyph
// outlines: Qt would rasterize each glyph through FreeType at that
// stretch, which fails for long thin glyphs and then reads a null bitmap.
// Filled outlines are what Qt draws for large text anyway.
constexpr double MaxRasterizedStretch = 16;

// So is text of an em too large for the glyph cache.
bool drawnAsOutlines(const QTransform& space, double pixels)
{
    return outOfShape(space) > MaxRasterizedStretch || pixels > MaxCachedGlyphEm;
}

QPainterPath outlinesOf(const QList<QGlyphRun>& runs, QPointF offset)
{
    QPainterPath outlines;
    for (const QGlyphRun& run : runs) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
            outlines.addPath(raw.pathForGlyph(glyphs[i]).translated(positions[i] + offset));
    }
    return outlines;
}

// The outlines of text laid out in a box as QPainter::drawText(box, flags,
// text) lays it out: wrapped at the box's width when asked, aligned in it.
QPainterPath outlinesInBox(const QRectF& box, int flags, const QString& text, const QFont& font)
{
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(lines, font);
    QTextOption option(Qt::Alignment(flags) & Qt::AlignHorizontal_Mask);
    option.setWrapMode((flags & Qt::TextWordWrap) ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    double top = box.top();
    if (flags & Qt::AlignVCenter)
        top += (box.height() - height) / 2;
    else if (flags & Qt::AlignBottom)
        top += box.height() - height;
    return outlinesOf(layout.glyphRuns(), QPointF(box.left(), top));
}

QString utf16(Reader& in, uint32_t count)
{
    std::u16string units;
    for (uint32_t i = 0; i < count && in.ok(); ++i)
        units.push_back(char16_t(in.u16()));
    return QString::fromStdU16String(units);
}

}  // namespace

// Text is laid out in a space of image-pixel-sized units turned as the
// world is: fonts are then chosen at the size they show.
QTransform PlusPlayer::textSpace(double* scale) const
{
    const QTransform map = toImage();
    *scale = std::sqrt(std::abs(map.determinant()));
    if (!(*scale > 0))
        *scale = 1;
    return QTransform::fromScale(1 / *scale, 1 / *scale) * map;
}

QFont PlusPlayer::fontOf(const Font& font, double* pixels) const
{
    QFont qfont;
    qfont.setFamilies(windowsFontFamilies(font.family, 1));
    qfont.setBold(font.style & FontBold);
    qfont.setItalic(font.style & FontItalic);
    qfont.setUnderline(font.style & FontUnderline);
    qfont.setStrikeOut(font.style & FontStrikeout);
    const double limit = 4.0 * std::max(target_.width(), target_.height());
    *pixels = std::min(*pixels * font.emSize * worldPerUnit(font.unit), limit);
    if (*pixels >= 0.5)
        qfont.setPointSizeF(*pixels * 72.0 / target_.logicalDpiY());
    return qfont;
}

void PlusPlayer::drawString(const Record& r)
{
    ++drawingRecords_;
    ++textRecords_;
    Reader in(r.data);
    const uint32_t brushField = in.u32(), formatId = in.u32(), length = in.u32();
    const QRectF layout = in.rectF();
    if (!in.holds(length, 2))
        return;
    const QString text = utf16(in, length);
    const Font* font = find<Font>(r.flags & ObjectIdMask);
    const auto brush = brushOf(r, brushField);
    if (!in.ok() || !font || !brush || text.isEmpty())
        return;
    const StringFormat format = find<StringFormat>(formatId) ? *find<StringFormat>(formatId) : StringFormat{};

    double scale = 1;
    const QTransform space = textSpace(&scale);
    double pixels = scale;
    const QFont qfont = fontOf(*font, &pixels);
    if (pixels < 0.5)
        return;
    const auto [x, width] = span(layout.x() * scale, layout.width() * scale, format.alignment);
    const auto [y, height] = span(layout.y() * scale, layout.height() * scale, format.lineAlignment);
    const QRectF box(x, y, width, height);
    if (!within(space.mapRect(QRectF(layout.x() * scale, layout.y() * scale, 1, 1))))
        return;

    int flags = format.alignment == AlignCenter ? Qt::AlignHCenter
        : (format.alignment == AlignFar) != bool(format.flags & FormatRightToLeft) ? Qt::AlignRight
                                                                                      : Qt::AlignLeft;
    flags |= format.lineAlignment == AlignCenter ? Qt::AlignVCenter
        : format.lineAlignment == AlignFar       ? Qt::AlignBottom
                                                 : Qt::AlignTop;
    const bool pointPlaced = !(layout.width() > 0 && layout.height() > 0);
    if (!(format.flags & FormatNoWrap) && layout.width() > 0)
        flags |= Qt::TextWordWrap;

    prepare(false);
    painter_.setTransform(space);
    if (!pointPlaced && !(format.flags & FormatNoClip))
        painter_.setClipRect(box, state_.clip ? Qt::IntersectClip : Qt::ReplaceClip);
    painter_.setRenderHint(QPainter::TextAntialiasing, state_.textAntialias);
    painter_.setRenderHint(QPainter::Antialiasing, state_.textAntialias);
    QBrush ink = brush->brush;
    if (ink.style() != Qt::SolidPattern)
        ink.setTransform(ink.transform() * QTransform::fromScale(scale, scale));
    if (drawnAsOutlines(space, pixels)) {
        painter_.fillPath(outlinesInBox(box, flags, text, qfont), ink);
        return;
    }
    painter_.setPen(QPen(ink, 0));
    painter_.setFont(qfont);
    painter_.drawText(box, flags, text);
}

void PlusPlayer::drawDriverString(const Record& r)
{
    ++drawingRecords_;
    ++textRecords_;
    Reader in(r.data);
    const uint32_t brushField = in.u32(), options = in.u32(), matrixPresent = in.u32(), count = in.u32();
    if (!in.holds(count, 10))
        return;
    std::vector<uint16_t> glyphs;
    for (uint32_t i = 0; i < count; ++i)
        glyphs.push_back(in.u16());
    const std::vector<QPointF> positions = readPoints(in, count, false, false);
    const QTransform matrix = matrixPresent ? in.matrix() : QTransform();
    const Font* font = find<Font>(r.flags & ObjectIdMask);
    const auto brush = brushOf(r, brushField);
    if (!in.ok() || !font || !brush || count == 0)
        return;

    // The glyphs' own transform applies before the world's.
    const State outer = state_;
    if (matrixPresent)
        setWorld(matrix * state_.world);
    double scale = 1;
    const QTransform space = textSpace(&scale);
    double pixels = scale;
    const QFont qfont = fontOf(*font, &pixels);
    state_ = outer;
    if (pixels < 0.5 || !within(space.mapRect(QRectF(positions[0] * scale, QSizeF(1, 1)))))
        return;

    prepare(false);
    painter_.setTransform(space);
    painter_.setRenderHint(QPainter::TextAntialiasing, state_.textAntialias);
    painter_.setRenderHint(QPainter::Antialiasing, state_.textAntialias);
    painter_.setPen(QPen(brush->brush.color(), 0));
    painter_.setFont(qfont);
    const bool outlined = drawnAsOutlines(space, pixels);
    if (options & DriverStringCmapLookup) {
        // Characters, not glyph numbers: all from the first position, or
        // each at its own.
        std::vector<std::pair<QPointF, QString>> pieces;
        if (options & DriverStringRealizedAdvance) {
            QString text;
            for (const uint16_t unit : glyphs)
                text.append(QChar(unit));
            pieces.emplace_back(positions[0] * scale, text);
        } else {
            for (uint32_t i = 0; i < count; ++i)
                pieces.emplace_back(positions[i] * scale, QString(QChar(glyphs[i])));
        }
        QPainterPath outlines;
        for (const auto& [at, text] : pieces) {
            if (outlined)
                outlines.addText(at, qfont, text);
            else
                painter_.drawText(at, text);
        }
        if (outlined)
            painter_.fillPath(outlines, brush->brush.color());
        return;
    }
    // Glyph numbers mean something only in the font the file names: drawn
    // when that font is here, left out otherwise.
    if (QFontInfo(qfont).family().compare(font->family, Qt::CaseInsensitive) != 0)
        return;
    const QRawFont raw = QRawFont::fromFont(qfont);
    if (!raw.isValid())
        return;
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes(QList<quint32>(glyphs.begin(), glyphs.end()));
    QList<QPointF> at;
    for (uint32_t i = 0; i < count; ++i)
        at.append((options & DriverStringRealizedAdvance) ? positions[0] * scale : positions[i] * scale);
    if (options & DriverStringRealizedAdvance) {
        const QList<QPointF> advances = raw.advancesForGlyphIndexes(run.glyphIndexes());
        for (int i = 1; i < at.size(); ++i)
            at[i] = at[i - 1] + advances[i - 1];
    }
    run.setPositions(at);
    if (outlined)
        painter_.fillPath(outlinesOf({run}, QPointF(0, 0)), brush->brush.color());
    else
        painter_.drawGlyphRun(QPointF(0, 0), run);
}

void PlusPlayer::drawImage(const Record& r)
{
    ++drawingRecords_;
    Reader in(r.data);
    const bool compressed = r.flags & FlagCompressed;
    in.u32();  // image attributes: drawn without
    const uint32_t sourceUnit = in.u32();
    QRectF source = in.rectF();
    const Image* image = find<Image>(r.flags & ObjectIdMask);
    if (!in.ok() || !image || image->image.isNull())
        return;
    if (sourceUnit != UnitPixel && sourceUnit != UnitWorld) {
        const double k = unitPixels(sourceUnit);
        source = QRectF(source.x() * k, source.y() * k, source.width() * k, source.height() * k);
    }
    source = source.normalized();
    if (!(source.width() > 0 && source.height() > 0))
        return;

    QTransform place;  // source rectangle at the origin to the world
    if (r.type == DrawImage) {
        const QRectF dest = in.rect(compressed);
        if (!in.ok() || dest.width() == 0 || dest.height() == 0)
            return;
        place = QTransform(dest.width() / source.width(), 0, 0, dest.height() / source.height(), dest.x(), dest.y());
    } else {
        const std::vector<QPointF> p = readPoints(in, in.u32(), compressed, r.flags & FlagRelative);
        if (!in.ok() || p.size() != 3)
            return;
        // Upper left, upper right and lower left of the source's place.
        const QPointF across = p[1] - p[0], down = p[2] - p[0];
        place = QTransform(across.x() / source.width(), across.y() / source.width(), down.x() / source.height(),
                           down.y() / source.height(), p[0].x(), p[0].y());
    }
    const QTransform map = place * toImage();
    if (!map.isInvertible() || !within(map.mapRect(QRectF(QPointF(0, 0), source.size()))))
        return;
    prepare(true);
    painter_.setTransform(map);
    painter_.drawImage(QRectF(QPointF(0, 0), source.size()), image->image, source);
}

}  // namespace emfplus
