// EMF+ shapes: rectangles, ellipses, pies and arcs, polygons, lines,
// cardinal curves, Béziers, paths and regions, filled with a brush or
// stroked with a pen, on the image through the world and page transforms.

#include "emfplusplayer.h"
#include "pathclip.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace emfplus {

namespace {

// Beyond this no shape is visible and the raster engine is spared
// coordinates it cannot hold.
constexpr double CoordinateLimit = 1e6;
// A dashed line of more dashes than this is drawn solid: they could not be
// told apart and would take long to make.
constexpr double MaxDashes = 100000;

bool reasonable(const QRectF& box)
{
    return std::isfinite(box.left()) && std::isfinite(box.top()) && std::isfinite(box.right())
        && std::isfinite(box.bottom());
}

// GDI+ angles are those of rays from the centre; Qt's run along the
// ellipse as if it were a circle.
double alongEllipse(double degrees, const QRectF& box)
{
    const double radians = qDegreesToRadians(degrees);
    // Stretching both legs of the ray by the box turns its angle into Qt's: in a box 80 by 40, 45
    // degrees become atan2(80, 40), about 63.4. The result lies between -180 and 180, so the
    // caller must undo the wrap.
    return qRadiansToDegrees(std::atan2(box.width() * std::sin(radians), box.height() * std::cos(radians)));
}

QBrush mapped(const QBrush& brush, const QTransform& toImage)
{
    QBrush result = brush;
    // Paths reach the painter already in image pixels and the painter has no transform, so
    // gradients and patterns must carry the mapping themselves. A solid colour looks the same
    // under any transform.
    if (brush.style() != Qt::SolidPattern && brush.style() != Qt::NoBrush)
        result.setTransform(brush.transform() * toImage);
    return result;
}

}  // namespace

void PlusPlayer::prepare(bool fill)
{
    // Goes first because Qt reads a clip path through the current transform, and state_.clip is
    // applied in image pixels.
    painter_.resetTransform();
    if (state_.clip)
        painter_.setClipPath(*state_.clip);
    else
        painter_.setClipping(false);
    painter_.setRenderHint(QPainter::Antialiasing, state_.antialias);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Only fills may overwrite what is below; strokes pass false and blend.
    painter_.setCompositionMode(fill && state_.sourceCopy ? QPainter::CompositionMode_Source
                                                           : QPainter::CompositionMode_SourceOver);
    painter_.setPen(Qt::NoPen);
}

void PlusPlayer::fill(const QPainterPath& world, const Brush& brush)
{
    const QTransform map = toImage();
    QPainterPath area = map.map(world);
    area.setFillRule(world.fillRule());
    const QRectF bounds = area.boundingRect();
    if (!reasonable(bounds) || area.isEmpty())
        return;
    // Takes the largest reach from the origin on any side: a box from -2000000 to 10 gives
    // 2000000, which is past the limit, so the area is cut before the painter sees it.
    if (std::max({-bounds.left(), -bounds.top(), bounds.right(), bounds.bottom()}) > CoordinateLimit)
        area = pathclip::intersected(area, everything());
    // The boundary is in world units like the shape, so it goes through the same map; outside it
    // the brush paints nothing.
    if (brush.boundary)
        area = pathclip::intersected(area, map.map(*brush.boundary));
    prepare(true);
    painter_.fillPath(area, mapped(brush.brush, map));
}

