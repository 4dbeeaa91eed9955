// Path intersections without Qt's rectangle shortcut: the same area as
// QPainterPath::intersected wherever that works, and an answer where it
// crashes.

#include "pathclip.h"

#include <gtest/gtest.h>

#include <QPolygonF>

#include <cmath>
#include <functional>
#include <initializer_list>

namespace {

QPainterPath rectangle(const QRectF& box)
{
    QPainterPath path;
    path.addRect(box);
    return path;
}

// A move to the first point and lines through the others.
QPainterPath through(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.moveTo(*points.begin());
    for (auto point = points.begin() + 1; point != points.end(); ++point)
        path.lineTo(*point);
    return path;
}

// A five-pointed star drawn in one stroke: its middle is inside under the
// winding rule and outside under odd-even.
QPainterPath star(Qt::FillRule rule)
{
    QPolygonF points;
    for (int i = 0; i < 5; ++i) {
        const double angle = M_PI / 2 + i * 4 * M_PI / 5;
        points << QPointF(50 + 40 * std::cos(angle), 30 - 40 * std::sin(angle));
    }
    QPainterPath path;
    path.addPolygon(points);
    path.closeSubpath();
    path.setFillRule(rule);
    return path;
}

QPainterPath circleAndSquare()
{
    QPainterPath path;
    path.addEllipse(QRectF(10, 5, 70, 50));
    path.addRect(QRectF(60, 20, 50, 30));
    return path;
}

struct ClipCase {
    const char* name;
    std::function<QPainterPath()> subject;
    QRectF box;
};

void PrintTo(const ClipCase& c, std::ostream* out) { *out << c.name; }

class PathClip : public testing::TestWithParam<ClipCase> {};

// Sampled on a grid of points, the clipped path covers what Qt's own
// intersection covers, the rectangle on either side.
TEST_P(PathClip, coversWhatQtsIntersectionCovers)
{
    const QPainterPath subject = GetParam().subject();
    const QPainterPath box = rectangle(GetParam().box);
    const QPainterPath expected = subject.intersected(box);
    const QPainterPath clipped = pathclip::intersected(subject, box);
    const QPainterPath swapped = pathclip::intersected(box, subject);
    // Curves are flattened: points within a fraction of a pixel of an
    // edge may fall either way.
    const auto nearAnEdge = [&](QPointF p) {
        for (const QPointF step : {QPointF(0.3, 0), QPointF(-0.3, 0), QPointF(0, 0.3), QPointF(0, -0.3)}) {
            if (expected.contains(p + step) != expected.contains(p))
                return true;
        }
        return false;
    };
    int inside = 0;
    for (double y = -19.75; y < 80; y += 0.5) {
        for (double x = -19.75; x < 130; x += 0.5) {
            const QPointF p(x, y);
            if (nearAnEdge(p))
                continue;
            ASSERT_EQ(clipped.contains(p), expected.contains(p)) << x << "," << y;
            ASSERT_EQ(swapped.contains(p), expected.contains(p)) << x << "," << y;
            inside += expected.contains(p) ? 1 : 0;
        }
    }
    EXPECT_GT(inside, 100) << "a case that shows nothing would prove nothing";
}

const ClipCase ClipCases[] = {
    {"starWindingAcrossTheBox", [] { return star(Qt::WindingFill); }, {30, 0, 60, 40}},
    {"starOddEvenAcrossTheBox", [] { return star(Qt::OddEvenFill); }, {30, 0, 60, 40}},
    {"curvesAndAnOverlapAcrossTheBox", circleAndSquare, {0, 10, 90, 60}},
    {"rectangleOverRectangle", [] { return rectangle({-10, -10, 60, 50}); }, {20, 10, 100, 100}},
    {"boxInsideTheShape", circleAndSquare, {30, 20, 20, 15}},
    {"shapeInsideTheBox", [] { return star(Qt::WindingFill); }, {-15, -15, 140, 90}},
};

INSTANTIATE_TEST_SUITE_P(Metafile, PathClip, testing::ValuesIn(ClipCases),
                         [](const testing::TestParamInfo<ClipCase>& info) { return info.param.name; });

// A sliver thinner than 1e-20 of a pixel, reaching far past the box: what
// a damaged file's fill became, and what made Qt's shortcut read an empty
// path. It covers nothing, and nothing of it lands outside the box.
TEST(PathClip, sliverFarThinnerThanAPixelCoversNothing)
{
    const double left = 0x1.6e7efdfbf7effp-43, right = 0x1.6e7efdfc070e2p-43;
    const double top = 0x1.e397c38d25c7cp-56, bottom = 0x1.e396d1c1bce6ep+38;
    QPainterPath sliver = through({{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}});
    sliver.setFillRule(Qt::WindingFill);
    const QRectF box(-8, -8, 64, 48);
    for (const QPainterPath& clipped : {pathclip::intersected(sliver, rectangle(box)),
                                        pathclip::intersected(rectangle(box), sliver)}) {
        EXPECT_TRUE(clipped.isEmpty() || box.contains(clipped.boundingRect()));
        EXPECT_LT(clipped.boundingRect().width(), 1e-9);
    }
}

TEST(PathClip, onlyQtsRectangleFormIsTakenForARectangle)
{
    EXPECT_EQ(pathclip::asRectangle(rectangle({5, 6, 7, 8})), QRectF(5, 6, 7, 8));
    // Round the other way, from another corner.
    EXPECT_EQ(pathclip::asRectangle(through({{12, 6}, {5, 6}, {5, 14}, {12, 14}, {12, 6}})), QRectF(5, 6, 7, 8));
    EXPECT_FALSE(pathclip::asRectangle(star(Qt::WindingFill)));
    // Not back at the start; one corner off.
    EXPECT_FALSE(pathclip::asRectangle(through({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 1}})));
    EXPECT_FALSE(pathclip::asRectangle(through({{0, 0}, {10, 1}, {10, 10}, {0, 10}, {0, 0}})));
}

}  // namespace
