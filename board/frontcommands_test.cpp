// Insert, Change and Delete of single foreground pictures.

#include "testing/boardfixture.h"
#include "testing/boardtestmain.h"

#include <QPaintEvent>
#include <QScreen>

// Collects what a widget is asked to paint.
class PaintWatch : public QObject {
public:
    // The filter stays on the widget for as long as the watch lives, so painted gathers only what
    // is requested after construction; paints still pending at that moment count too.
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Regions are united over all paint events, so several partial repaints add up to one
        // region in the widget's own coordinates.
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        // False passes the event on, so the widget still paints itself and the test observes
        // normal behaviour.
        return false;
    }
};

// Each test builds its own BoardFixture, so no board, dialog answer or file carries over from one
// test to the next. Qt Test calls a slot ending in _data first and then runs the slot of the same
// name once per row, which is why the two names must stay paired.
class FrontCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void deleteCases_data();
    void deleteCases();
    void deleteWithFewerThanTwoChangesNothing_data();
    void deleteWithFewerThanTwoChangesNothing();
    void deleteThenSaveWritesOneLineFewer();
    void deleteRepaintsOnlyWhatChanged_data();
    void deleteRepaintsOnlyWhatChanged();
    void insertAddsAtTopLeftAndMakesItCurrent();
    void insertWithEmptyFrontFileGivesEmptyPicture();
    void insertAfterChangeUsesTheChangedPicture();
    void insertOfPictureGoneFromDiskRefuses();
    void changeCancelledChangesNothing();
    void changeToOtherSizeKeepsStoredSizeAndFrame();
    void changeToBrokenPictureChangesNothing();
    void insertAtTheLimitRefuses();
    void changeToPictureOfSameSizeShowsItOnScreen();
    void nameNoPositionFileCanHoldIsRefusedWhenChosen_data();
    void nameNoPositionFileCanHoldIsRefusedWhenChosen();
};

// Four pictures of distinct sizes at distinct places: picture i is
// (10 + 2i) pixels square at (300 i, 150 i) twips.
static void fourPictures(BoardFixture& f)
{
    // The background is 300 pixels square, and the pictures reach at most 76 pixels right and 46
    // down, so every one lies wholly on the board.
    f.chooseBackground(f.picture(QStringLiteral("board.bmp"), TestPictures::solid(300, 300, Qt::white)));
    QByteArray file;
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("p%1.bmp").arg(i);
        f.picture(name, TestPictures::solid(10 + 2 * i, 10 + 2 * i, QColor(40 * i, 0, 0)));
        // At 15 twips to the pixel, the stored size matches the bitmap: picture 3 is 16 pixels
        // square and gives the line "p3.bmp",900,450,240,240. The last placeholder is used twice,
        // for width and height.
        file += QStringLiteral("\"%1\",%2,%3,%4,%4\r\n").arg(name).arg(300 * i).arg(150 * i).arg(15 * (10 + 2 * i)).toUtf8();
    }
    f.open(f.textFile(QStringLiteral("four.pos"), file));
}

// Each row names the picture that is current, the files left afterwards in order, and the index
// current after that. Deleting in the middle keeps the index, so the next picture moves into it;
// deleting the last one, index 3, makes picture 0 current rather than picture 2.
void FrontCommandsTest::deleteCases_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("namesAfter");
    QTest::addColumn<int>("currentAfter");
    QTest::newRow("first") << 0 << QStringList{"p1.bmp", "p2.bmp", "p3.bmp"} << 0;
    QTest::newRow("middle") << 1 << QStringList{"p0.bmp", "p2.bmp", "p3.bmp"} << 1;
    QTest::newRow("last") << 3 << QStringList{"p0.bmp", "p1.bmp", "p2.bmp"} << 0;
    // Open makes its framed picture current whatever was current before.
    QTest::newRow("current of a larger set before the Open") << 9 << QStringList{"p1.bmp", "p2.bmp", "p3.bmp"} << 0;
}