// Widens the line after mapping it, so the width is in image pixels and the same in all directions
// even under an uneven scale: with a world scaled by 2 and 1, a pen 4 world units wide becomes 4 ×
// √2, about 5.7 pixels. The outline is then filled like an area.
void PlusPlayer::stroke(const QPainterPath& world, const Pen& pen)
{
    const QTransform map = toImage();
    QPainterPath line = map.map(world);
    const QRectF bounds = line.boundingRect();
    if (!reasonable(bounds) || line.isEmpty())
        return;
    // Unlike an area, a line reaching past the limit is not cut but left out whole.
    if (std::max({-bounds.left(), -bounds.top(), bounds.right(), bounds.bottom()}) > CoordinateLimit)
        return;
    // The pen scales with the world; it is never thinner than a pixel of
    // the reference device.
    const double width = std::max(pen.width * worldPerUnit(pen.unit) * std::sqrt(std::abs(map.determinant())),
                                  deviceScale_);
    if (!std::isfinite(width) || width > CoordinateLimit)
        return;
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(pen.cap);
    stroker.setJoinStyle(pen.join);
    stroker.setMiterLimit(pen.miterLimit);
    std::vector<double> dashes;
    switch (pen.style) {
    case Qt::DashLine: dashes = {3, 1}; break;
    case Qt::DotLine: dashes = {1, 1}; break;
    case Qt::DashDotLine: dashes = {3, 1, 1, 1}; break;
    case Qt::DashDotDotLine: dashes = {3, 1, 1, 1, 1, 1}; break;
    case Qt::CustomDashLine: dashes = pen.dashes; break;
    default: break;
    }
    // One repeat of the pattern in pixels: {3, 1} with a pen 4 wide gives 16. An empty or all-zero
    // pattern leaves 0, which the test below keeps out of the division.
    double period = 0;
    for (const double d : dashes)
        period += d * width;
    if (!dashes.empty() && period > 0 && line.length() / period < MaxDashes) {
        stroker.setDashPattern(QList<qreal>(dashes.begin(), dashes.end()));
        stroker.setDashOffset(pen.dashOffset);
    }
    prepare(false);
    QPainterPath outline = stroker.createStroke(line);
    // Where a line crosses itself its outline overlaps, and the odd-even rule would leave a hole
    // there.
    outline.setFillRule(Qt::WindingFill);
    painter_.fillPath(outline, mapped(pen.fill.brush, map));
}

QPainterPath PlusPlayer::arc(const QRectF& box, double start, double sweep, bool pie) const
{
    QPainterPath path;
    const QRectF oval = box.normalized();
    if (!(oval.width() > 0 && oval.height() > 0) || !std::isfinite(start) || !std::isfinite(sweep))
        return path;
    sweep = std::clamp(sweep, -360.0, 360.0);
    const double from = alongEllipse(start, oval);
    // The two ends may straddle the wrap at 180: in a circle, a start of 90 and a sweep of 180
    // give -90 - 90 = -180, and adding 360 restores 180. A full turn ends where it began and would
    // give 0, so it takes the sweep itself.
    double span = alongEllipse(start + sweep, oval) - from;
    if (std::abs(sweep) >= 360)
        span = sweep;
    else if (sweep > 0 && span <= 0)
        span += 360;
    else if (sweep < 0 && span >= 0)
        span -= 360;
    if (sweep == 0)
        span = 0;
    // Qt counts angles counter-clockwise, GDI+ clockwise (y down).
    if (pie) {
        path.moveTo(oval.center());
        path.arcTo(oval, -from, -span);
        path.closeSubpath();
    } else {
        path.arcMoveTo(oval, -from);
        path.arcTo(oval, -from, -span);
    }
    return path;
}

QPainterPath PlusPlayer::cardinal(const std::vector<QPointF>& p, double tension, bool closed, std::size_t first,
                                  std::size_t segments) const
{
    QPainterPath path;
    const std::size_t n = p.size();
    if (n < 2)
        return path;
    // Each point's tangent, scaled as GDI+ scales the tension.
    const double k = std::clamp(tension, 0.0, 10.0) * 0.3;
    // For (10, 40), (50, 10), (90, 40) and a tension of 0.5, k is 0.15 and the middle tangent is
    // (80, 0) × 0.15 = (12, 0). The ends of an open curve have one neighbour only and use the step
    // to that.
    const auto tangent = [&](std::size_t i) -> QPointF {
        if (closed)
            return (p[(i + 1) % n] - p[(i + n - 1) % n]) * k;
        if (i == 0)
            return (p[1] - p[0]) * k;
        if (i == n - 1)
            return (p[n - 1] - p[n - 2]) * k;
        return (p[i + 1] - p[i - 1]) * k;
    };
    path.moveTo(p[first % n]);
    for (std::size_t s = 0; s < segments; ++s) {
        // The modulo joins the last point to the first in a closed curve. In an open one the
        // caller has to keep first + segments below n.
        const std::size_t i = (first + s) % n, j = (first + s + 1) % n;
        path.cubicTo(p[i] + tangent(i), p[j] - tangent(j), p[j]);
    }
    if (closed)
        path.closeSubpath();
    return path;
}

