// The grid answers every query as a pass over all rectangles would, however
// elements arrive, move, hide and go: also once so many have moved that
// the cells are dropped and filed again when next asked.

#include "elementgrid.h"
#include "testing/boardtestmain.h"

#include <vector>

namespace {

std::vector<int> everyIn(const std::vector<QRect>& rects, const QRect& area)
{
    std::vector<int> found;
    for (size_t i = 0; i < rects.size(); ++i) {
        if (!rects[i].isEmpty() && rects[i].intersects(area))
            found.push_back(int(i));
    }
    return found;
}

// A grid beside the rectangles it was given, to hold its answers against
// a pass over them.
struct MirroredGrid {
    ElementGrid grid;
    std::vector<QRect> rects;
    void place(int i, const QRect& rect)
    {
        grid.place(i, rect);
        if (size_t(i) >= rects.size())
            rects.resize(size_t(i) + 1);
        rects[size_t(i)] = rect.isEmpty() ? QRect() : rect;
    }
    // The first area answered otherwise than a pass, as text; empty if none.
    QString mismatch(const std::vector<QRect>& areas, const char* when) const
    {
        for (const QRect& area : areas) {
            if (grid.in(area) != everyIn(rects, area))
                return QStringLiteral("%1: area %2,%3 %4x%5").arg(QLatin1String(when)).arg(area.x()).arg(area.y())
                    .arg(area.width()).arg(area.height());
        }
        return QString();
    }
};

// A crowded board: count elements within side x side pixels, each first
// at the size of a picture not yet decoded, numbered so neighbours sit apart.
QRect firstPlace(int i, int side) { return QRect((i * 37) % side, (i * 53) % side, 57, 41); }

}  // namespace

class ElementGridTest : public QObject {
    Q_OBJECT

private slots:
    void answersAsAPassOverAll_data();
    void answersAsAPassOverAll();
    void refilesAfterManyMoves();
    void farApartAnswersAsAPassOverAll();
};

void ElementGridTest::answersAsAPassOverAll_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("moved");      // elements then given their picture's size, from the first
    QTest::addColumn<int>("hiddenEvery"); // every n-th then hidden (0: none)
    QTest::addColumn<int>("truncateTo");  // elements from here on then gone (-1: none)
    QTest::addColumn<bool>("askBetween"); // a query after each move, as paints in a drag do

    QTest::newRow("few moved") << 2000 << 100 << 0 << -1 << false;
    QTest::newRow("all moved") << 4000 << 4000 << 0 << -1 << false;
    QTest::newRow("all moved, some hidden") << 4000 << 4000 << 7 << -1 << false;
    QTest::newRow("all moved, then truncated") << 4000 << 4000 << 0 << 1500 << false;
    QTest::newRow("truncated unfiled, some hidden") << 4000 << 4000 << 3 << 10 << false;
    QTest::newRow("asked between moves") << 600 << 600 << 5 << -1 << true;
    QTest::newRow("one element") << 1 << 1 << 0 << -1 << false;
}

