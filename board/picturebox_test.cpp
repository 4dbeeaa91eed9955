// The picture box on its own: the index of where elements lie answers as a
// pass over every element would, through moves, hides, destruction and put
// back pictures; pictures placed in one go repaint only where they are, and
// the screen then shows what a full repaint would.

#include "picturebox.h"
#include "testing/boardtestmain.h"
#include "testing/testpictures.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>

#include <numeric>
#include <random>

namespace {

class PressSink : public ElementMouseSink {
public:
    int pressed = -2;
    void elementMouseDown(int16_t index, int16_t, int16_t, float, float) override { pressed = index; }
    void elementMouseMove(int16_t, int16_t, int16_t, float, float) override {}
    void elementMouseUp(int16_t, int16_t, int16_t, float, float) override {}
};

Picture solidPicture(int width, int height, QColor colour)
{
    QImage image(width, height, colour.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return Picture(image, float(width * 15), float(height * 15));
}

// A disc on a transparent square: pictures under it show at its corners.
Picture discPicture(int side, QColor colour)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, 0, side, side));
    painter.end();
    return Picture(image, float(side * 15), float(side * 15));
}

// What a pass over every element finds: the visible ones whose rectangle
// meets area, in creation order.
std::vector<int> scanned(const PictureBox& box, const QRect& area)
{
    std::vector<int> found;
    for (int i = 0; i < box.elementCount(); ++i) {
        if (box.element(i).isVisible() && box.element(i).pixelRect().intersects(area))
            found.push_back(i);
    }
    return found;
}

// The topmost visible element whose shown rectangle holds point, or -1.
int topmostAt(const PictureBox& box, QPoint point)
{
    for (int i = box.elementCount() - 1; i >= 0; --i) {
        if (box.element(i).isVisible() && box.shownRect(box.element(i).pixelRect()).contains(point))
            return i;
    }
    return -1;
}

// The whole box painted straight onto an image, nothing kept.
QImage paintedAfresh(const PictureBox& box)
{
    QImage image(box.size(), QImage::Format_RGB32);
    QPainter painter(&image);
    box.paintBoard(painter, box.rect(), true, box.zoom());
    painter.end();
    return image;
}

// The board drawn the plain way, at actual size: the background, then
// every visible picture in creation order, whatever hides what.
QImage paintedPlainly(const PictureBox& box)
{
    QImage image(box.size(), QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), box.palette().window());
    painter.drawImage(0, 0, box.picture().image());
    for (int i = 0; i < box.elementCount(); ++i) {
        const ImageElement& element = box.element(i);
        if (element.isVisible() && !element.picture().isEmpty())
            painter.drawImage(element.pixelRect().topLeft(), element.picture().image());
    }
    painter.end();
    return image;
}

// A box of 640 × 480 pixels on a plain background, at a zoom, its frame
// hidden: the plain drawing has none.
struct PlainBox {
    explicit PlainBox(double zoom) : box(scale, sink, nullptr)
    {
        box.setGeometryTwips(0, 0, 640 * 15, 480 * 15);
        box.setZoom(zoom);
        box.move(0, 0);
        box.setPicture(solidPicture(640, 480, QColor(230, 200, 150)));
        box.frame().setVisible(false);
    }
    const TwipScale scale;
    PressSink sink;
    PictureBox box;
};

// Records the region of every paint the box gets.
class PaintWatch : public QObject {
public:
    QRegion painted;
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted |= static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

}  // namespace

class PictureBoxTest : public QObject {
    Q_OBJECT

private slots:
    void indexFindsWhatAScanFinds_data();
    void indexFindsWhatAScanFinds();
    void piecesPlacedTogetherRepaintOnlyWhereTheyAre_data();
    void piecesPlacedTogetherRepaintOnlyWhereTheyAre();
    void stackedPicturesShowInTheirOrder_data();
    void stackedPicturesShowInTheirOrder();
};

