// Editing a set from the keyboard, and taking changes back: every step
// undone gives the board as it was, redone as it was after, and the
// unsaved-changes flag follows the history.

#include "boardview.h"
#include "testing/boardfixture.h"
#include "testing/boardtestmain.h"

#include <QMenuBar>

// Everything a step may change, on both sides: records and elements.
struct BoardState {
    // Held by value, so the snapshot stays as it was while the window goes on changing.
    std::vector<FrontRecord> records;
    std::vector<std::pair<QRect, const void*>> elements;  // place, and which pixels
    int16_t current = 0;
    std::string frontFile;
    bool modified = false;
    QRect frame;
    // The defaulted comparison covers each member, so a field added here is compared by the tests
    // without further work.
    bool operator==(const BoardState&) const = default;

    static BoardState of(const frmChessBoard& w)
    {
        BoardState s;
        s.records = w.records().FrontPos();
        for (int i = 0; i < w.ImageCount(); ++i) {
            const ImageElement& e = *w.Image1(i);
            // The image's address stands for its pixels: equality then demands the same image
            // object after an undo, not merely a copy that looks alike. Elements without a picture
            // compare as null.
            s.elements.push_back({e.pixelRect(), e.picture().isEmpty() ? nullptr : &e.picture().image()});
        }
        s.current = w.records().CurFront();
        s.frontFile = w.records().FrontFile();
        s.modified = w.records().isModified();
        // A hidden frame is recorded as a null rectangle, so where it last stood makes no
        // difference to the comparison.
        s.frame = w.Shape1->isVisible() ? w.Shape1->pixelRect() : QRect();
        return s;
    }
};

class EditingTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the slot with the _data suffix first and then calls the test of the same name
    // once for each row.
    void everyStepUndoesAndRedoesExactly_data();
    void everyStepUndoesAndRedoesExactly();
    void flagFollowsTheHistory();
    void runOfArrowKeysIsOneStep();
    void tabAndArrowKeysActOnTheCurrentPicture();
    void tabScrollsThePictureIntoView();
    void newOpenAndBackgroundStartAFreshHistory_data();
    void newOpenAndBackgroundStartAFreshHistory();
    void undoOfDeleteOfTheFirstOfManyRestoresEveryPicture();

private:
    // Four pictures of two files at distinct places, opened from a file:
    // nothing unsaved.
    static void fourPictures(BoardFixture& f)
    {
        // The background is chosen before the set is opened, since choosing one starts a fresh
        // history and the tests need the opened file as their starting point.
        f.chooseBackground(f.picture(QStringLiteral("board.bmp"), TestPictures::solid(300, 300, Qt::white)));
        f.picture(QStringLiteral("a.bmp"), TestPictures::solid(20, 20, Qt::red));
        f.picture(QStringLiteral("b.bmp"), TestPictures::solid(30, 10, Qt::blue));
        f.picture(QStringLiteral("c.bmp"), TestPictures::solid(12, 12, Qt::green));
        // Places and sizes in the file are 15 units to a pixel: 600,150,450,150 is a picture at
        // pixel 40,10 of 30 by 10 pixels, the size of b.bmp. No record uses c.bmp, which is there
        // for the Change step.
        f.open(f.textFile(QStringLiteral("four.pos"), "\"a.bmp\",0,0,300,300\r\n\"b.bmp\",600,150,450,150\r\n"
                                                     "\"a.bmp\",1200,900,300,300\r\n\"b.bmp\",1800,300,450,150\r\n"));
        // A failing QCOMPARE returns from this helper, not from the test that called it.
        QCOMPARE(f.records().FrontCount(), int16_t(4));
        f.dialogs.messages.clear();
    }
};

void EditingTest::everyStepUndoesAndRedoesExactly_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("current");
    QTest::newRow("drag") << "drag" << 1;
    QTest::newRow("arrow keys") << "keys" << 2;
    QTest::newRow("Insert") << "insert" << 1;
    QTest::newRow("Change") << "change" << 3;
    // Of the four pictures, index 0 has three after it, index 2 has one and index 3 none, so the
    // Delete rows cover each position a restored picture can take in the list.
    QTest::newRow("Delete of the first") << "delete" << 0;
    QTest::newRow("Delete in the middle") << "delete" << 2;
    QTest::newRow("Delete of the last") << "delete" << 3;
}

