// The board view: zoom by keys, wheel and fit; drags, hit tests and
// painting at a zoom; the view following a drag; pictures past the board's
// edges brought into sight.

#include "boardview.h"
#include "emfwriter.h"
#include "testing/boardfixture.h"
#include "testing/boardtestmain.h"

#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace {

// A shown window with a white 200 x 200 board and one red 20 x 20 picture
// at its top-left corner.
struct ZoomBoard {
    // A failed QVERIFY here would only leave the constructor and let the test go on with a window
    // that gets no input, so a window that can't be activated ends the whole run instead.
    ZoomBoard()
    {
        if (!f.showActive())
            qFatal("window not exposed and active");
        f.boardWith(1);
    }
    frmChessBoard& w() { return *f.window; }
    BoardView& view() { return *f.window->boardView(); }
    QWidget& viewport() { return *view().viewport(); }
    PictureBox& box() { return *f.window->Picture1; }
    // A point of the board (its pixels at actual size) in the window.
    QPoint inWindow(QPointF boardPoint)
    {
        // toPoint rounds to the nearest pixel: the board point 5.25 at zoom 2 is 10.5 and becomes
        // widget pixel 11, which still lies in board pixel 5.
        const QPoint shown = (boardPoint * box().zoom()).toPoint();
        return box().mapTo(f.window.get(), shown);
    }
    // A real left-button drag through the window, from and to window pixels.
    void drag(QPoint from, QPoint to)
    {
        // The events go to the native window, not to a chosen widget, so Qt itself finds the
        // widget under the pointer. Both points must therefore be in sight: a box pixel that is
        // scrolled away can't be pressed.
        QWindow* handle = f.window->windowHandle();
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        QTest::mouseMove(handle, to);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
    }
    // setZoom keeps the view's centre in place, so at zoom 2 a view of 200 pixels ends up scrolled
    // by about 100 and the box's first pixels are out of sight. Tests that press near the board's
    // corner call this first.
    void scrollToCorner()
    {
        view().horizontalScrollBar()->setValue(0);
        view().verticalScrollBar()->setValue(0);
    }
    BoardFixture f;
};

}  // namespace

// Qt Test runs each private slot as a test, and one with a _data partner once for each row. Every
// run builds its own window, so no zoom, scroll position or record carries over from one to the
// next.
class BoardViewTest : public QObject {
    Q_OBJECT

private slots:
    void zoomKeysChangeTheShownSize_data();
    void zoomKeysChangeTheShownSize();
    void fitShowsAWholeBoardLargerThanTheScreen();
    void newBackgroundStartsAtActualSizeFitted();
    void ctrlWheelZoomsAboutThePointer_data();
    void ctrlWheelZoomsAboutThePointer();
    void dragAtAZoomStoresWholeBoardPixels_data();
    void dragAtAZoomStoresWholeBoardPixels();
    void hitTestsFollowTheZoom_data();
    void hitTestsFollowTheZoom();
    void paintAtAZoomShowsTheBoardScaled_data();
    void paintAtAZoomShowsTheBoardScaled();
    void pictureOfTheBoardStaysAtActualSize();
    void dragNearTheEdgeScrollsAndThePieceFollows();
    void showAreaReachesAPicturePastTheBoard_data();
    void showAreaReachesAPicturePastTheBoard();
    void drawingsAreDrawnAgainSharpAtTheZoom();
    void zoomItemsShowWhileTheyCanAct();
};

