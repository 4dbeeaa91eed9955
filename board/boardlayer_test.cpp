// The layer's workers draw tiles while the window's thread goes on: what
// the layer shows once they are back is what a paint straight through
// shows, also when the board changed while they drew, and a paint before
// they are back shows the board as it is now.

#include "boardlayer.h"
#include "testing/boardtestmain.h"
#include "testing/testpictures.h"

#include <QPainter>
#include <QRandomGenerator>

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

template <typename Board>
QImage shown(BoardLayer& layer, const Board& board, QSize size)
{
    QImage screen(size, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::black);
    QPainter painter(&screen);
    layer.paint(painter, QRect(QPoint(0, 0), size), board.render());
    return screen;
}

template <typename Board>
QImage straight(const Board& board, QSize size)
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

// A board whose pieces come one after the other, each on top of those
// before it: half-transparent squares, which show it when one is blended
// twice, and discs on transparent corners.
struct StackedBoard {
    std::vector<BoardDrawing::Piece> pieces;
    std::size_t shown = 0;

    explicit StackedBoard(quint32 seed, QSize size, int count)
    {
        QRandomGenerator random(seed);
        for (int i = 0; i < count; ++i) {
            const int side = 6 + int(random.bounded(50));
            QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
            const QColor colour = QColor::fromHsv(int(random.bounded(360)), 220, 230, 90 + int(random.bounded(120)));
            if (i % 3 == 0) {
                image.fill(Qt::transparent);
                QPainter painter(&image);
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(colour.red(), colour.green(), colour.blue()));
                painter.drawEllipse(QRect(0, 0, side, side));
            } else {
                image.fill(colour);
            }
            const QRect rect(int(random.bounded(size.width() + side)) - side, int(random.bounded(size.height() + side)) - side,
                             side, side);
            pieces.push_back(BoardDrawing::Piece{Picture(image, float(side * 15), float(side * 15)), rect, false, true});
        }
    }
    BoardDrawing gather(const QRect& area) const
    {
        BoardDrawing drawing;
        drawing.area = area;
        drawing.fill = QBrush(Qt::white);
        for (std::size_t i = 0; i < shown; ++i)
            if (pieces[i].rect.intersects(area))
                drawing.pieces.push_back(pieces[i]);
        return drawing;
    }
    BoardLayer::Render render() const
    {
        return [this](QPainter& painter, const QRect& area) { gather(area).draw(painter); };
    }
};

