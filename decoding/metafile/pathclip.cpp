#include "pathclip.h"

#include <QPolygonF>

namespace pathclip {

namespace {

// One step of Sutherland–Hodgman: the part of polygon on the inner side of
// one edge of the box. Clipping each closed polygon of a path against a
// convex box keeps the winding number of every point inside the box, so
// either fill rule gives the same area afterwards.
template <typename Inside, typename Cross>
QPolygonF keep(const QPolygonF& polygon, Inside inside, Cross cross)
{
    QPolygonF kept;
    if (polygon.isEmpty())
        return kept;
    QPointF previous = polygon.last();
    bool previousIn = inside(previous);
    for (const QPointF& point : polygon) {
        const bool in = inside(point);
        if (in != previousIn)
            kept << cross(previous, point);
        if (in)
            kept << point;
        previous = point;
        previousIn = in;
    }
    return kept;
}

// Where the segment a–b crosses x = at (or y = at, with the axes swapped).
QPointF crossX(QPointF a, QPointF b, double at)
{
    const double t = (at - a.x()) / (b.x() - a.x());
    return {at, a.y() + t * (b.y() - a.y())};
}

QPointF crossY(QPointF a, QPointF b, double at)
{
    const double t = (at - a.y()) / (b.y() - a.y());
    return {a.x() + t * (b.x() - a.x()), at};
}

}  // namespace

std::optional<QRectF> asRectangle(const QPainterPath& path)
{
    if (path.elementCount() != 5 || !path.elementAt(0).isMoveTo())
        return std::nullopt;
    for (int i = 1; i < 5; ++i) {
        if (!path.elementAt(i).isLineTo())
            return std::nullopt;
    }
    const QPointF first = path.elementAt(0), second = path.elementAt(1), third = path.elementAt(2),
                  fourth = path.elementAt(3), last = path.elementAt(4);
    const bool upright = second.x() == first.x() && second.y() == third.y() && fourth.x() == third.x()
                         && fourth.y() == first.y();
    const bool across = second.x() == third.x() && second.y() == first.y() && fourth.x() == first.x()
                        && fourth.y() == third.y();
    if (!(upright || across) || last != first)
        return std::nullopt;
    return QRectF(first, third).normalized();
}

QPainterPath clippedTo(const QPainterPath& path, const QRectF& box)
{
    if (box.contains(path.boundingRect()))
        return path;
    QPainterPath clipped;
    clipped.setFillRule(path.fillRule());
    const double left = box.left(), right = box.right(), top = box.top(), bottom = box.bottom();
    for (const QPolygonF& polygon : path.toSubpathPolygons()) {
        QPolygonF part = keep(
            polygon, [&](QPointF p) { return p.x() >= left; }, [&](QPointF a, QPointF b) { return crossX(a, b, left); });
        part = keep(
            part, [&](QPointF p) { return p.x() <= right; }, [&](QPointF a, QPointF b) { return crossX(a, b, right); });
        part = keep(
            part, [&](QPointF p) { return p.y() >= top; }, [&](QPointF a, QPointF b) { return crossY(a, b, top); });
        part = keep(
            part, [&](QPointF p) { return p.y() <= bottom; },
            [&](QPointF a, QPointF b) { return crossY(a, b, bottom); });
        if (part.size() >= 3) {
            clipped.addPolygon(part);
            clipped.closeSubpath();
        }
    }
    return clipped;
}

QPainterPath intersected(const QPainterPath& a, const QPainterPath& b)
{
    if (a.isEmpty() || b.isEmpty())
        return QPainterPath();
    if (const auto box = asRectangle(b))
        return clippedTo(a, *box);
    if (const auto box = asRectangle(a))
        return clippedTo(b, *box);
    return a.intersected(b);
}

}  // namespace pathclip