void PlusPlayer::curve(const Record& r)
{
    Reader in(r.data);
    const bool compressed = r.flags & FlagCompressed, relative = r.flags & FlagRelative;
    if (r.type == FillClosedCurve) {
        // Reads follow the record's layout and only advance, so their order must stay; whether
        // they all succeeded is asked once, after the points.
        const auto brush = brushOf(r, in.u32());
        const double tension = in.f32();
        const std::vector<QPointF> points = readPoints(in, in.u32(), compressed, relative);
        if (!brush || !in.ok() || points.size() < 3)
            return;
        QPainterPath area = cardinal(points, tension, true, 0, points.size());
        area.setFillRule(r.flags & FlagSecond ? Qt::WindingFill : Qt::OddEvenFill);
        fill(area, *brush);
        return;
    }
    const Pen* pen = find<Pen>(r.flags & ObjectIdMask);
    const double tension = in.f32();
    if (r.type == DrawClosedCurve) {
        const std::vector<QPointF> points = readPoints(in, in.u32(), compressed, relative);
        if (pen && in.ok() && points.size() >= 3)
            stroke(cardinal(points, tension, true, 0, points.size()), *pen);
        return;
    }
    const uint32_t offset = in.u32(), segments = in.u32();
    const std::vector<QPointF> points = readPoints(in, in.u32(), compressed, false);
    // The offset is tested before it is subtracted, since the unsigned difference would wrap. With
    // 4 points and an offset of 1, at most 2 segments remain.
    if (!pen || !in.ok() || points.size() < 2 || offset >= points.size() || segments == 0
        || segments > points.size() - 1 - offset)
        return;
    stroke(cardinal(points, tension, false, offset, segments), *pen);
}

void PlusPlayer::draw(const Record& r)
{
    switch (r.type) {
    case Clear: case FillRects: case DrawRects: case FillPolygon: case DrawLines: case FillEllipse:
    case DrawEllipse: case FillPie: case DrawPie: case DrawArc: case FillRegion: case FillPath: case DrawPath:
    case FillClosedCurve: case DrawClosedCurve: case DrawCurve: case DrawBeziers:
        // Counted before the data is read, so a damaged record counts as well.
        ++drawingRecords_;
        break;
    default: return;  // not drawing, or not drawn here
    }
    if (r.type == FillClosedCurve || r.type == DrawClosedCurve || r.type == DrawCurve) {
        curve(r);
        return;
    }
    if (r.type == Clear) {
        Reader in(r.data);
        const QColor color = in.argb();
        if (!in.ok())
            return;
        prepare(true);
        // Replaces the pixels, alpha included, so clearing with a transparent colour erases; the
        // clip set by prepare still holds.
        painter_.setCompositionMode(QPainter::CompositionMode_Source);
        painter_.fillRect(target_.rect(), color);
        return;
    }
    shapes(r);
}