// Hands out stale tiles and pieces put on top until all are back.
void settleAll(BoardLayer& layer, const StackedBoard& board, QObject& context)
{
    const auto gather = [&board](const QRect& area) { return board.gather(area); };
    const auto done = [](const QRect&) {};
    QElapsedTimer clock;
    clock.start();
    while ((layer.hasOnTop() || layer.hasStale()) && clock.elapsed() < 10000) {
        layer.refreshOnTop(&context, done);
        layer.refreshSome(8, gather, &context, done);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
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
    void piecesPutOnTopEndAsTheBoardDrawnWhole_data();
    void piecesPutOnTopEndAsTheBoardDrawnWhole();
    void piecesPutOnTopAroundAPlaceDrawnAgainWaitForIt();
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

void BoardLayerTest::piecesPutOnTopEndAsTheBoardDrawnWhole_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("workers");
    QTest::addColumn<int>("staleEvery");  // steps between moves of a piece shown; 0: none
    QTest::newRow("pieces alone, one worker") << 1u << 1 << 0;
    QTest::newRow("pieces alone, four workers") << 2u << 4 << 0;
    QTest::newRow("pieces moved between") << 3u << 2 << 7;
    QTest::newRow("pieces often moved") << 4u << 4 << 2;
}

// Pieces put on top while workers draw tiles, pieces shown move and the
// layer is painted, in an order the seed sets: once all is back, the layer
// shows what drawing the board whole shows, no piece missing, none blended
// twice, none above one that came after it, none where it was.
void BoardLayerTest::piecesPutOnTopEndAsTheBoardDrawnWhole()
{
    QFETCH(quint32, seed);
    QFETCH(int, workers);
    QFETCH(int, staleEvery);
    const QSize size(600, 500);
    StackedBoard board(seed, size, 600);
    QObject context;
    BoardLayer layer(workers);
    QVERIFY(layer.fit(size, 1));
    const auto gather = [&board](const QRect& area) { return board.gather(area); };
    const auto done = [](const QRect&) {};
    QRandomGenerator random(seed * 7919u);
    int onTopHandedOut = 0;
    for (std::size_t step = 0; board.shown < board.pieces.size(); ++step) {
        switch (random.bounded(6)) {
        case 0:
        case 1:
            layer.putOnTop(board.pieces[board.shown++], false);
            break;
        case 2:
            onTopHandedOut += layer.hasOnTop() ? 1 : 0;
            layer.refreshOnTop(&context, done);
            break;
        case 3:
            layer.refreshSome(8, gather, &context, done);
            break;
        case 4:
            QCoreApplication::processEvents();
            break;
        default:
            (void)shown(layer, board, size);
            break;
        }
        // A piece shown moves, as a drag moves it: where it was and where
        // it is are drawn again.
        if (staleEvery > 0 && step % std::size_t(staleEvery) == 0 && board.shown > 0) {
            QRect& moved = board.pieces[random.bounded(quint32(board.shown))].rect;
            layer.markStale(moved);
            moved.moveTo(int(random.bounded(size.width())) - 20, int(random.bounded(size.height())) - 20);
            layer.markStale(moved);
        }
    }
    settleAll(layer, board, context);
    QVERIFY(!layer.hasOnTop() && !layer.hasStale());
    QVERIFY(onTopHandedOut > 0);
    // A half-transparent piece blended twice is far off.
    const int difference = TestPictures::largestChannelDifference(shown(layer, board, size), straight(board, size));
    QVERIFY2(difference == 0, qPrintable(QStringLiteral("off by %1").arg(difference)));
}

// Two pieces put on top of one tile on either side of a place a piece was
// moved from: what goes over the kept pixels must not take that place back
// to before the move, also when a paint drew it meanwhile.
void BoardLayerTest::piecesPutOnTopAroundAPlaceDrawnAgainWaitForIt()
{
    const QSize size(300, 300);
    StackedBoard board(1, size, 0);
    QImage red(20, 20, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    const Picture redPicture(red, 300, 300);
    board.pieces = {BoardDrawing::Piece{redPicture, QRect(100, 100, 20, 20), true, true},
                    BoardDrawing::Piece{redPicture, QRect(10, 10, 20, 20), true, true},
                    BoardDrawing::Piece{redPicture, QRect(200, 200, 20, 20), true, true}};
    board.shown = 1;
    QObject context;
    BoardLayer layer(2);
    QVERIFY(layer.fit(size, 1));
    settleAll(layer, board, context);
    // The first piece leaves its place; the two others come on top around it.
    layer.markStale(board.pieces[0].rect);
    board.pieces[0].rect.moveTo(260, 20);
    layer.markStale(board.pieces[0].rect);
    layer.putOnTop(board.pieces[1], false);
    layer.putOnTop(board.pieces[2], false);
    board.shown = 3;
    layer.refreshOnTop(&context, [](const QRect&) {});
    (void)shown(layer, board, size);  // draws the stale places here
    settleAll(layer, board, context);
    const QImage after = shown(layer, board, size);
    QCOMPARE(after.pixelColor(110, 110), QColor(Qt::white));
    QCOMPARE(after.pixelColor(270, 30), QColor(Qt::red));
    QCOMPARE(after.pixelColor(15, 15), QColor(Qt::red));
    QCOMPARE(after.pixelColor(215, 215), QColor(Qt::red));
}

BOARD_TEST_MAIN(BoardLayerTest)
#include "boardlayer_test.moc"