// Takes one snapshot before the step and one after it, then moves between them by undo and redo
// and expects an exact match each time.
void EditingTest::everyStepUndoesAndRedoesExactly()
{
    QFETCH(QString, step);
    QFETCH(int, current);
    BoardFixture f;
    fourPictures(f);
    frmChessBoard& w = *f.window;
    // Qt gives shortcuts to the active window, so it must be active before the first key is sent.
    QVERIFY(f.showActive());
    // The row's picture made current from the keyboard, which changes
    // nothing to save.
    for (int i = 0; i < current; ++i)
        QTest::keyClick(&w, Qt::Key_Tab);
    // Opening leaves picture 0 current, so the number of Tab presses equals the index reached.
    QCOMPARE(w.records().CurFront(), int16_t(current));
    // For the drag row this is the centre of picture 1, pixel 54,14, which no other picture
    // covers. The press therefore takes hold of the picture that is already current.
    const QPoint at = w.Image1(current)->pixelRect().center();
    const BoardState before = BoardState::of(w);

    if (step == QLatin1String("drag")) {
        QTest::mousePress(w.Picture1, Qt::LeftButton, {}, at);
        // The move is sent separately because a press and a release alone would not pass through
        // the mouse-move handling. The release repeats the same end point.
        QTest::mouseMove(w.Picture1, at + QPoint(25, 40));
        QTest::mouseRelease(w.Picture1, Qt::LeftButton, {}, at + QPoint(25, 40));
    } else if (step == QLatin1String("keys")) {
        // Two presses, but a single Ctrl+Z below must take both back, so this row also depends on
        // arrow keys joining into one step.
        QTest::keyClick(&w, Qt::Key_Right);
        QTest::keyClick(&w, Qt::Key_Down, Qt::ShiftModifier);
    } else if (step == QLatin1String("insert")) {
        w.mnuInsertFront_Click();
    } else if (step == QLatin1String("change")) {
        // The answer has to be waiting before the command runs, as the command asks for the file
        // while it is handling the click.
        f.dialogs.answerFile(f.path(QStringLiteral("c.bmp")));
        w.mnuLoadFront_Click();
    } else {
        w.mnuDelFront_Click();
    }
    const BoardState after = BoardState::of(w);
    // Without this check a step that did nothing would pass all the comparisons below.
    QVERIFY(!(after == before));
    QVERIFY(w.mnuUndo->isVisible());
    // The menu text names the kind of step: 方向鍵 (arrow keys) for the keys row, 前景圖 (foreground
    // picture) for the others.
    QVERIFY(w.mnuUndo->text().contains(step == QLatin1String("keys") ? QStringLiteral("方向鍵")
                                                                      : QStringLiteral("前景圖")));

    QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(BoardState::of(w), before);
    // One undo empties the history, which also shows that neither opening the set nor the Tab
    // presses left a step behind.
    QVERIFY(!w.mnuUndo->isVisible() && w.mnuRedo->isVisible());
    // Both redo shortcuts are tried, Ctrl+Shift+Z here and Ctrl+Y after another undo.
    QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(BoardState::of(w), after);
    QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&w, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(BoardState::of(w), after);
    // What is saved is what is shown.
    f.save(f.path(QStringLiteral("after.pos")));
    // The file is read back independently of the window, after an undo and a redo, so records and
    // file must agree once the history has been used.
    QCOMPARE(ReadPosFile(QFile::encodeName(f.path(QStringLiteral("after.pos"))).toStdString()).records,
             w.records().FrontPos());
}

void EditingTest::flagFollowsTheHistory()
{
    BoardFixture f;
    fourPictures(f);
    frmChessBoard& w = *f.window;
    QVERIFY(f.showActive());
    QVERIFY(!w.records().isModified());
    f.drag(0, 10, 10, 310, 160);
    QVERIFY(w.records().isModified() && w.mnuSavePos->isEnabled());
    w.mnuUndo_Click();
    // Back at the state opened: nothing to save.
    QVERIFY(!w.records().isModified() && !w.mnuSavePos->isEnabled());
    w.mnuRedo_Click();
    QVERIFY(w.records().isModified() && w.mnuSavePos->isEnabled());
    // Saving keeps the history but moves the clean point: it is now the state after the drag. The
    // first undo below returns to that state, and the second goes behind it.
    f.save(f.path(QStringLiteral("saved.pos")));
    QVERIFY(!w.mnuSavePos->isEnabled());
    w.mnuDelFront_Click();
    QVERIFY(w.mnuSavePos->isEnabled());
    w.mnuUndo_Click();
    QVERIFY(!w.mnuSavePos->isEnabled());  // the state saved
    w.mnuUndo_Click();
    QVERIFY(w.mnuSavePos->isEnabled());   // before the save: differs from the file
}