void FrontCommandsTest::deleteCases()
{
    QFETCH(int, current);
    QFETCH(QStringList, namesAfter);
    QFETCH(int, currentAfter);
    BoardFixture f;
    if (current >= 4) {
        // A current index left over from an earlier, larger set.
        f.boardWith(10);
        // A drag that goes nowhere is enough to make picture 9 current, an index the four-picture
        // set opened next does not have.
        f.drag(9, 0, 0, 0, 0);
        f.dialogs.answerMessage(QMessageBox::No);
    }
    fourPictures(f);
    if (current < 4)
        f.window->Image1_MouseDown(int16_t(current), 1, 0, 0, 0);
    // Checks the starting point before Delete runs: the pressed picture is current, or picture 0
    // when the index came from the larger set.
    QCOMPARE(f.records().CurFront(), int16_t(current < 4 ? current : 0));
    QVector<Picture> pictures;
    // These copies are kept so that the pictures can be compared after Delete, when the elements
    // have passed them down and the last element is gone.
    for (int i = 0; i < 4; ++i)
        pictures << f.window->Image1(i)->picture();

    f.window->mnuDelFront_Click();

    // The count, the record list and the screen elements are kept separately and must shrink
    // together, or an index valid in one would miss in another.
    QCOMPARE(f.records().FrontCount(), int16_t(3));
    QCOMPARE(f.records().FrontPos().size(), size_t(3));
    QCOMPARE(f.window->ImageCount(), 3);
    QCOMPARE(f.records().CurFront(), int16_t(currentAfter));
    for (int i = 0; i < 3; ++i) {
        // Finds the original index from the name: "p2" starts at character 4 of the string, and 4
        // / 2 = 2. Picture 2 must then still stand at 600, 300 twips, whichever element shows it
        // now.
        const int was = QStringLiteral("p0p1p2p3").indexOf(namesAfter[i].left(2)) / 2;
        const ImageElement& element = *f.window->Image1(i);
        QCOMPARE(QString::fromStdString(f.records().FrontPos()[size_t(i)].PicFile), namesAfter[i]);
        // Each picture stays where it stood, handed down without a reload.
        QCOMPARE(element.Left(), float(300 * was));
        QCOMPARE(element.Top(), float(150 * was));
        QVERIFY(element.picture().sharesWith(pictures[was]));
    }
    const ImageElement& framed = *f.window->Image1(currentAfter);
    // The frame stands 2 twips outside the picture on each side, hence 2 less on the left and 4
    // more in width.
    QCOMPARE(f.window->Shape1->Left(), framed.Left() - 2);
    QCOMPARE(f.window->Shape1->Width(), framed.Width() + 4);
    QVERIFY(f.records().isModified());
}

void FrontCommandsTest::deleteWithFewerThanTwoChangesNothing_data()
{
    QTest::addColumn<int>("pictures");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
}

void FrontCommandsTest::deleteWithFewerThanTwoChangesNothing()
{
    QFETCH(int, pictures);
    BoardFixture f;
    // Both rows start from one picture. The row without pictures then opens an empty position file
    // over it, which leaves no records but still one element, so ImageCount is 1 in both rows.
    f.boardWith(1);
    if (pictures == 0) {
        f.dialogs.answerMessage(QMessageBox::No);
        f.open(f.textFile(QStringLiteral("e.pos"), ""));
    }
    // Saving clears the modified flag, so a set flag at the end could only come from Delete. The
    // command must return before it touches the records or the history.
    f.save(f.path(QStringLiteral("s.pos")));
    f.window->mnuDelFront_Click();
    QCOMPARE(f.records().FrontCount(), int16_t(pictures));
    QCOMPARE(f.window->ImageCount(), 1);
    QVERIFY(!f.records().isModified());
}

void FrontCommandsTest::deleteThenSaveWritesOneLineFewer()
{
    BoardFixture f;
    fourPictures(f);
    f.save(f.path(QStringLiteral("before.pos")));
    f.window->Image1_MouseDown(2, 1, 0, 0, 0);
    f.window->mnuDelFront_Click();
    f.save(f.path(QStringLiteral("after.pos")));
    // Every record ends in one CR LF, so counting the line ends counts the pictures written: four
    // before, three after.
    QCOMPARE(f.bytesOf(QStringLiteral("before.pos")).count("\r\n"), 4);
    QCOMPARE(f.bytesOf(QStringLiteral("after.pos")).count("\r\n"), 3);
    QVERIFY(!f.bytesOf(QStringLiteral("after.pos")).contains("p2.bmp"));
}

void FrontCommandsTest::deleteRepaintsOnlyWhatChanged_data()
{
    QTest::addColumn<int>("current");
    QTest::newRow("the first: the others are handed down") << 0;
    QTest::newRow("one in the middle") << 2;
    QTest::newRow("the last") << 3;
}