void PictureBoxTest::indexFindsWhatAScanFinds_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("elements");
    QTest::addColumn<int>("spread");  // pixels the elements are moved over
    QTest::addColumn<double>("zoom");
    QTest::newRow("a crowded board") << 1u << 400 << 300 << 1.0;
    QTest::newRow("a wide board") << 2u << 300 << 5000 << 1.0;
    QTest::newRow("past the edges") << 3u << 200 << 800 << 1.0;
    QTest::newRow("zoomed in") << 4u << 200 << 600 << 2.0;
    QTest::newRow("zoomed out") << 5u << 200 << 3000 << 0.125;
    QTest::newRow("odd zoom") << 6u << 200 << 900 << 0.7;
}

void PictureBoxTest::indexFindsWhatAScanFinds()
{
    QFETCH(quint32, seed);
    QFETCH(int, elements);
    QFETCH(int, spread);
    QFETCH(double, zoom);
    const TwipScale scale;
    PressSink sink;
    PictureBox box(scale, sink, nullptr);
    box.setGeometryTwips(0, 0, 800 * 15, 600 * 15);
    box.setZoom(zoom);
    QRandomGenerator random(seed);
    // Small pieces, one as large as many cells, and none at all.
    const Picture pictures[] = {solidPicture(32, 32, Qt::red), solidPicture(7, 50, Qt::blue),
                                solidPicture(1500, 900, Qt::green), Picture()};
    const auto anywhere = [&] {
        // Some past the left and top edges of the board.
        return float((int(random.bounded(spread + 200)) - 100) * 15);
    };
    for (int i = 0; i < elements; ++i) {
        ImageElement& element = box.createElement();
        element.setPicture(pictures[random.bounded(i % 50 == 0 ? 4 : 2)]);
        element.move(anywhere(), anywhere());
        element.show();
    }
    const auto check = [&](int step) {
        for (int probe = 0; probe < 6; ++probe) {
            const int x = int(random.bounded(spread + 400)) - 200;
            const int y = int(random.bounded(spread + 400)) - 200;
            const QRect area(x, y, 1 + int(random.bounded(300)), 1 + int(random.bounded(300)));
            QCOMPARE(box.elementsIn(area), scanned(box, area));
            const QPoint shown = box.shownRect(QRect(x, y, 1, 1)).topLeft();
            sink.pressed = -2;
            QTest::mousePress(&box, Qt::LeftButton, {}, shown);
            QTest::mouseRelease(&box, Qt::LeftButton, {}, shown);
            const int expected = topmostAt(box, shown);
            if (expected < 0)
                QCOMPARE(sink.pressed, -2);  // nothing took the press
            else
                QVERIFY2(sink.pressed == expected, qPrintable(QStringLiteral("step %1: pressed %2, expected %3")
                                                                  .arg(step).arg(sink.pressed).arg(expected)));
        }
        // The whole board and beyond: every visible element.
        QCOMPARE(box.elementsIn(QRect(-1000000, -1000000, 3000000, 3000000)),
                 scanned(box, QRect(-1000000, -1000000, 3000000, 3000000)));
    };
    check(-1);
    if (QTest::currentTestFailed())
        return;
    for (int step = 0; step < 300; ++step) {
        const int count = box.elementCount();
        ImageElement& element = box.element(int(random.bounded(count)));
        switch (random.bounded(8)) {
        case 0:
        case 1:
        case 2:
            element.move(anywhere(), anywhere());
            break;
        case 3:
            element.setPicture(pictures[random.bounded(4)]);
            break;
        case 4:
            element.setVisible(!element.isVisible());
            break;
        case 5:  // a Delete: the last element goes
            box.destroyLastElement();
            break;
        case 6: {  // an undone Delete: an element comes back at the end
            ImageElement& back = box.createElement();
            back.setPicture(pictures[random.bounded(2)]);
            back.move(anywhere(), anywhere());
            back.show();
            break;
        }
        default:  // a cleared board, part of it
            if (count > elements / 2)
                box.destroyElementsFrom(count - int(random.bounded(20)) - 1);
            break;
        }
        check(step);
        if (QTest::currentTestFailed())
            return;
    }
}