void EditingTest::runOfArrowKeysIsOneStep()
{
    BoardFixture f;
    fourPictures(f);
    frmChessBoard& w = *f.window;
    QVERIFY(f.showActive());
    // A copy, not a reference, because the key presses change the record itself.
    const FrontRecord start = w.records().FrontPos()[0];
    for (int i = 0; i < 7; ++i)
        QTest::keyClick(&w, Qt::Key_Left);
    QTest::keyClick(&w, Qt::Key_Up, Qt::ShiftModifier);
    // Picture 0 starts at 0,0, so seven presses of 15 take Left to -105 and one press with Shift
    // takes Top to -150. Negative places are kept, not clipped to the board.
    QCOMPARE(w.records().FrontPos()[0].Left, start.Left - 7 * 15);
    QCOMPARE(w.records().FrontPos()[0].Top, start.Top - 150);
    // Another picture's moves are a step of their own.
    QTest::keyClick(&w, Qt::Key_Tab);
    QTest::keyClick(&w, Qt::Key_Right);
    w.mnuUndo_Click();
    // The first undo reverses just the move of picture 1, so picture 0 still stands at -105.
    QCOMPARE(w.records().FrontPos()[0].Left, start.Left - 7 * 15);
    w.mnuUndo_Click();
    // All eight presses on picture 0 go back at once, although they differ in direction and in
    // step size.
    QCOMPARE(w.records().FrontPos()[0], start);
    // Nothing is left to undo, so the Tab between the two runs ended the first one without
    // becoming a step.
    QVERIFY(!w.history().canUndo());
}

