// The EMF player's shapes and paths: pens and brushes as QPainter takes
// them, raster modes, fills and strokes, polylines, arcs and figures.

#include "emfplayback.h"

#include "rasterops.h"

#include <algorithm>
#include <cmath>

namespace emfplay {

// Appends `from` to the figure `to` is building: its first point joined by a
// line. (QPainterPath::connectPath starts a new figure when `to` holds only
// its starting point.)
void appendConnected(QPainterPath& to, const QPainterPath& from)
{
    // The opening MoveTo of `from` falls through to the last branch and becomes the joining line.
    // Later MoveTo elements keep their gaps, so several figures in `from` stay separate.
    for (int i = 0; i < from.elementCount(); ++i) {
        const QPainterPath::Element e = from.elementAt(i);
        // Qt stores a cubic as one CurveTo element and two data elements, so a curve consumes
        // three and the index skips the other two.
        if (e.isCurveTo() && i + 2 < from.elementCount()) {
            to.cubicTo(e, from.elementAt(i + 1), from.elementAt(i + 2));
            i += 2;
        } else if (e.isMoveTo() && i > 0) {
            to.moveTo(e);
        } else {
            to.lineTo(e);
        }
    }
}

// --- drawing -----------------------------------------------------------------

void Player::applyClip()
{
    if (clipApplied_)
        return;
    // setClipPath reads its path in the painter's current coordinates, so a transform left over
    // from other drawing would displace the clip.
    painter_.resetTransform();
    if (state_.clip)
        painter_.setClipPath(*state_.clip);
    else
        painter_.setClipping(false);
    clipApplied_ = true;
}

QPainter::CompositionMode Player::modeOf(uint32_t rop2) const { return rasterops::binaryMode(rop2); }

QPen Player::imagePen() const
{
    const Pen& pen = state_.pen;
    const uint32_t style = pen.style & PsStyleMask;
    if (style == PsNull)
        return QPen(Qt::NoPen);
    const double maxWidth = 4.0 * std::max(target_.width(), target_.height());
    // A pen is never thinner than a pixel of the reference device.
    const double onePixel = std::max(1.0, deviceScale_);
    // A cosmetic or zero-width pen gets exactly one reference pixel. Other widths are scaled into
    // the image and capped at four times its longer side, 3200 for an 800 by 600 target.
    const double width =
        pen.cosmetic || pen.width == 0 ? onePixel : std::clamp(imageLengthX(pen.width), onePixel, maxWidth);
    QColor color = pen.color;
    if (state_.rop2 == R2Black)
        color = Qt::black;
    else if (state_.rop2 == R2White)
        color = Qt::white;
    QPen qpen(color, width);
    // Dashes in device pixels for cosmetic pens, in pen widths otherwise;
    // Qt counts them in pen widths.
    std::vector<double> dashes;
    switch (style) {
    case PsDash: dashes = {18, 6}; break;
    case PsDot: case PsAlternate: dashes = {3, 3}; break;
    case PsDashDot: dashes = {9, 6, 3, 6}; break;
    case PsDashDotDot: dashes = {9, 3, 3, 3, 3, 3}; break;
    case PsUserStyle: dashes = pen.userDashes; break;
    default: break;
    }
    // The conversion to pen widths below multiplies by onePixel / width, which cancels the factors
    // here. What remains is d / 3: an entry of 18 ends as 6 pen widths and an entry of 3 as 1,
    // however thick the pen.
    if (!pen.cosmetic && style != PsUserStyle) {
        // Geometric dashes scale with the pen: 3 widths on, 1 off.
        for (double& d : dashes)
            d = d / 3.0 * width / onePixel;
    }
    // User dashes of a geometric pen are logical lengths, mapped like the pen's width. Dividing by
    // onePixel puts them in the unit the conversion below expects.
    if (style == PsUserStyle && !pen.cosmetic) {
        for (double& d : dashes)
            d = imageLengthX(d) / onePixel;
    }
    // Qt wants dash and gap in pairs, so a list with an odd number of entries is passed over and
    // the line stays solid.
    if (!dashes.empty() && dashes.size() % 2 == 0) {
        QList<qreal> pattern;
        bool usable = true;
        for (double d : dashes) {
            const double inWidths = d * onePixel / width;
            // One entry outside the range rejects the whole pattern, leaving a solid line rather
            // than a distorted rhythm.
            usable = usable && inWidths > 0.01 && inWidths < 1e4;
            pattern.append(std::max(inWidths, 0.01));
        }
        if (usable)
            qpen.setDashPattern(pattern);
    }
    // Qt puts caps on each dash, so flat ones keep the gaps of a cosmetic pen at their stated
    // length.
    if (pen.cosmetic) {
        qpen.setCapStyle(Qt::FlatCap);
        qpen.setJoinStyle(Qt::MiterJoin);
    } else {
        switch (pen.style & PsEndcapMask) {
        case PsEndcapSquare: qpen.setCapStyle(Qt::SquareCap); break;
        case PsEndcapFlat: qpen.setCapStyle(Qt::FlatCap); break;
        default: qpen.setCapStyle(Qt::RoundCap); break;
        }
        switch (pen.style & PsJoinMask) {
        case PsJoinBevel: qpen.setJoinStyle(Qt::BevelJoin); break;
        case PsJoinMiter: qpen.setJoinStyle(Qt::MiterJoin); break;
        default: qpen.setJoinStyle(Qt::RoundJoin); break;
        }
    }
    qpen.setMiterLimit(state_.miterLimit);
    return qpen;
}

QBrush hatchBrush(uint32_t hatch, const QColor& color)
{
    switch (hatch) {
    case 0: return QBrush(color, Qt::HorPattern);
    case 1: return QBrush(color, Qt::VerPattern);
    case 2: return QBrush(color, Qt::FDiagPattern);
    case 3: return QBrush(color, Qt::BDiagPattern);
    case 4: return QBrush(color, Qt::CrossPattern);
    // Hatch 5 and any higher number end here, so an unknown hatch still paints something.
    default: return QBrush(color, Qt::DiagCrossPattern);
    }
}

void Player::fillImagePath(const QPainterPath& imagePath, const Brush& brush)
{
    fillOn(painter_, imagePath, brush);
}

// Expects a path already in image coordinates. Composition mode, clip and fill rule are left as
// the caller set them; drawImagePath sets all three before it gets here.
void Player::fillOn(QPainter& painter, const QPainterPath& imagePath, const Brush& brush) const
{
    const DcState& s = state_;
    QColor color = brush.color;
    if (s.rop2 == R2Black)
        color = Qt::black;
    else if (s.rop2 == R2White)
        color = Qt::white;
    switch (brush.style) {
    case BsNull: return;
    case BsHatched:
        // Hatches are drawn in device pixels whatever the mapping; the gaps
        // take the background colour when the background is opaque.
        if (s.bkOpaque)
            painter.fillPath(imagePath, s.bkColor);
        painter.fillPath(imagePath, hatchBrush(brush.hatch, color));
        return;
    case BsPattern: case BsDibPattern: case BsDibPatternPt: {
        if (brush.pattern.isNull())
            return;
        QImage pattern = brush.pattern;
        if (brush.monochrome) {
            // Black bits take the text colour, white bits the background.
            for (int y = 0; y < pattern.height(); ++y) {
                // Writing through scanLine detaches this copy from the brush's image. The brush
                // keeps its black and white bits, and the next fill recolours them with the
                // colours then current. The cast relies on four bytes per pixel.
                auto* line = reinterpret_cast<QRgb*>(pattern.scanLine(y));
                for (int x = 0; x < pattern.width(); ++x)
                    line[x] = qGray(line[x]) < 128 ? s.textColor.rgb() : s.bkColor.rgb();
            }
        }
        QBrush tiled(pattern);
        const QPointF origin = deviceToImage_.map(s.brushOrigin);
        // The left factor applies first: the tile is enlarged, then moved to the brush origin.
        // With a device scale of 2, an 8-pixel pattern repeats every 16 image pixels.
        tiled.setTransform(QTransform::fromScale(deviceScale_, deviceScale_)
                           * QTransform::fromTranslate(origin.x(), origin.y()));
        painter.fillPath(imagePath, tiled);
        return;
    }
    default: painter.fillPath(imagePath, color); return;
    }
}

void Player::drawImagePath(const QPainterPath& imagePath, bool fill, bool stroke)
{
    const DcState& s = state_;
    if (s.rop2 == R2Nop || imagePath.isEmpty())
        return;
    const QRectF extent = imagePath.boundingRect();
    // NaN would pass the limit comparisons, since they are false for it, so the size is tested for
    // being finite as well. A path that fails is dropped whole.
    if (!std::isfinite(extent.width()) || !std::isfinite(extent.height()) || std::abs(extent.left()) > CoordinateLimit
        || std::abs(extent.top()) > CoordinateLimit || std::abs(extent.right()) > CoordinateLimit
        || std::abs(extent.bottom()) > CoordinateLimit)
        return;
    applyClip();
    painter_.setCompositionMode(modeOf(s.rop2));
    // Mixed with the page, a partly covered pixel would be mixed whole:
    // the drawing interface's own edges are hard.
    const bool mixes = modeOf(s.rop2) != QPainter::CompositionMode_SourceOver;
    if (mixes)
        painter_.setRenderHint(QPainter::Antialiasing, false);
    if (fill) {
        QPainterPath area = imagePath;
        // The fill rule belongs to the path in Qt, so it is set on a copy.
        area.setFillRule(s.winding ? Qt::WindingFill : Qt::OddEvenFill);
        fillImagePath(area, s.brush);
    }
    // The outline comes after the fill so that it lies on top of it.
    if (stroke) {
        const QPen pen = imagePen();
        if (pen.style() != Qt::NoPen) {
            // Gaps of a dashed pen take the background colour when opaque.
            if (pen.style() == Qt::CustomDashLine && s.bkOpaque && s.pen.cosmetic) {
                // The same pen made solid is drawn first, and the dashes then cover all but the
                // gaps.
                QPen under = pen;
                under.setStyle(Qt::SolidLine);
                under.setColor(s.bkColor);
                painter_.strokePath(imagePath, under);
            }
            painter_.strokePath(imagePath, pen);
        }
    }
    // The painter is shared between records, so source-over mode and antialiasing are put back for
    // the next drawing.
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (mixes)
        painter_.setRenderHint(QPainter::Antialiasing);
}

void Player::draw(const QPainterPath& logical, bool fill, bool stroke)
{
    // Points are mapped as the record is played, so a later change of mapping does not move what
    // is already in the path.
    const QPainterPath mapped = toImage().map(logical);
    // Inside a path the fill and stroke flags are ignored and the record is not counted as
    // drawing.
    if (inPath_) {
        path_.addPath(mapped);
        return;
    }
    ++result_.drawingRecords;
    drawImagePath(mapped, fill, stroke);
}

// A figure drawn from the current position: in a path it continues the
// figure being built; outside it is a line of its own.
void Player::extendFigure(const QPainterPath& continuation)
{
    const QPainterPath mapped = toImage().map(continuation);
    if (inPath_) {
        // The figure continues only if the path's end and the new start meet in image coordinates.
        // Otherwise addPath begins a new figure. The continuation must hold at least one element.
        if (path_.elementCount() > 0 && path_.currentPosition() == mapped.elementAt(0))
            appendConnected(path_, mapped);
        else
            path_.addPath(mapped);
        return;
    }
    ++result_.drawingRecords;
    drawImagePath(mapped, false, true);
}

QPainterPath Player::points(const Record& r, std::size_t countOffset, bool sixteen, bool close) const
{
    const uint32_t count = r.u32(countOffset);
    // Points follow their count directly: a count at 24 puts the first point at 28. The loop stops
    // at the record's end even if the count promises more.
    const std::size_t first = countOffset + 4, step = sixteen ? 4 : 8;
    QPolygonF polygon;
    for (uint32_t i = 0; i < count && r.has(first + step * i, step); ++i)
        polygon.append(sixteen ? r.point16(first + step * i) : r.point(first + step * i));
    QPainterPath path;
    path.addPolygon(polygon);
    if (close)
        path.closeSubpath();
    return path;
}

void Player::polyPoly(const Record& r, bool sixteen, bool polygons)
{
    const uint32_t figures = r.u32(24);
    const std::size_t step = sixteen ? 4 : 8;
    // The points of all figures follow the table of counts, so two figures put the first point at
    // 40. The offset then runs on from one figure to the next.
    std::size_t at = 32 + 4 * std::size_t(figures);
    QPainterPath path;
    for (uint32_t f = 0; f < figures && r.has(32 + 4 * f, 4); ++f) {
        const uint32_t count = r.u32(32 + 4 * f);
        QPolygonF polygon;
        for (uint32_t i = 0; i < count && r.has(at, step); ++i, at += step)
            polygon.append(sixteen ? r.point16(at) : r.point(at));
        path.addPolygon(polygon);
        if (polygons)
            path.closeSubpath();
    }
    // All figures go out as one path, so that the fill rule can make holes where polygons overlap.
    draw(path, polygons, true);
}

void Player::polyDraw(const Record& r, bool sixteen)
{
    const uint32_t count = r.u32(24);
    const std::size_t step = sixteen ? 4 : 8;
    // The type bytes come after all the points: three 16-bit points put the first type at 28 + 12
    // = 40.
    const std::size_t types = 28 + step * std::size_t(count);
    QPainterPath path(state_.position);
    QPointF last = state_.position;
    for (uint32_t i = 0; i < count && r.has(28 + step * i, step) && r.has(types + i, 1); ++i) {
        const QPointF at = sixteen ? r.point16(28 + step * i) : r.point(28 + step * i);
        const uint8_t kind = r.u8(types + i);
        // Bit 0 only says whether to close the figure, so it is masked out here and tested
        // separately.
        switch (kind & 0x6) {
        case 6: path.moveTo(at); break;  // PT_MOVETO
        case 4:                          // PT_BEZIERTO, three points
            if (i + 2 < count) {
                const QPointF c2 = sixteen ? r.point16(28 + step * (i + 1)) : r.point(28 + step * (i + 1));
                const QPointF end = sixteen ? r.point16(28 + step * (i + 2)) : r.point(28 + step * (i + 2));
                path.cubicTo(at, c2, end);
                i += 2;
                // The index already stands on the curve's third point, whose type byte carries the
                // close flag.
                if (r.u8(types + i) & 1)
                    path.closeSubpath();
                last = end;
                // Skips the shared tail, which would take the first control point as the current
                // position.
                continue;
            }
            break;
        default: path.lineTo(at); break;
        }
        if (kind & 1)
            path.closeSubpath();
        last = at;
    }
    // The position stays in logical units; extendFigure maps the path itself.
    state_.position = last;
    extendFigure(path);
}

// An arc of the ellipse in box, from the ray through start to the ray
// through end, counter-clockwise as seen on the device unless the arc
// direction says otherwise.
QPainterPath Player::arcPath(const QRectF& box, QPointF start, QPointF end, bool fromStart) const
{
    const QRectF oval = box.normalized();
    const QPointF center = oval.center();
    // The tiny minimum keeps a flat box from dividing by zero in angleOf.
    const double rx = std::max(oval.width() / 2, 1e-9), ry = std::max(oval.height() / 2, 1e-9);
    const auto angleOf = [&](QPointF p) {
        // Dividing by the radii gives the ellipse's own angle, which arcTo counts in. Negating y
        // makes angles grow counter-clockwise with y pointing down: a point straight above the
        // centre gives 90.
        return std::atan2(-(p.y() - center.y()) / ry, (p.x() - center.x()) / rx) * 180 / M_PI;
    };
    const double from = angleOf(start);
    double sweep = angleOf(end) - from;
    // Counter-clockwise on the device is counter-clockwise here only when
    // the mapping keeps the axes' handedness.
    const bool flips = toImage().determinant() < 0;
    const bool clockwise = state_.clockwise != flips;
    if (clockwise) {
        // The sweep is given the sign of its direction. Counter-clockwise from 170 to -170 is
        // first -340, then 20. Equal angles give a full turn.
        if (sweep >= 0)
            sweep -= 360;
    } else if (sweep <= 0) {
        sweep += 360;
    }
    QPainterPath path;
    // On its own, arcTo would draw a line to the arc from the path's current position, the origin
    // for a new path.
    if (fromStart)
        path.arcMoveTo(oval, from);
    path.arcTo(oval, from, sweep);
    return path;
}

void Player::arcRecord(const Record& r)
{
    const QRectF box = r.box(8);
    QPainterPath path;
    if (r.type == EMR_PIE) {
        path.moveTo(box.normalized().center());
        // Joining rather than adding the arc keeps centre and arc in one figure, so closing it
        // draws the second radius.
        appendConnected(path, arcPath(box, r.point(24), r.point(32), true));
        path.closeSubpath();
    } else {
        path = arcPath(box, r.point(24), r.point(32), true);
        if (r.type == EMR_CHORD)
            path.closeSubpath();
    }
    // A plain arc is only stroked, while chord and pie are closed areas and take the brush too.
    draw(path, r.type != EMR_ARC, true);
}

}  // namespace emfplay