void BoardViewTest::zoomKeysChangeTheShownSize_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QSize>("shown");
    // The box stands 8 pixels from the left (120 twips): both its edges are
    // zoomed and rounded, so at 2/3 it spans pixels 5 to 139.
    QTest::newRow("ctrl+plus") << QStringList{"Ctrl++"} << 1.5 << QSize(300, 300);
    QTest::newRow("ctrl+equal") << QStringList{"Ctrl+="} << 1.5 << QSize(300, 300);
    QTest::newRow("twice in") << QStringList{"Ctrl++", "Ctrl++"} << 2.0 << QSize(400, 400);
    // Six steps lead from 1 to 8 (1.5, 2, 3, 4, 6, 8); the last two presses find no higher step
    // and must leave the zoom alone.
    QTest::newRow("up to the largest") << QStringList(8, "Ctrl++") << 8.0 << QSize(1600, 1600);
    // The width comes from two rounded edges, 8 * 2/3 = 5.3 to 5 and 208 * 2/3 = 138.7 to 139,
    // which makes 134. The top edge is at 0, so the height is just 133.3 rounded to 133.
    QTest::newRow("ctrl+minus") << QStringList{"Ctrl+-"} << 2.0 / 3 << QSize(134, 133);
    // Six steps lead down to 0.125 as well, so the seventh press changes nothing. The edges 8 and
    // 208 become 1 and 26, 25 pixels apart.
    QTest::newRow("down to the smallest") << QStringList(7, "Ctrl+-") << 0.125 << QSize(25, 25);
    QTest::newRow("ctrl+0 after zooming") << QStringList{"Ctrl++", "Ctrl++", "Ctrl+0"} << 1.0 << QSize(200, 200);
    // The box's place makes the board reach past a view that is only as wide as the board, so the
    // plain quotient would be a little below 1. zoomToFit holds it at 1 because the window was
    // fitted to this board.
    QTest::newRow("ctrl+9 of the fitted window") << QStringList{"Ctrl+-", "Ctrl+9"} << 1.0 << QSize(200, 200);
}