// Pictures handed down show the same pixels at the same places, so only the
// removed picture's rectangle and the frame's old and new places change.
void FrontCommandsTest::deleteRepaintsOnlyWhatChanged()
{
    QFETCH(int, current);
    BoardFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    fourPictures(f);
    // Makes the chosen picture current without moving it, so the frame already stands around it
    // when the old frame rectangle is read below.
    f.drag(current, 0, 0, 0, 0);
    QTest::qWait(20);  // the Open's own repaint is done
    // Both rectangles must be read before Delete: afterwards the element at this index shows the
    // next picture or no longer exists, and the frame has moved.
    const QRect removed = f.window->Image1(int16_t(current))->pixelRect();
    const QRect oldFrame = f.window->Shape1->pixelRect();
    PaintWatch watch(f.window->Picture1);

    f.window->mnuDelFront_Click();
    // Painting is delivered later by the event loop, so the test waits for the first paint and
    // then a little longer, to catch a late repaint that covers too much.
    QTRY_VERIFY(!watch.painted.isEmpty());
    QTest::qWait(20);

    const QRect newFrame = f.window->Shape1->pixelRect();
    QRegion allowed;
    // One pixel of slack on each side allows for rounding between twips and pixels at the edges.
    for (const QRect& r : {removed, oldFrame, newFrame})
        allowed += r.adjusted(-1, -1, 1, 1);
    QVERIFY2((watch.painted - allowed).isEmpty(),
             qPrintable(QStringLiteral("painted beyond what changed: %1 rectangles, bounding %2,%3 %4x%5")
                            .arg(watch.painted.rectCount()).arg(watch.painted.boundingRect().x())
                            .arg(watch.painted.boundingRect().y()).arg(watch.painted.boundingRect().width())
                            .arg(watch.painted.boundingRect().height())));
    // The check above would also pass if the wrong small area were painted; this one requires that
    // the removed picture's place was really redrawn.
    QVERIFY(watch.painted.intersects(removed));
}

void FrontCommandsTest::insertAddsAtTopLeftAndMakesItCurrent()
{
    BoardFixture f;
    f.boardWith(1);
    // Moves the first picture away from the corner, so that a new picture at 0, 0 cannot be
    // mistaken for it, and the untouched 600 below shows that Insert left the old record alone.
    f.drag(0, 0, 0, 600, 600);
    f.save(f.path(QStringLiteral("s.pos")));
    f.window->mnuInsertFront_Click();
    QCOMPARE(f.records().FrontCount(), int16_t(2));
    QCOMPARE(f.records().CurFront(), int16_t(1));
    QCOMPARE(f.records().FrontPos()[1], (FrontRecord{"p.bmp", 0, 0, 300, 300}));
    QCOMPARE(f.records().FrontPos()[0].Left, 600.f);
    QVERIFY(f.window->Image1(1)->isVisible());
    // Both elements share one picture, so inserting the same file again does not load a second
    // copy.
    QVERIFY(f.window->Image1(1)->picture().sharesWith(f.window->Image1(0)->picture()));
    QCOMPARE(f.window->Shape1->Left(), -2.f);
    QVERIFY(f.records().isModified());
}

void FrontCommandsTest::insertWithEmptyFrontFileGivesEmptyPicture()
{
    BoardFixture f;
    f.chooseBackground(f.picture(QStringLiteral("board.bmp"), TestPictures::solid(100, 100, Qt::white)));
    f.piece(QStringLiteral("a.bmp"));
    // Opening a position file leaves no foreground file name chosen, unlike New or Change. Insert
    // then loads the empty name, which counts as a successful load of an empty picture, and the
    // new record stores an empty name.
    f.open(f.textFile(QStringLiteral("one.pos"), "\"a.bmp\",30,30,300,300\r\n"));
    f.window->mnuInsertFront_Click();
    QCOMPARE(f.records().FrontCount(), int16_t(2));
    QVERIFY(f.window->Image1(1)->picture().isEmpty());
    QCOMPARE(f.records().FrontPos()[1].PicFile, std::string());
    QCOMPARE(f.records().CurFront(), int16_t(1));
    QVERIFY(f.window->Shape1->isVisible());
    QCOMPARE(f.window->Shape1->Left(), -2.f);
}

void FrontCommandsTest::insertAfterChangeUsesTheChangedPicture()
{
    BoardFixture f;
    f.boardWith(1);
    f.dialogs.answerFile(f.picture(QStringLiteral("big.bmp"), TestPictures::solid(40, 40, Qt::green)));
    f.window->mnuLoadFront_Click();
    f.window->mnuInsertFront_Click();
    QCOMPARE(f.records().FrontPos()[1].PicFile, std::string("big.bmp"));
    // The 40-pixel picture gives 40 x 15 = 600 twips, so the new record takes its size from the
    // changed picture and not from the 300 of the first one.
    QCOMPARE(f.records().FrontPos()[1].Width, 600.f);
    QCOMPARE(f.records().FrontFile(), std::string("big.bmp"));
}

