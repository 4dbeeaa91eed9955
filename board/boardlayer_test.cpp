// The layer's workers draw tiles while the window's thread goes on: what
// the layer shows once they are back is what a paint straight through
// shows, also when the board changed while they drew, and a paint before
// they are back shows the board as it is now.

#include "boardlayer.h"
#include "testing/boardtestmain.h"

#include <QPainter>

namespace {

// A board whose colour changes by generation: each of many small pieces
// takes the colour of the generation it was gathered in, so a tile drawn
// from an old gathering shows.
struct ChangingBoard {
    QColor colour = Qt::red;
    QImage piece(const QColor& of) const
    {
        QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
        image.fill(of);
        return image;
    }
    BoardDrawing gather(const QRect& area) const
    {
        BoardDrawing drawing;
        drawing.area = area;
        drawing.fill = QBrush(Qt::white);
        const Picture shown(piece(colour), 120, 120);
        for (int y = area.top() / 8 * 8; y <= area.bottom(); y += 8)
            for (int x = area.left() / 8 * 8; x <= area.right(); x += 8)
                drawing.pieces.push_back(BoardDrawing::Piece{shown, QRect(x, y, 8, 8), true, true});
        return drawing;
    }
    BoardLayer::Render render() const
    {
        return [this](QPainter& painter, const QRect& area) { gather(area).draw(painter); };
    }
};

QImage shown(BoardLayer& layer, const ChangingBoard& board, QSize size)
{
    QImage screen(size, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::black);
    QPainter painter(&screen);
    layer.paint(painter, QRect(QPoint(0, 0), size), board.render());
    return screen;
}

QImage straight(const ChangingBoard& board, QSize size)
{
    QImage screen(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&screen);
    board.render()(painter, QRect(QPoint(0, 0), size));
    return screen;
}

// Hands tiles out until every one is back, as the picture box does.
int settle(BoardLayer& layer, const ChangingBoard& board, QObject& context, QList<QRect>* backAreas = nullptr)
{
    int handedOut = 0;
    const auto gather = [&](const QRect& area) {
        ++handedOut;
        return board.gather(area);
    };
    const auto done = [backAreas](const QRect& area) {
        if (backAreas && !area.isEmpty())
            *backAreas << area;
    };
    QElapsedTimer clock;
    clock.start();
    while (layer.hasStale() && clock.elapsed() < 10000) {
        layer.refreshSome(8, gather, &context, done);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return handedOut;
}

// Hands out as many tiles as the workers take, none back yet.
QList<QRect> handOut(BoardLayer& layer, const ChangingBoard& board, QObject& context)
{
    QList<QRect> handed;
    layer.refreshSome(1000, [&](const QRect& area) {
        handed << area;
        return board.gather(area);
    }, &context, [](const QRect&) {});
    return handed;
}

}  // namespace

// A layer fitted to a board of one size, with the object its answers come
// through.
struct FittedLayer {
    FittedLayer(int workers, QSize layerSize) : size(layerSize), layer(workers) {}
    QSize size;
    ChangingBoard board;
    QObject context;
    BoardLayer layer;
};

class BoardLayerTest : public QObject {
    Q_OBJECT

private slots:
    void workersDrawWhatAPaintWould_data();
    void workersDrawWhatAPaintWould();
    void changedWhileDrawingIsDrawnAgain();
    void paintBeforeTheTilesAreBackShowsTheBoardNow();
};

void BoardLayerTest::workersDrawWhatAPaintWould_data()
{
    QTest::addColumn<int>("workers");
    QTest::newRow("one worker") << 1;
    QTest::newRow("four workers") << 4;
}

void BoardLayerTest::workersDrawWhatAPaintWould()
{
    QFETCH(int, workers);
    FittedLayer f(workers, QSize(700, 530));  // tiles of every shape, edges included
    QVERIFY(f.layer.fit(f.size, 1));
    QList<QRect> back;
    QVERIFY(settle(f.layer, f.board, f.context, &back) >= 9);
    QVERIFY(!f.layer.isDrawing());
    QRegion covered;
    for (const QRect& area : back)
        covered |= area;
    QCOMPARE(covered, QRegion(QRect(QPoint(0, 0), f.size)));
    QCOMPARE(shown(f.layer, f.board, f.size), straight(f.board, f.size));
}

void BoardLayerTest::changedWhileDrawingIsDrawnAgain()
{
    FittedLayer f(2, QSize(600, 600));
    QVERIFY(f.layer.fit(f.size, 1));
    // Tiles handed out red; the board turns blue before any is back, and
    // a small place in the first tile is marked stale.
    const QList<QRect> handedRed = handOut(f.layer, f.board, f.context);
    QVERIFY(f.layer.isDrawing());
    QVERIFY(handedRed.size() >= 2);
    QVERIFY(handedRed[0].contains(QPoint(10, 10)));
    f.board.colour = Qt::blue;
    f.layer.markStale(QRect(10, 10, 4, 4));
    settle(f.layer, f.board, f.context);
    // The first tile came back whole in blue, not red with a blue speck.
    const QImage after = shown(f.layer, f.board, f.size);
    QCOMPARE(after.pixelColor(handedRed[0].bottomRight() - QPoint(2, 2)), QColor(Qt::blue));
    QCOMPARE(after.pixelColor(10, 10), QColor(Qt::blue));
    // A tile not marked again keeps what it was gathered with.
    QCOMPARE(after.pixelColor(handedRed[1].center()), QColor(Qt::red));
}

void BoardLayerTest::paintBeforeTheTilesAreBackShowsTheBoardNow()
{
    FittedLayer f(1, QSize(600, 400));
    QVERIFY(f.layer.fit(f.size, 1));
    QVERIFY(!handOut(f.layer, f.board, f.context).isEmpty());
    QVERIFY(f.layer.isDrawing());
    // Painted at once: drawn here, with nothing of the black under it.
    QCOMPARE(shown(f.layer, f.board, f.size), straight(f.board, f.size));
    // What comes back afterwards changes nothing.
    settle(f.layer, f.board, f.context);
    QCOMPARE(shown(f.layer, f.board, f.size), straight(f.board, f.size));
}

BOARD_TEST_MAIN(BoardLayerTest)
#include "boardlayer_test.moc"