void PictureBoxTest::piecesPlacedTogetherRepaintOnlyWhereTheyAre_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QList<QPoint>>("placed");  // elements given their picture in one go, by place
    QTest::addColumn<bool>("opaque");           // the crowd without transparency, hiding what is under it
    QTest::newRow("one piece") << 1.0 << QList<QPoint>{{300, 200}} << false;
    QTest::newRow("two pieces far apart") << 1.0 << QList<QPoint>{{10, 10}, {560, 400}} << false;
    // Element 0 gets its picture last, under those around it.
    QTest::newRow("a piece under the board's others") << 1.0 << QList<QPoint>{{100, 100}} << false;
    QTest::newRow("under opaque pieces") << 1.0 << QList<QPoint>{{100, 100}, {400, 300}} << true;
    QTest::newRow("zoomed in") << 2.0 << QList<QPoint>{{40, 30}, {200, 150}} << false;
    QTest::newRow("zoomed out") << 0.5 << QList<QPoint>{{100, 100}, {500, 300}} << false;
    QTest::newRow("zoomed in, opaque") << 2.0 << QList<QPoint>{{40, 30}, {200, 150}} << true;
}

void PictureBoxTest::piecesPlacedTogetherRepaintOnlyWhereTheyAre()
{
    QFETCH(double, zoom);
    QFETCH(QList<QPoint>, placed);
    QFETCH(bool, opaque);
    PlainBox plain(zoom);
    PictureBox& box = plain.box;
    // Element 0 waits for its picture; a crowd of discs lies around it and
    // over it, so a piece placed later must show under the later ones.
    ImageElement& first = box.createElement();
    first.move(float(placed[0].x() * 15), float(placed[0].y() * 15));
    first.show();
    for (int i = 0; i < 60; ++i) {
        ImageElement& element = box.createElement();
        // Large opaque ones overlap each other many times over.
        const QColor colour = QColor::fromHsv(i * 6, 200, 200);
        element.setPicture(opaque ? solidPicture(90 + i % 7, 70 + i % 5, colour) : discPicture(24, colour));
        element.move(float(((i * 97) % 620) * 15), float(((i * 61) % 460) * 15));
        element.show();
    }
    ImageElement& over = box.createElement();
    over.setPicture(discPicture(24, Qt::black));
    over.move(float((placed[0].x() + 10) * 15), float((placed[0].y() + 10) * 15));
    over.show();
    std::vector<ImageElement*> waiting{&first};
    for (qsizetype i = 1; i < placed.size(); ++i) {
        ImageElement& element = box.createElement();
        element.move(float(placed[i].x() * 15), float(placed[i].y() * 15));
        element.show();
        waiting.push_back(&element);
    }
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCoreApplication::processEvents();

    PaintWatch watch;
    box.installEventFilter(&watch);
    {
        PictureBox::BulkChange bulk(box);
        for (ImageElement* element : waiting)
            element->setPicture(solidPicture(30, 20, Qt::darkBlue));
    }
    // Drawn a slice at a time, then shown.
    QVERIFY(box.isSettling());
    QTRY_VERIFY(!box.isSettling());
    QTRY_VERIFY(watch.paints > 0);
    QCoreApplication::processEvents();
    box.removeEventFilter(&watch);

    qint64 paintedArea = 0;
    for (const QRect& rect : watch.painted)
        paintedArea += qint64(rect.width()) * rect.height();
    for (const ImageElement* element : waiting)
        QVERIFY(watch.painted.contains(box.shownRect(element->pixelRect())));
    // Each piece repaints the cells of the index it touches, not the board.
    const qint64 boxArea = qint64(box.width()) * box.height();
    QVERIFY2(paintedArea <= qint64(placed.size()) * 4 * 66 * 66 * zoom * zoom + 4 * box.width() + 4 * box.height(),
             qPrintable(QStringLiteral("painted %1 of %2 pixels").arg(paintedArea).arg(boxArea)));
    // What the screen shows is what painting everything afresh shows; a
    // picture of the widget, which copies what is kept, too.
    const QImage full = paintedAfresh(box);
    if (zoom == 1.0)
        QVERIFY(full == paintedPlainly(box));
    const QImage shown = box.screen()->grabWindow(box.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), full.size());
    QVERIFY(shown == full);
    QVERIFY(box.grab().toImage().convertToFormat(QImage::Format_RGB32) == full);
    // A piece moved on its own afterwards repaints at once, kept pixels and
    // all.
    over.move(float((placed[0].x() + 40) * 15), float((placed[0].y() + 5) * 15));
    const auto screen = [&box] {
        return box.screen()->grabWindow(box.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    QTRY_VERIFY(screen() == paintedAfresh(box));
}

void PictureBoxTest::stackedPicturesShowInTheirOrder_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<double>("zoom");
    QTest::newRow("nearly in order") << QStringLiteral("near") << 1.0;
    QTest::newRow("nearly in order, zoomed out") << QStringLiteral("near") << 0.5;
    QTest::newRow("the first last") << QStringLiteral("first last") << 1.0;
    QTest::newRow("one keeps away") << QStringLiteral("one late") << 1.0;
}