void FrontCommandsTest::insertOfPictureGoneFromDiskRefuses()
{
    BoardFixture f;
    f.boardWith(1);
    QFile::remove(f.path(QStringLiteral("p.bmp")));
    // Element 0 still uses its picture, so that one remains loaded even after unused pictures are
    // released.
    f.window->pictureLoader().releaseUnused();
    f.dialogs.messages.clear();
    f.window->mnuInsertFront_Click();
    // The cached picture still shows on element 0, so the file's absence is
    // only noticed through the disk: the insert must refuse, not crash.
    QCOMPARE(f.records().FrontCount(), int16_t(1));
    QCOMPARE(f.window->ImageCount(), 1);
    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY(f.dialogs.messages[0].text.contains(QStringLiteral("p.bmp")));
}

void FrontCommandsTest::changeCancelledChangesNothing()
{
    BoardFixture f;
    f.boardWith(1);
    f.save(f.path(QStringLiteral("s.pos")));
    const Picture before = f.window->Image1(0)->picture();
    // An empty file name stands for a cancelled dialog; the command returns on it before loading
    // anything.
    f.dialogs.answerFile(QString());
    f.window->mnuLoadFront_Click();
    QCOMPARE(f.records().FrontFile(), std::string("p.bmp"));
    QVERIFY(f.window->Image1(0)->picture().sharesWith(before));
    QCOMPARE(f.records().FrontPos()[0].PicFile, std::string("p.bmp"));
    QVERIFY(!f.records().isModified());
    QVERIFY(f.dialogs.messages.isEmpty());
}

void FrontCommandsTest::changeToOtherSizeKeepsStoredSizeAndFrame()
{
    BoardFixture f;
    f.boardWith(2);
    f.drag(0, 0, 0, 450, 450);
    f.save(f.path(QStringLiteral("s.pos")));
    const float frameLeft = f.window->Shape1->Left();
    f.dialogs.answerFile(f.picture(QStringLiteral("wide.bmp"), TestPictures::solid(50, 10, Qt::blue)));
    f.window->mnuLoadFront_Click();
    // Change swaps the picture but leaves the stored size alone. The element grows to 50 x 15 =
    // 750 twips, while the record keeps 300 and the frame follows the record: 300 + 4 = 304.
    QCOMPARE(f.window->Image1(0)->Width(), 750.f);
    QCOMPARE(f.window->Image1(0)->Left(), 450.f);
    QCOMPARE(f.records().FrontPos()[0], (FrontRecord{"wide.bmp", 450, 450, 300, 300}));
    QCOMPARE(f.window->Shape1->Left(), frameLeft);
    QCOMPARE(f.window->Shape1->Width(), 304.f);
    QVERIFY(f.records().isModified());
}

void FrontCommandsTest::changeToBrokenPictureChangesNothing()
{
    BoardFixture f;
    f.boardWith(1);
    f.save(f.path(QStringLiteral("s.pos")));
    // The bytes begin like a JPEG and then break off, so the file exists but cannot be decoded.
    // The length is 4 marker bytes plus 10 characters.
    f.dialogs.answerFile(f.textFile(QStringLiteral("bad.jpg"), QByteArray("\xff\xd8\xff\xe0 truncated", 14)));
    f.window->mnuLoadFront_Click();
    QCOMPARE(f.records().FrontPos()[0].PicFile, std::string("p.bmp"));
    // The chosen name is stored only after a successful load, so a later Insert still uses the
    // last picture that worked.
    QCOMPARE(f.records().FrontFile(), std::string("p.bmp"));
    QVERIFY(!f.records().isModified());
    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY(f.dialogs.messages[0].text.contains(QStringLiteral("bad.jpg")));
}

void FrontCommandsTest::insertAtTheLimitRefuses()
{
    BoardFixture f;
    f.chooseBackground(f.picture(QStringLiteral("board.bmp"), TestPictures::solid(100, 100, Qt::white)));
    f.piece(QStringLiteral("a.bmp"), 4);
    QByteArray file;
    // 32767 is the largest int16_t, the type of the count and the indexes. One more picture would
    // not fit, so Insert has to refuse before it creates an element or a record.
    for (int i = 0; i < 32767; ++i)
        file += "\"a.bmp\",0,0,60,60\r\n";
    f.open(f.textFile(QStringLiteral("full.pos"), file));
    QCOMPARE(f.records().FrontCount(), int16_t(32767));
    f.dialogs.messages.clear();
    f.window->mnuInsertFront_Click();
    QCOMPARE(f.records().FrontCount(), int16_t(32767));
    QCOMPARE(f.window->ImageCount(), 32767);
    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY(f.dialogs.messages[0].text.contains(QStringLiteral("32767")));
}