void EditingTest::tabAndArrowKeysActOnTheCurrentPicture()
{
    BoardFixture f;
    fourPictures(f);
    frmChessBoard& w = *f.window;
    QVERIFY(f.showActive());
    QCOMPARE(w.records().CurFront(), int16_t(0));
    QTest::keyClick(&w, Qt::Key_Tab);
    QTest::keyClick(&w, Qt::Key_Tab);
    QCOMPARE(w.records().CurFront(), int16_t(2));
    QVERIFY(w.Shape1->isVisible() && w.Shape1->pixelRect().contains(w.Image1(2)->pixelRect()));
    // Qt reports Shift+Tab as Key_Backtab, so that is the key sent. The three presses go from 2 to
    // 1, 0 and then 3.
    QTest::keyClick(&w, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(w.records().CurFront(), int16_t(1));
    QTest::keyClick(&w, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(&w, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(w.records().CurFront(), int16_t(3));  // round from the first to the last
    QVERIFY(!w.records().isModified());            // choosing changes nothing to save

    const FrontRecord before = w.records().FrontPos()[3];
    QTest::keyClick(&w, Qt::Key_Right);
    QTest::keyClick(&w, Qt::Key_Down, Qt::ShiftModifier);
    // A reference will do here, since it is read after the last key; the earlier state had to be
    // copied.
    const FrontRecord& after = w.records().FrontPos()[3];
    QCOMPARE(after.Left, before.Left + 15);
    QCOMPARE(after.Top, before.Top + 150);
    // The element must follow its record, in the same units, or the picture shown would differ
    // from what is saved.
    QCOMPARE(w.Image1(3)->Left(), after.Left);
    QVERIFY(w.records().isModified() && w.mnuSavePos->isEnabled());
    // The frame stands around the moved picture, as after a release.
    QVERIFY(w.Shape1->isVisible());
    QVERIFY(w.Shape1->pixelRect().contains(w.Image1(3)->pixelRect().center()));
}

void EditingTest::tabScrollsThePictureIntoView()
{
    BoardFixture f;
    frmChessBoard& w = *f.window;
    QVERIFY(f.showActive());
    // The board must be larger than the window for scrolling to be needed. At 15 units to a pixel
    // the second picture stands at 2900,2400, just inside the far corner, and the third at
    // -300,-200.
    f.chooseBackground(f.picture(QStringLiteral("board.bmp"), TestPictures::solid(3000, 2500, Qt::white)));
    f.picture(QStringLiteral("a.bmp"), TestPictures::solid(20, 20, Qt::red));
    // One at the top-left, one in the far corner, one dragged off the board.
    f.open(f.textFile(QStringLiteral("far.pos"),
                      "\"a.bmp\",0,0,300,300\r\n\"a.bmp\",43500,36000,300,300\r\n\"a.bmp\",-4500,-3000,300,300\r\n"));
    QWidget* viewport = w.boardView()->viewport();
    // Maps the picture's place through the current scroll position into the viewport, and demands
    // that the whole picture is visible, not merely a part.
    const auto inSight = [&](int index) {
        const QRect shown(w.Picture1->mapTo(viewport, w.Image1(index)->pixelRect().topLeft()),
                          w.Image1(index)->pixelRect().size());
        return viewport->rect().contains(shown);
    };
    // Checked before the first Tab, so that the later success can only come from the key.
    QVERIFY(inSight(0) && !inSight(1));
    QTest::keyClick(&w, Qt::Key_Tab);
    QVERIFY(inSight(1));
    QTest::keyClick(&w, Qt::Key_Tab);
    QCOMPARE(w.records().CurFront(), int16_t(2));
    QVERIFY(inSight(2));

    // On a board the window fits, a picture dragged off it is reached too.
    f.chooseBackground(f.picture(QStringLiteral("small.bmp"), TestPictures::solid(200, 150, Qt::white)));
    // Opening the set again makes picture 0 current, so the same two Tab presses visit pictures 1
    // and 2. Both now lie outside the board of 200 by 150 pixels.
    f.open(f.path(QStringLiteral("far.pos")));
    QVERIFY(!w.boardView()->isScrolling());
    QVERIFY(inSight(0) && !inSight(1) && !inSight(2));
    QTest::keyClick(&w, Qt::Key_Tab);
    QVERIFY(inSight(1));
    QTest::keyClick(&w, Qt::Key_Tab);
    QVERIFY(inSight(2));
}

void EditingTest::newOpenAndBackgroundStartAFreshHistory_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("New") << "new";
    QTest::newRow("Open") << "open";
    QTest::newRow("background") << "background";
}

// Each row leaves a step in the history, runs its command, and expects nothing to undo or redo
// afterwards.
void EditingTest::newOpenAndBackgroundStartAFreshHistory()
{
    QFETCH(QString, command);
    BoardFixture f;
    fourPictures(f);
    frmChessBoard& w = *f.window;
    f.drag(1, 5, 5, 100, 100);
    // Makes sure there is a history to lose; otherwise the checks after the command would prove
    // nothing.
    QVERIFY(w.history().canUndo());
    // Saved so that the command starts with no unsaved changes. Saving alone does not empty the
    // history.
    f.save(f.path(QStringLiteral("four.pos")));
    if (command == QLatin1String("new"))
        f.startSet(f.path(QStringLiteral("a.bmp")));
    else if (command == QLatin1String("open"))
        f.open(f.path(QStringLiteral("four.pos")));
    else
        f.chooseBackground(f.picture(QStringLiteral("other.bmp"), TestPictures::solid(200, 200, Qt::gray)));
    QVERIFY(!w.history().canUndo() && !w.history().canRedo());
    QVERIFY(!w.mnuUndo->isVisible());
    // After New nothing is saved yet: a step and its undo don't clear the flag.
    if (command == QLatin1String("new")) {
        w.mnuInsertFront_Click();
        w.mnuUndo_Click();
        QVERIFY(w.records().isModified());
    }
}

void EditingTest::undoOfDeleteOfTheFirstOfManyRestoresEveryPicture()
{
    BoardFixture f;
    f.chooseBackground(f.picture(QStringLiteral("board.bmp"), TestPictures::solid(300, 300, Qt::white)));
    f.picture(QStringLiteral("a.bmp"), TestPictures::solid(10, 10, Qt::red));
    f.picture(QStringLiteral("b.bmp"), TestPictures::solid(12, 8, Qt::blue));
    QByteArray file;
    // Fills rows of 97 pictures, 30 units apart, so neighbours overlap heavily. For i = 100 the
    // record is "a.bmp",90,30,150,150; every third one, starting with the first, uses b.bmp.
    for (int i = 0; i < 3000; ++i)
        file += QStringLiteral("\"%1.bmp\",%2,%3,150,150\r\n").arg(i % 3 ? "a" : "b").arg(i % 97 * 30).arg(i / 97 * 30).toUtf8();
    f.open(f.textFile(QStringLiteral("many.pos"), file));
    frmChessBoard& w = *f.window;
    const BoardState before = BoardState::of(w);
    // Picture 0 is current after opening, so this deletes the one with all the others behind it.
    w.mnuDelFront_Click();
    QCOMPARE(w.records().FrontCount(), int16_t(2999));
    w.mnuUndo_Click();
    QCOMPARE(BoardState::of(w), before);
}

// The Q_OBJECT class is defined in this .cpp file, so the moc output is included at the end, where
// the class is known.
BOARD_TEST_MAIN(EditingTest)
#include "editing_test.moc"