void BoardViewTest::zoomKeysChangeTheShownSize()
{
    QFETCH(QStringList, keys);
    QFETCH(double, zoom);
    QFETCH(QSize, shown);
    ZoomBoard b;
    const QRect window = b.w().frameGeometry();
    const QSize client = b.viewport().size();
    for (const QString& key : keys) {
        // Parsed as a key sequence, "Ctrl++" is the plus key with Ctrl held. The click goes to the
        // window, so the shortcut is tested along with the zoom it leads to.
        const QKeyCombination combination = QKeySequence(key)[0];
        QTest::keyClick(&b.w(), combination.key(), combination.keyboardModifiers());
    }
    QCOMPARE(b.view().zoom(), zoom);
    QCOMPARE(b.box().size(), shown);
    // Zooming neither resizes nor moves the window, nor touches the records.
    QCOMPARE(b.w().frameGeometry(), window);
    // Width is in twips, 15 to a pixel: the board's 200 pixels remain 3000 however large the box
    // is shown.
    QCOMPARE(b.box().Width(), 3000.f);
    QCOMPARE(b.f.records().FrontPos()[0].Left, 0.f);
    if (zoom == 1.0) {
        // Back at actual size the fitted board is exactly as before.
        QCOMPARE(b.view().horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // A scroll bar left over from the zoom would take room from the viewport. The canvas and
        // the box's place are compared too, because fitCanvas has to shrink the one and clear the
        // offset of the other.
        QCOMPARE(b.viewport().size(), client);
        QCOMPARE(b.view().canvas().size(), client);
        QCOMPARE(b.box().pos(), QPoint(8, 0));
    } else if (zoom > 1) {
        // The zoomed board is larger than the view: it scrolls.
        QVERIFY(b.view().horizontalScrollBar()->maximum() > 0);
    }
}

void BoardViewTest::fitShowsAWholeBoardLargerThanTheScreen()
{
    BoardFixture f;
    QVERIFY(f.showActive());
    f.chooseBackground(f.picture(QStringLiteral("large.bmp"), TestPictures::solid(2400, 1800, Qt::white)));
    BoardView& view = *f.window->boardView();
    // Guards the test's premise: the board must be too large for the screen. Otherwise the window
    // would be fitted to it and zoomToFit would stop at actual size.
    QVERIFY(view.isScrolling());
    QTest::keyClick(f.window.get(), Qt::Key_9, Qt::ControlModifier);
    QVERIFY(view.zoom() < 1);
    // The whole board in the view, nothing left to scroll.
    const QRect shown(f.window->Picture1->mapTo(view.viewport(), QPoint(0, 0)), f.window->Picture1->size());
    QVERIFY2(view.viewport()->rect().contains(shown), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6 zoom %7").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height()).arg(view.viewport()->width()).arg(view.viewport()->height()).arg(view.zoom())));
    // As large as fits: the board reaches the view's far edge one way.
    QVERIFY(shown.right() >= view.viewport()->width() - 3 || shown.bottom() >= view.viewport()->height() - 3);
    // A maximum of 0 means the canvas is no larger than the viewport. One pixel too many from
    // rounding would bring the bars back, which is why zoomToFit shrinks its result until the
    // rounded board fits.
    QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
    QCOMPARE(view.verticalScrollBar()->maximum(), 0);
}

void BoardViewTest::newBackgroundStartsAtActualSizeFitted()
{
    ZoomBoard b;
    b.view().setZoom(3.0);
    // The new board has other proportions than the old one, so a size kept from before can't pass
    // for the right one.
    b.f.chooseBackground(b.f.picture(QStringLiteral("other.bmp"), TestPictures::solid(300, 120, Qt::white)));
    QCOMPARE(b.view().zoom(), 1.0);
    QCOMPARE(b.box().size(), QSize(300, 120));
    QCOMPARE(b.w().clientWidth(), b.box().Width());
    QCOMPARE(b.w().clientHeight(), b.box().Height());
    // The bars are off only when both the zoom is 1 and scrolling is off, so this checks the two
    // together.
    QCOMPARE(b.view().horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(b.view().canvas().size(), b.viewport().size());
}

void BoardViewTest::ctrlWheelZoomsAboutThePointer_data()
{
    // The delta is in eighths of a degree, 120 to a notch, and each notch is one step of the
    // ladder: 240 goes from 1 over 1.5 to 2.
    QTest::addColumn<int>("delta");
    QTest::addColumn<QPoint>("pointer");  // in the viewport
    QTest::addColumn<double>("zoom");
    // The pointer is over the board's point (92, 100), as the box starts at 8. At 1.5 the box
    // starts at 12, so that point lies at 12 + 138 = 150 across and 150 down in the canvas, and
    // both bars go to 150 - 100 = 50.
    QTest::newRow("in at the middle") << 120 << QPoint(100, 100) << 1.5;
    QTest::newRow("in at a corner") << 120 << QPoint(180, 20) << 1.5;
    QTest::newRow("two notches in") << 240 << QPoint(60, 150) << 2.0;
    QTest::newRow("out") << -120 << QPoint(100, 100) << 2.0 / 3;
}

void BoardViewTest::ctrlWheelZoomsAboutThePointer()
{
    QFETCH(int, delta);
    QFETCH(QPoint, pointer);
    QFETCH(double, zoom);
    ZoomBoard b;
    const QPointF before = b.box().boardPoint(QPointF(b.box().mapFrom(&b.viewport(), pointer)));
    QWheelEvent turn(QPointF(pointer), b.viewport().mapToGlobal(QPointF(pointer)), QPoint(), QPoint(0, delta),
                     Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    // Sent to the viewport, as a real wheel event would be; the scroll area passes it to
    // wheelEvent with its position in viewport pixels, the anchor setZoomAt expects.
    QApplication::sendEvent(&b.viewport(), &turn);
    QCOMPARE(b.view().zoom(), zoom);
    if (zoom < 1)
        return;  // the whole board in the view: nothing to scroll
    // The board's point under the pointer stays under it.
    const QPointF after = b.box().boardPoint(QPointF(b.box().mapFrom(&b.viewport(), pointer)));
    // Scroll bars hold whole pixels and the box's edges are rounded, so the point may shift by a
    // fraction of a board pixel; one pixel is allowed.
    QVERIFY2(std::abs(after.x() - before.x()) <= 1 && std::abs(after.y() - before.y()) <= 1,
             qPrintable(QStringLiteral("%1,%2 -> %3,%4").arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));
}

void BoardViewTest::dragAtAZoomStoresWholeBoardPixels_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPoint>("press");  // in the box's widget pixels
    QTest::addColumn<QPoint>("move");   // screen pixels
    QTest::addColumn<QPoint>("boardMove");
    // The move is the difference of two floored board pixels, not the screen move divided by the
    // zoom. Across, 10 / 2 = 5 and 31 / 2 = 15.5, floored to 15, make 10; the next row starts at
    // 11, also board pixel 5, but ends at 32 / 2 = 16 and makes 11.
    QTest::newRow("zoom 2") << 2.0 << QPoint(10, 12) << QPoint(21, 9) << QPoint(10, 4);
    QTest::newRow("zoom 2, odd start") << 2.0 << QPoint(11, 13) << QPoint(21, 9) << QPoint(11, 5);
    // Past the left edge the rounding must still go down: (10 - 41) / 2 = -15.5 becomes -16, and
    // -16 - 5 = -21. Cutting towards zero would give -20.
    QTest::newRow("zoom 2, leftwards") << 2.0 << QPoint(10, 12) << QPoint(-41, -30) << QPoint(-21, -15);
    QTest::newRow("zoom 0.5") << 0.5 << QPoint(3, 3) << QPoint(7, 5) << QPoint(14, 10);
    // Across, 10 / 1.5 = 6.7 is pixel 6 and 20 / 1.5 = 13.3 is pixel 13, a move of 7.
    QTest::newRow("zoom 1.5") << 1.5 << QPoint(10, 10) << QPoint(10, 4) << QPoint(7, 3);
}

void BoardViewTest::dragAtAZoomStoresWholeBoardPixels()
{
    QFETCH(double, zoom);
    QFETCH(QPoint, press);
    QFETCH(QPoint, move);
    QFETCH(QPoint, boardMove);
    ZoomBoard zoomed;
    zoomed.view().setZoom(zoom);
    zoomed.scrollToCorner();
    const QPoint from = zoomed.box().mapTo(zoomed.f.window.get(), press);
    zoomed.drag(from, from + move);

    // A second window makes the same move at actual size, so the zoomed drag is compared with what
    // a plain drag stores.
    ZoomBoard actual;
    const QPoint start = actual.inWindow(QPointF(5, 5));
    actual.drag(start, start + boardMove);
    // Checked against the row's own number first, 10 pixels being 150 twips; otherwise two drags
    // that both did nothing would agree and pass.
    QCOMPARE(actual.f.records().FrontPos()[0].Left, float(boardMove.x() * 15));

    const FrontRecord& got = zoomed.f.records().FrontPos()[0];
    const FrontRecord& expected = actual.f.records().FrontPos()[0];
    QCOMPARE(got.Left, expected.Left);
    QCOMPARE(got.Top, expected.Top);
    QCOMPARE(got.Width, expected.Width);
    QCOMPARE(got.Height, expected.Height);
    QCOMPARE(zoomed.w().Image1(0)->pixelRect(), actual.w().Image1(0)->pixelRect());
}

void BoardViewTest::hitTestsFollowTheZoom_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPoint>("press");  // in the box's widget pixels
    QTest::addColumn<bool>("hits");
    // The picture covers 20 x 20 pixels of the board.
    QTest::newRow("zoom 2, past the picture at actual size") << 2.0 << QPoint(30, 30) << true;
    // At zoom 2 the picture covers widget pixels 0 to 39; 41 is board pixel 20, the first one
    // outside it.
    QTest::newRow("zoom 2, past the zoomed picture") << 2.0 << QPoint(41, 10) << false;
    QTest::newRow("zoom 0.5, inside") << 0.5 << QPoint(8, 8) << true;
    // At zoom 0.5 the point 15 is board pixel 30. A hit test that ignored the zoom would find the
    // picture here, as 15 is less than 20.
    QTest::newRow("zoom 0.5, inside the picture at actual size") << 0.5 << QPoint(15, 15) << false;
}

void BoardViewTest::hitTestsFollowTheZoom()
{
    QFETCH(double, zoom);
    QFETCH(QPoint, press);
    QFETCH(bool, hits);
    ZoomBoard b;
    b.view().setZoom(zoom);
    b.scrollToCorner();
    const QPoint from = b.box().mapTo(b.f.window.get(), press);
    b.drag(from, from + QPoint(16, 16));
    // A press that hits carries the picture along and changes Left from 0: 16 screen pixels are 8
    // board pixels at zoom 2 and 32 at zoom 0.5. A miss leaves the record as it was.
    QCOMPARE(b.f.records().FrontPos()[0].Left != 0.f, hits);
}

void BoardViewTest::paintAtAZoomShowsTheBoardScaled_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPoint>("at");  // in the box's widget pixels
    QTest::addColumn<QColor>("colour");
    QTest::newRow("zoom 1, past the piece") << 1.0 << QPoint(30, 30) << QColor(Qt::white);
    QTest::newRow("zoom 2, the piece doubled") << 2.0 << QPoint(30, 30) << QColor(Qt::red);
    QTest::newRow("zoom 2, just past it") << 2.0 << QPoint(42, 30) << QColor(Qt::white);
    QTest::newRow("zoom 2, far corner of the board") << 2.0 << QPoint(398, 398) << QColor(Qt::white);
    QTest::newRow("zoom 0.5, the piece halved") << 0.5 << QPoint(6, 6) << QColor(Qt::red);
    QTest::newRow("zoom 0.5, past it") << 0.5 << QPoint(14, 14) << QColor(Qt::white);
    // The halved board ends at 100, so 104 lies beyond it. The invalid colour marks a point where
    // the window's background is expected.
    QTest::newRow("zoom 0.5, past the board") << 0.5 << QPoint(104, 50) << QColor();
}

void BoardViewTest::paintAtAZoomShowsTheBoardScaled()
{
    QFETCH(double, zoom);
    QFETCH(QPoint, at);
    QFETCH(QColor, colour);
    ZoomBoard b;
    b.view().setZoom(zoom);
    // The far corner in view when the board is larger than the view.
    b.view().showArea(QRect(b.box().boardPoint(at).toPoint(), QSize(1, 1)));
    const QImage shown = b.viewport().grab().toImage();
    // Taken after showArea, which may scroll and so move the box within the viewport.
    const QPoint inView = b.box().mapTo(&b.viewport(), at);
    QVERIFY(b.viewport().rect().contains(inView));
    // The grabbed image is in device pixels: with a ratio of 2, the view's point (30, 30) is at
    // (60, 60) in it.
    const QColor seen = shown.pixelColor(inView * shown.devicePixelRatio());
    if (colour.isValid())
        QCOMPARE(seen, colour);
    else  // not the board's white: the window's own background
        QCOMPARE(seen, b.view().canvas().palette().window().color());
}

void BoardViewTest::pictureOfTheBoardStaysAtActualSize()
{
    ZoomBoard b;
    b.view().setZoom(2.0);
    QImage image(200, 200, QImage::Format_ARGB32);
    // Black is neither the board's nor the picture's colour, so a pixel that paintBoard leaves out
    // shows up in the checks.
    image.fill(Qt::black);
    QPainter painter(&image);
    b.box().paintBoard(painter, image.rect(), false);
    painter.end();
    QCOMPARE(image.pixelColor(10, 10), QColor(Qt::red));
    // This point tells the two sizes apart: if the box's zoom leaked into the painting, (30, 30)
    // would show board pixel 15, which is red.
    QCOMPARE(image.pixelColor(30, 30), QColor(Qt::white));
    QCOMPARE(image.pixelColor(199, 199), QColor(Qt::white));
}

void BoardViewTest::dragNearTheEdgeScrollsAndThePieceFollows()
{
    ZoomBoard b;
    b.view().setZoom(2.0);
    b.scrollToCorner();
    QScrollBar& across = *b.view().horizontalScrollBar();
    QVERIFY(across.maximum() > 0);
    QWindow* handle = b.w().windowHandle();
    // Grab the piece at the board's pixel (5, 5) and hold it at the view's
    // right edge.
    const QPoint from = b.inWindow(QPointF(5.25, 5.25));
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    // Three pixels from the right edge is 22 deep in the 24 pixel scroll band, so each timer step
    // scrolls 11 pixels. A height of 20 is in the upper band too, but the vertical bar already
    // stands at 0.
    const QPoint edge = b.viewport().mapTo(&b.w(), QPoint(b.viewport().width() - 3, 20));
    QTest::mouseMove(handle, edge);
    // The pointer rests from here on, so only the autoscroll timer can move the bar; the macro
    // keeps the event loop running meanwhile.
    QTRY_VERIFY(across.value() >= 40);
    // On past the board's own edge: the canvas grows as the piece goes.
    const int boardEnd = across.maximum();
    // The bar can't pass its old maximum unless fitCanvas has widened the canvas for the piece
    // since.
    QTRY_VERIFY(across.value() > boardEnd + 40);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, edge);
    // The piece is where the pointer is over the board now, whole pixels.
    const QPointF pointer = b.box().boardPoint(QPointF(b.box().mapFrom(&b.w(), edge)));
    // The piece was grabbed 5 board pixels from its left edge, so its edge is that far left of the
    // pointer: a pointer at 300.5 gives (300 - 5) * 15 = 4425 twips.
    const float expected = float((std::floor(pointer.x()) - 5) * 15);
    QCOMPARE(b.f.records().FrontPos()[0].Left, expected);
    // At zoom 2 the view shows half its width in board pixels, so the piece has gone farther than
    // it could have without scrolling.
    QVERIFY(expected > 15 * (b.viewport().width() / 2));
}