// Pictures given while they stack, in batches as an Open places them: none
// shows before every one below it has its picture, one that keeps away
// holds the rest up only a while, and the board ends as painting it afresh
// shows it, each picture under those that came after it in the order.
void PictureBoxTest::stackedPicturesShowInTheirOrder()
{
    QFETCH(QString, order);
    QFETCH(double, zoom);
    PlainBox plain(zoom);
    PictureBox& box = plain.box;
    QRandomGenerator random(42);
    const int count = 400;
    std::vector<Picture> pictures;
    for (int i = 0; i < count; ++i) {
        ImageElement& element = box.createElement();
        element.move(float(random.bounded(600) * 15), float(random.bounded(440) * 15));
        element.show();
        const QColor colour = QColor::fromHsv(int(random.bounded(360)), 200, 220);
        pictures.push_back(i % 4 == 0 ? solidPicture(30 + i % 11, 24 + i % 7, colour) : discPicture(20 + i % 17, colour));
    }
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCoreApplication::processEvents();
    const QImage bare = paintedAfresh(box);

    // Nearly in order: each batch of 20 shuffled within itself.
    std::vector<int> given(count);
    std::iota(given.begin(), given.end(), 0);
    for (auto from = given.begin(); from != given.end(); from += 20)
        std::shuffle(from, from + 20, std::mt19937(unsigned(from - given.begin())));
    const int late = order == QLatin1String("near") ? -1 : order == QLatin1String("first last") ? 0 : 57;
    const auto give = [&](int i) { box.element(i).setPicture(pictures[size_t(i)]); };
    {
        PictureBox::Stacking stacking(box);
        for (std::size_t at = 0; at < given.size(); at += 20) {
            PictureBox::BulkChange bulk(box);
            for (std::size_t k = at; k < at + 20; ++k)
                if (given[k] != late)
                    give(given[k]);
            if (late < 0)
                QCoreApplication::processEvents();
        }
        if (late == 0) {
            // Every other picture waits for the first: nothing is drawn.
            QVERIFY(box.isSettling());
            QVERIFY(paintedAfresh(box) == bare);
            give(0);
        } else if (late > 0) {
            // Held up a while, those that came show, the one missing apart.
            QVERIFY(paintedAfresh(box) != paintedPlainly(box));
            QTRY_VERIFY(paintedAfresh(box) == paintedPlainly(box));
            give(late);
        }
        QTRY_VERIFY(!box.isSettling());
    }
    QCoreApplication::processEvents();
    const QImage full = paintedAfresh(box);
    if (zoom == 1.0)
        QVERIFY(full == paintedPlainly(box));
    const QImage shown = box.screen()->grabWindow(box.winId()).toImage();
    // Zoomed out, a picture cut by a tile's edge is scaled from the part
    // of it the tile shows, which blends the pixels along the cut a little
    // otherwise than scaling it whole; a picture missing, or under one
    // that came before it, is far off.
    const int difference = TestPictures::largestChannelDifference(shown, full);
    QVERIFY2(difference <= (zoom < 1 ? 8 : 0), qPrintable(QStringLiteral("off by %1").arg(difference)));
}

BOARD_TEST_MAIN(PictureBoxTest)
#include "picturebox_test.moc"
