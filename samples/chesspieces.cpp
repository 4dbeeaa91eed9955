/*
 * Builds chess pieces as vector outlines and paints them into small images. Simple paths are
 * merged into a body for each kind, silhouette joins that body to the shared pedestal, and render
 * fills and strokes the result. Coordinates are units of a 48-unit box with y growing downwards,
 * and one unit is one pixel of the image. Nothing is kept between calls.
 */
#include "chesspieces.h"

#include <QPainter>
#include <QPolygonF>

namespace ChessPieces {

namespace {

QPainterPath rect(qreal x, qreal y, qreal w, qreal h)
{
    QPainterPath path;
    path.addRect(QRectF(x, y, w, h));
    return path;
}

QPainterPath ellipse(QRectF box)
{
    QPainterPath path;
    path.addEllipse(box);
    return path;
}

QPainterPath ball(QPointF centre, qreal radius)
{
    return ellipse(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius));
}

QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    // Adds the edge from the last point back to the first, so callers list each corner once.
    path.closeSubpath();
    return path;
}

// Overlapping parts merged into one outline: stroked as they are, the
// seams between them would show.
QPainterPath united(std::initializer_list<QPainterPath> parts)
{
    QPainterPath whole;
    for (const QPainterPath& part : parts)
        whole = whole.united(part);
    return whole;
}

// The base and foot every piece stands on.
QPainterPath pedestal()
{
    QPainterPath base;
    base.addRoundedRect(QRectF(9, 38, 30, 6), 2, 2);
    // The foot spans y = 34 to 39, one unit into the base that starts at 38. Bodies reach down to
    // y = 35, one unit into the foot, so the union in silhouette joins them without a seam.
    return united({base, rect(13, 34, 22, 5)});
}

QPainterPath kingShape()
{
    return united({polygon({{14, 35}, {34, 35}, {36, 22}, {12, 22}}), ellipse(QRectF(13, 13, 22, 16)),
                   rect(22, 2, 4, 13), rect(18, 5, 12, 4)});
}

QPainterPath queenShape()
{
    return united({polygon({{13, 35}, {35, 35}, {39, 13}, {31, 25}, {28, 9}, {24, 24}, {20, 9}, {17, 25}, {9, 13}}),
                   ball({9, 12}, 3), ball({20, 8}, 3), ball({28, 8}, 3), ball({39, 12}, 3)});
}

// Each part overlaps the next by one unit: merlons y = 5 to 11, top 10 to 17, shaft 16 to 35.
QPainterPath rookShape()
{
    // Three merlons with two gaps between them.
    return united({rect(15, 16, 18, 19), rect(12, 10, 24, 7), rect(12, 5, 6, 6), rect(21, 5, 6, 6),
                   rect(30, 5, 6, 6)});
}

QPainterPath bishopShape()
{
    // Lies wholly inside the head's ellipse and is cut after the union, so it stays a hole; cut
    // from one part earlier, an overlapping part could fill it again.
    const QPainterPath slit = polygon({{25, 13}, {27.5, 15}, {22, 22}, {19.5, 20}});
    return united({ellipse(QRectF(15, 9, 18, 22)), ball({24, 7}, 3),
                   polygon({{17, 35}, {31, 35}, {29, 27}, {19, 27}})})
        .subtracted(slit);
}

QPainterPath knightShape()
{
    return polygon({{14, 35}, {35, 35}, {35, 24}, {32, 14}, {27, 9}, {23, 4}, {21, 9}, {16, 12}, {10, 21},
                    {11, 25}, {15, 25}, {20, 22}, {22, 23}, {15, 31}});
}

QPainterPath pawnShape()
{
    return united({ball({24, 13}, 6), ellipse(QRectF(16, 19, 16, 5)), polygon({{19, 22}, {29, 22}, {33, 35}, {15, 35}})});
}

}  // namespace

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::King: return QStringLiteral("king");
    case Kind::Queen: return QStringLiteral("queen");
    case Kind::Rook: return QStringLiteral("rook");
    case Kind::Bishop: return QStringLiteral("bishop");
    case Kind::Knight: return QStringLiteral("knight");
    case Kind::Pawn: return QStringLiteral("pawn");
    }
    return QString();
}

QList<Kind> allKinds()
{
    return {Kind::King, Kind::Queen, Kind::Rook, Kind::Bishop, Kind::Knight, Kind::Pawn};
}

QPainterPath silhouette(Kind kind)
{
    QPainterPath body;
    switch (kind) {
    case Kind::King: body = kingShape(); break;
    case Kind::Queen: body = queenShape(); break;
    case Kind::Rook: body = rookShape(); break;
    case Kind::Bishop: body = bishopShape(); break;
    case Kind::Knight: body = knightShape(); break;
    case Kind::Pawn: body = pawnShape(); break;
    }
    // A value outside the enumeration leaves body empty and gives the bare pedestal.
    return united({pedestal(), body});
}

Colours whiteColours() { return {QColor(0xf7, 0xf3, 0xe8), QColor(0x1e, 0x1e, 0x1e)}; }
Colours blackColours() { return {QColor(0x2f, 0x2f, 0x33), QColor(0x0a, 0x0a, 0x0a)}; }

QImage render(Kind kind, const Colours& colours, QColor background)
{
    QImage image(Side, Side, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so this must precede any drawing.
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke reaches 0.8 beyond the outline on each side, so shapes need that margin: the
    // king's top at y = 2 is painted from 1.2.
    painter.setPen(QPen(colours.outline, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(colours.fill);
    painter.drawPath(silhouette(kind));
    painter.end();
    return image;
}

}  // namespace ChessPieces