void ElementGridTest::answersAsAPassOverAll()
{
    QFETCH(int, count);
    QFETCH(int, moved);
    QFETCH(int, hiddenEvery);
    QFETCH(int, truncateTo);
    QFETCH(bool, askBetween);
    const int side = 480;
    const std::vector<QRect> areas = {QRect(0, 0, side, side), QRect(100, 100, 1, 1), QRect(60, 200, 70, 9),
                                      QRect(-50, -50, 60, 60), QRect(400, 0, 200, 600), QRect(2000, 2000, 5, 5)};
    MirroredGrid mirror;
    ElementGrid& grid = mirror.grid;
    std::vector<QRect>& rects = mirror.rects;
    const auto place = [&](int i, const QRect& rect) { mirror.place(i, rect); };
    const auto check = [&](const char* when) {
        const QString wrong = mirror.mismatch(areas, when);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    };
    for (int i = 0; i < count; ++i)
        place(i, firstPlace(i, side));
    check("placed");
    for (int i = 0; i < moved; ++i) {
        const QRect first = firstPlace(i, side);
        place(i, QRect(first.topLeft(), QSize(32, 32)));
        if (askBetween && i % 50 == 0)
            check("moving");
    }
    check("moved");
    for (int i = 0; hiddenEvery > 0 && i < count; i += hiddenEvery)
        place(i, QRect());
    check("hidden");
    if (truncateTo >= 0) {
        grid.truncate(truncateTo);
        rects.resize(size_t(std::min<int>(truncateTo, int(rects.size()))));
        QCOMPARE(grid.size(), int(rects.size()));
        check("truncated");
    }
    // Placed again after everything: the cells hold what the rectangles say.
    for (int i = 0; i < int(rects.size()); i += 2)
        place(i, QRect(side - 10 - i % 300, i % 200, 20, 20));
    check("placed again");
}

void ElementGridTest::refilesAfterManyMoves()
{
    const int count = 32767;
    ElementGrid grid;
    for (int i = 0; i < count; ++i)
        grid.place(i, firstPlace(i, 480));
    QVERIFY(grid.isFiled());
    // A few moves go through the cells as they come.
    for (int i = 0; i < int(ElementGrid::MinMovesBeforeRefiling); ++i)
        grid.place(i, QRect(firstPlace(i, 480).topLeft(), QSize(32, 32)));
    QVERIFY(grid.isFiled());
    // The whole board given its pictures: filed again once, when asked.
    for (int i = 0; i < count; ++i)
        grid.place(i, QRect(firstPlace(i, 480).topLeft(), QSize(32, 32)));
    QVERIFY(!grid.isFiled());
    const std::vector<int> atCorner = grid.in(QRect(0, 0, 1, 1));
    QVERIFY(grid.isFiled());
    QVERIFY(!atCorner.empty());
    for (int i : atCorner)
        QCOMPARE(QPoint((i * 37) % 480, (i * 53) % 480), QPoint(0, 0));
}

// Elements reaching ever further out, to the far ends of the coordinates
// a board can hold, moving between near and far: the cells grow under them
// or keep the farthest apart, and every answer stays what a pass gives.
void ElementGridTest::farApartAnswersAsAPassOverAll()
{
    const int far = 16777215 - 64;
    MirroredGrid mirror;
    const auto place = [&](int i, const QRect& rect) { mirror.place(i, rect); };
    const std::vector<QRect> areas = {QRect(0, 0, 480, 480),        QRect(-far, -far, 100, 100),
                                      QRect(far - 10, 0, 80, 80),    QRect(-70000, -70000, 140000, 140000),
                                      QRect(-far, 0, 2 * far, 1),    QRect(1000, -3000, 64, 64)};
    const auto check = [&](const char* when) {
        const QString wrong = mirror.mismatch(areas, when);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    };
    // Outwards in a spiral: the block grows again and again.
    for (int i = 0; i < 400; ++i) {
        const int reach = 40 * i;
        place(i, QRect(i % 2 ? reach : -reach, i % 3 ? -reach : reach, 32, 32));
    }
    check("spiral");
    // Past what the block may cover: kept apart.
    place(400, QRect(-far, -far, 32, 32));
    place(401, QRect(far, 0, 32, 32));
    place(402, QRect(0, far, 32, 32));
    check("far");
    // Near to far, far to near, far to far.
    place(3, QRect(far - 5, 7, 20, 20));
    place(400, QRect(10, 10, 32, 32));
    place(401, QRect(-far, 40, 32, 32));
    check("moved");
    place(402, QRect());
    mirror.grid.truncate(401);
    mirror.rects.resize(401);
    check("truncated");
}

BOARD_TEST_MAIN(ElementGridTest)
#include "elementgrid_test.moc"