// With equal sizes the element's rectangle does not change, so no move or resize brings about a
// repaint; the new picture itself has to. The red check first proves that the old picture was
// showing at the tested point.
void FrontCommandsTest::changeToPictureOfSameSizeShowsItOnScreen()
{
    BoardFixture f;
    f.chooseBackground(f.picture(QStringLiteral("board.bmp"), TestPictures::solid(200, 200, Qt::white)));
    f.startSet(f.picture(QStringLiteral("red.bmp"), TestPictures::solid(20, 20, Qt::red)));
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    QWidget* box = f.window->Picture1;
    const QPoint inside = f.window->Image1(0)->pixelRect().center();
    QCOMPARE(box->grab().toImage().pixelColor(inside), QColor(Qt::red));

    f.dialogs.answerFile(f.picture(QStringLiteral("blue.bmp"), TestPictures::solid(20, 20, Qt::blue)));
    f.window->mnuLoadFront_Click();
    // What the screen holds after the paints that follow: the window's
    // own pixels, not a fresh rendering of the box.
    QTest::qWait(50);
    const QImage shown = f.window->screen()->grabWindow(f.window->winId()).toImage();
    // The captured image is in device pixels while widget positions are logical, so the point is
    // scaled by the device pixel ratio: at a ratio of 2, logical 10, 10 is read at 20, 20.
    const QPoint onScreen = box->mapTo(f.window.get(), inside) * f.window->devicePixelRatio();
    QCOMPARE(QColor(shown.pixel(onScreen)), QColor(Qt::blue));
    QCOMPARE(f.records().FrontPos()[0].PicFile, std::string("blue.bmp"));
}

// A position file holds one record per line with the name in double quotes, so a quote would end
// the name early and a line break would split the record. Both commands are tried with each kind,
// covering LF as well as CR.
void FrontCommandsTest::nameNoPositionFileCanHoldIsRefusedWhenChosen_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("name");
    QTest::newRow("New, double quote") << "new" << "say\"hi\".bmp";
    QTest::newRow("New, line break") << "new" << "two\nlines.bmp";
    QTest::newRow("Change, double quote") << "change" << "say\"hi\".bmp";
    QTest::newRow("Change, line break") << "change" << "cr\rname.bmp";
}

void FrontCommandsTest::nameNoPositionFileCanHoldIsRefusedWhenChosen()
{
    QFETCH(QString, command);
    QFETCH(QString, name);
    BoardFixture f;
    f.boardWith(2);
    // Leaves the set unmodified, so the later check of the flag in the Change rows sees only what
    // Change did.
    f.save(f.path(QStringLiteral("before.pos")));
    const std::vector<FrontRecord> before = f.records().FrontPos();
    const std::string frontFile = f.records().FrontFile();
    const QString bad = f.piece(name);
    f.dialogs.messages.clear();

    f.dialogs.answerFile(bad);
    if (command == QLatin1String("new"))
        f.window->mnuNewPos_Click();
    else
        f.window->mnuLoadFront_Click();

    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY(f.dialogs.messages[0].text.contains(QStringLiteral("雙引號或換行字元")));
    if (command == QLatin1String("change")) {
        // Nothing changes: records, pictures, the name chosen last.
        QCOMPARE(f.records().FrontPos().size(), before.size());
        QCOMPARE(f.records().FrontPos()[1].PicFile, before[1].PicFile);
        QCOMPARE(f.records().FrontFile(), frontFile);
        QVERIFY(!f.records().isModified());
    } else {
        // New had closed the old set; it starts none with this name.
        QCOMPARE(f.records().FrontCount(), int16_t(0));
        QVERIFY(f.records().FrontFile().empty());
        QVERIFY(f.window->Image1(0)->picture().isEmpty());
    }
    // Every save still works.
    f.dialogs.messages.clear();
    // Insert works from the name chosen last, so had the refused name been kept it would reach a
    // record here and the save would have to write it. The cleared flag shows that the save went
    // through.
    f.window->mnuInsertFront_Click();
    f.save(f.path(QStringLiteral("after.pos")));
    QVERIFY(!f.records().isModified());
}

BOARD_TEST_MAIN(FrontCommandsTest)
#include "frontcommands_test.moc"