void BoardViewTest::showAreaReachesAPicturePastTheBoard_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPoint>("place");  // board pixels
    // The piece starts 600 shown pixels left of the box, which itself starts at 16. fitCanvas
    // therefore moves the box right by 584, or the piece would have a negative place in the canvas
    // that no scroll bar reaches.
    QTest::newRow("zoom 2, above and left") << 2.0 << QPoint(-300, -120);
    QTest::newRow("zoom 2, far right") << 2.0 << QPoint(900, 40);
    QTest::newRow("zoom 0.5, above and left") << 0.5 << QPoint(-600, -500);
}

void BoardViewTest::showAreaReachesAPicturePastTheBoard()
{
    QFETCH(double, zoom);
    QFETCH(QPoint, place);
    ZoomBoard b;
    b.view().setZoom(zoom);
    b.f.drag(0, 0, 0, float(place.x() * 15), float(place.y() * 15));
    const ImageElement& piece = *b.w().Image1(0);
    // Makes sure the drag put the piece past the board; a piece still at the corner would be in
    // sight without any scrolling.
    QCOMPARE(piece.pixelRect().topLeft(), place);
    b.view().showArea(piece.pixelRect());
    const QRect shown = b.box().shownRect(piece.pixelRect()).translated(b.box().mapTo(&b.viewport(), QPoint(0, 0)));
    QVERIFY2(b.viewport().rect().contains(shown),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
    // And the board's own corner can still be reached.
    b.view().showArea(QRect(0, 0, 1, 1));
    QVERIFY(b.viewport().rect().contains(b.box().mapTo(&b.viewport(), QPoint(0, 0))));
}

void BoardViewTest::drawingsAreDrawnAgainSharpAtTheZoom()
{
    BoardFixture f;
    frmChessBoard& w = *f.window;
    QVERIFY(f.showActive());
    f.chooseBackground(f.picture(QStringLiteral("board.bmp"), TestPictures::solid(300, 200, Qt::white)));
    // A drawing one inch by half an inch, and a raster piece.
    EmfWriter emf({0, 0, 95, 47}, {0, 0, 2540, 1270}, {96, 96}, {254, 254});
    emf.selectObject(emf.createBrush(0, 0x00FF0000));
    emf.rectangle({0, 0, 96, 48});
    const std::vector<uint8_t> bytes = emf.bytes();
    f.textFile(QStringLiteral("blue.emf"), QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    f.piece(QStringLiteral("red.bmp"));
    // Places and sizes are in twips: the drawing's 1440 by 720 are 96 by 48 board pixels, and the
    // raster piece is 20 by 20, starting at pixel 100.
    f.open(f.textFile(QStringLiteral("two.pos"), "\"blue.emf\",0,0,1440,720\r\n\"red.bmp\",1500,0,300,300\r\n"));
    const qreal screen = qApp->devicePixelRatio();
    QCOMPARE(w.Image1(0)->picture().image().width(), qRound(96 * screen));
    const QImage raster = w.Image1(1)->picture().image();

    w.boardView()->setZoom(2.0);
    // The sharper image isn't expected as soon as setZoom returns, so the test waits with the
    // event loop running and reads the picture anew on each try.
    QVERIFY(QTest::qWaitFor([&] { return w.Image1(0)->picture().image().width() == qRound(192 * screen); }, 10000));
    // Same size on the board, same records; the raster piece untouched.
    QCOMPARE(w.Image1(0)->Width(), 1440.f);
    // Twice the pixels at twice the ratio is the same logical size: 192 / 2 = 96, so the drawing
    // keeps its place on the board.
    QCOMPARE(w.Image1(0)->picture().image().devicePixelRatio(), 2 * screen);
    // Equal cache keys mean the very same image data; a raster piece that was loaded or scaled
    // again would have a new key even if it looked alike.
    QCOMPARE(w.Image1(1)->picture().image().cacheKey(), raster.cacheKey());
    QVERIFY(!w.records().isModified());
    QCOMPARE(w.records().FrontPos()[0].Width, 1440.f);

    // Back at actual size the first drawing serves again; the sharper one goes.
    w.boardView()->setZoom(1.0);
    QVERIFY(QTest::qWaitFor([&] { return w.Image1(0)->picture().image().width() == qRound(96 * screen); }, 10000));
}

void BoardViewTest::zoomItemsShowWhileTheyCanAct()
{
    BoardFixture f;
    frmChessBoard& w = *f.window;
    QVERIFY(f.showActive());
    f.chooseBackground(f.picture(QStringLiteral("board.bmp"), TestPictures::solid(300, 200, Qt::white)));
    // At actual size there are steps both ways, while going to actual size would change nothing,
    // so that item is hidden.
    QVERIFY(w.mnuZoomIn->isVisible() && w.mnuZoomOut->isVisible() && !w.mnuZoomActual->isVisible());
    // The zoom is set on the view itself, not through a menu command, so the items have to follow
    // the zoom however it changes.
    w.boardView()->setZoom(BoardView::MaxZoom);
    QVERIFY(!w.mnuZoomIn->isVisible() && w.mnuZoomOut->isVisible() && w.mnuZoomActual->isVisible());
    QTest::keyClick(&w, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(w.Picture1->zoom(), 1.0);
    QVERIFY(w.mnuZoomIn->isVisible() && w.mnuZoomOut->isVisible() && !w.mnuZoomActual->isVisible());
    w.boardView()->setZoom(BoardView::MinZoom);
    QVERIFY(!w.mnuZoomOut->isVisible());
}

BOARD_TEST_MAIN(BoardViewTest)
#include "boardview_test.moc"