void PlusPlayer::shapes(const Record& r)
{
    Reader in(r.data);
    const bool compressed = r.flags & FlagCompressed, relative = r.flags & FlagRelative;
    const uint32_t id = r.flags & ObjectIdMask;
    // The id names a pen only in some records; in FillPath or FillRegion it is another kind of
    // object, so the cases shared by filling and drawing check the type before they stroke.
    const Pen* pen = find<Pen>(id);
    switch (r.type) {
    case FillRects: case DrawRects: {
        const auto brush = r.type == FillRects ? brushOf(r, in.u32()) : std::nullopt;
        const uint32_t count = in.u32();
        if (!in.holds(count, compressed ? 8 : 16))
            return;
        QPainterPath boxes;
        for (uint32_t i = 0; i < count; ++i)
            boxes.addRect(in.rect(compressed).normalized());
        // Overlapping rectangles must stay filled; the odd-even rule would punch out the part they
        // share.
        boxes.setFillRule(Qt::WindingFill);
        if (!in.ok())
            return;
        if (brush)
            fill(boxes, *brush);
        else if (pen && r.type == DrawRects)
            stroke(boxes, *pen);
        return;
    }
    case FillPolygon: {
        const auto brush = brushOf(r, in.u32());
        const std::vector<QPointF> points = readPoints(in, in.u32(), compressed, relative);
        if (!brush || !in.ok() || points.size() < 3)
            return;
        QPainterPath area;
        area.addPolygon(QPolygonF(QList<QPointF>(points.begin(), points.end())));
        area.closeSubpath();
        fill(area, *brush);
        return;
    }
    case DrawLines: case DrawBeziers: {
        const std::vector<QPointF> points = readPoints(in, in.u32(), compressed, relative);
        if (!pen || !in.ok() || points.size() < 2)
            return;
        QPainterPath line(points[0]);
        if (r.type == DrawBeziers) {
            // Each curve takes three points after the last one's end; leftovers are dropped, so of
            // 6 points the first 4 make one curve.
            for (std::size_t i = 1; i + 2 < points.size(); i += 3)
                line.cubicTo(points[i], points[i + 1], points[i + 2]);
        } else {
            for (std::size_t i = 1; i < points.size(); ++i)
                line.lineTo(points[i]);
            // The same bit that selects the winding rule in FillClosedCurve asks for a closed line
            // here.
            if (r.flags & FlagSecond)
                line.closeSubpath();
        }
        stroke(line, *pen);
        return;
    }
    case FillEllipse: case DrawEllipse: {
        const auto brush = r.type == FillEllipse ? brushOf(r, in.u32()) : std::nullopt;
        const QRectF box = in.rect(compressed);
        if (!in.ok())
            return;
        QPainterPath oval;
        oval.addEllipse(box.normalized());
        if (brush)
            fill(oval, *brush);
        else if (pen && r.type == DrawEllipse)
            stroke(oval, *pen);
        return;
    }
    case FillPie: case DrawPie: case DrawArc: {
        const auto brush = r.type == FillPie ? brushOf(r, in.u32()) : std::nullopt;
        const double start = in.f32(), sweep = in.f32();
        const QRectF box = in.rect(compressed);
        if (!in.ok())
            return;
        const QPainterPath shape = arc(box, start, sweep, r.type != DrawArc);
        if (brush)
            fill(shape, *brush);
        else if (pen && r.type != FillPie)
            stroke(shape, *pen);
        return;
    }
    case FillRegion: {
        const auto brush = brushOf(r, in.u32());
        const Region* region = find<Region>(id);
        if (!brush || !region)
            return;
        // everything() is in image pixels while fill expects world units, so it is mapped back
        // here and fill's own mapping cancels that.
        fill(region->infinite ? toImage().inverted().map(everything()) : region->path, *brush);
        return;
    }
    case FillPath: {
        const auto brush = brushOf(r, in.u32());
        if (const QPainterPath* path = find<QPainterPath>(id); brush && path)
            fill(*path, *brush);
        return;
    }
    case DrawPath: {
        // Here the flags name the path and the pen's id comes from the data, unlike the other
        // stroking records, whose flags name the pen.
        const Pen* penById = find<Pen>(in.u32());
        if (const QPainterPath* path = find<QPainterPath>(id); penById && path)
            stroke(*path, *penById);
        return;
    }
    default: return;
    }
}

}  // namespace emfplus
