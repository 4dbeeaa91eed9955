// The window's start-up, the background command with fit and centre, the
// file chooser, and dragging with the selection frame.

#include "appnames.h"
#include "boardview.h"
#include "emfwriter.h"
#include "testing/boardfixture.h"
#include "testing/boardtestmain.h"

#include <QMenuBar>
#include <QScrollBar>
#include <QScreen>

#include "posfile.h"

#include <cfloat>
#include <cmath>
#include <cstring>

// QtTest runs the private slots in turn, and a slot whose name ends in _data first fills the table
// of rows that the slot of the same name reads with QFETCH. The window tests build a fresh
// BoardFixture each time, so no state passes from one test to the next. They drive the window
// through its commands, by calling the mouse handlers directly, or by sending mouse events to its
// window handle. Afterwards they compare what must stay in step: the elements, the records, the
// selection frame and the menu items. Handlers and records count in twips and mouse events in
// pixels, at 15 twips to the pixel.
class FrmChessBoardTest : public QObject {
    Q_OBJECT

private slots:
    void startUpShowsOnlyTheFirstMenu();
    void startUpState();
    // The _data slot must keep the exact name of its test plus the suffix: QtTest pairs the two by
    // name, and without its table a QFETCH in the test finds no column to read.
    void backgroundCancelledShowsMessageAndChangesNothing_data();
    void backgroundCancelledShowsMessageAndChangesNothing();
    void backgroundFitsClientToPictureAndCentres_data();
    void backgroundFitsClientToPictureAndCentres();
    void boardLargerThanTheScreenScrollsInsideTheScreen_data();
    void boardLargerThanTheScreenScrollsInsideTheScreen();
    void hugeDrawingAsBackgroundKeepsTheWindowOnTheScreen();
    void backgroundOfSameSizeLeavesWindowWhereItWas();
    void backgroundThatFailsKeepsTheOldOneAndSaysWhy();
    void foregroundKeepsItsPlaceWhenBackgroundChanges();
    void askFileNameGivesAppRelativeNames_data();
    void askFileNameGivesAppRelativeNames();
    void askFileNameAsksForTheRightDialog();
    void dragMovesByPointerOffset();
    void otherButtonsChangeNothing_data();
    void otherButtonsChangeNothing();
    void dragPastLeftEdgeStoresNegativeLeft();
    void frameStaysDuringDragAndJumpsOnRelease();
    void releaseFromAnotherElementStoresCurrentRecord();
    void clickOnElementWithoutRecordLeavesNoRecord();
    void realMouseDragThroughTheWindow();
    void pressAfterLostReleaseGoesToElementUnderPointer();
    void dragWhoseReleaseIsLostEndsAsAReleaseWould_data();
    void dragWhoseReleaseIsLostEndsAsAReleaseWould();
    void pixelConversionIsSafeForEveryFloat_data();
    void pixelConversionIsSafeForEveryFloat();
    void farOffPlacesStayInTheRecordAndOffTheBoard();
    void quitClosesWithoutAsking();
};

void FrmChessBoardTest::startUpShowsOnlyTheFirstMenu()
{
    BoardFixture f;
    const QList<QAction*> bar = f.window->menuBar()->actions();
    QCOMPARE(bar.size(), 2);
    QCOMPARE(bar[0]->text(), QStringLiteral("開始選擇(&G)"));
    QVERIFY(bar[0]->isVisible());
    QCOMPARE(bar[1]->text(), QStringLiteral("前景圖編輯(&I)"));
    QVERIFY(!bar[1]->isVisible());

    // The expected items are spelled out in menu order, so the check covers order, caption and
    // enabled state together.
    struct Item { QAction* action; const char* caption; bool enabled; };
    const frmChessBoard& w = *f.window;
    const Item first[] = {{w.mnuEditPos, "編輯位置圖(&E)", true}, {w.mnuSep2, "", true}, {w.mnuQuit, "結束(&Q)", true}};
    const Item second[] = {{w.mnuNewPos, "新增位置檔(&N)", true},     {w.munOpenPos, "載入位置檔(&O)", true},
                           {w.mnuSavePos, "儲存位置檔(&S)", false},   {w.mnuSep1, "", true},
                           {w.mnuInsertFront, "插入前景圖(&P)", false}, {w.mnuLoadFront, "變更前景圖(&F)", false},
                           {w.mnuDelFront, "刪除前景圖(&D)", false}};
    // The QCOMPARE and QVERIFY macros return from the function they stand in, here the lambda. A
    // failure in the first menu is recorded, and the test then still goes on to the second.
    auto check = [](QAction* menu, const auto& items) {
        // The menu's own items first, exactly; new commands only after them.
        const QList<QAction*> actions = menu->menu()->actions().mid(0, qsizetype(std::size(items)));
        // mid() gives fewer actions when the menu is too short. This comparison then leaves the
        // lambda before the loop could index past the end of the list.
        QCOMPARE(actions.size(), qsizetype(std::size(items)));
        for (size_t i = 0; i < std::size(items); ++i) {
            QCOMPARE(actions[qsizetype(i)], items[i].action);
            QCOMPARE(items[i].action->isSeparator(), QByteArray(items[i].caption).isEmpty());
            if (!items[i].action->isSeparator())
                QCOMPARE(items[i].action->text(), QString::fromUtf8(items[i].caption));
            QCOMPARE(items[i].action->isEnabled(), items[i].enabled);
            // This is the item's own flag, not whether the user can see it now: it must hold for
            // the second menu's items too, while that menu itself is hidden.
            QVERIFY(items[i].action->isVisible());
        }
    };
    check(w.mnuGoTo, first);
    check(w.mnuEditIcon, second);
    // The first menu may hold nothing beyond its three items, so its whole length is compared; the
    // second is allowed the extra items checked next.
    QCOMPARE(w.mnuGoTo->menu()->actions().size(), qsizetype(std::size(first)));
    // Skips the seven items checked above and takes all the rest, so an extra command added,
    // dropped or moved makes the comparison fail.
    const QList<QAction*> extra = w.mnuEditIcon->menu()->actions().mid(qsizetype(std::size(second)));
    const QList<QAction*> expected{w.mnuSep3, w.mnuUndo, w.mnuRedo, w.mnuSep4, w.mnuZoomIn, w.mnuZoomOut,
                                   w.mnuZoomActual, w.mnuZoomFit, w.mnuSep5, w.mnuSaveBoard};
    QCOMPARE(extra, expected);
    // Nothing to undo or redo yet: not shown.
    QVERIFY(!w.mnuUndo->isVisible() && !w.mnuRedo->isVisible());
    QCOMPARE(w.mnuQuit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void FrmChessBoardTest::startUpState()
{
    BoardFixture f;
    const frmChessBoard& w = *f.window;
    QCOMPARE(w.windowTitle(), QStringLiteral("簡易影像位置記錄器"));
    QCOMPARE(w.PicFilter(), QStringLiteral("所有圖檔|*.bmp;*.dib;*.ico;*.wmf;*.emf;*.jpg;*.gif|Windows 標準圖檔(*.bmp;*.dib)|*.bmp;*.dib|圖示檔(*.ico)|*.ico|向量檔(*.wmf;*.emf)|*.wmf;*.emf|JPeg 壓縮圖檔(*.jpg)|*.jpg|Gif 圖檔(*.gif)|*.gif"));
    QCOMPARE(w.PosFilter(), QStringLiteral("影像位置檔(*.pos)|*.pos"));
    QCOMPARE(w.CommonDialog1.InitDir, f.appDir());
    QVERIFY(w.Picture1->AutoSize());
    QCOMPARE(w.Shape1->BorderWidth(), 2);
    QVERIFY(!w.Shape1->isVisible());
    QCOMPARE(w.ImageCount(), 1);
    QVERIFY(w.Image1(0)->picture().isEmpty());
    // 120 twips are 8 pixels: the element starts 8 pixels in from the left and from the top of the
    // box.
    QCOMPARE(w.Image1(0)->Left(), 120.f);
    QCOMPARE(w.Image1(0)->Top(), 120.f);
    // In pixels the box stands at (8, 0) and measures 257 by 217: 3855 / 15 and 3255 / 15.
    QCOMPARE(QRectF(w.Picture1->Left(), w.Picture1->Top(), w.Picture1->Width(), w.Picture1->Height()),
             QRectF(120, 0, 3855, 3255));
    QCOMPARE(f.records().FrontCount(), int16_t(0));
    QCOMPARE(f.records().CurFront(), int16_t(0));
    QVERIFY(!f.records().isModified());

    // The client area is measured only once the window is exposed, when the menu bar and the
    // layout have their final sizes. 4710 by 3270 twips are 314 by 218 pixels.
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    QCOMPARE(w.clientWidth(), 4710.f);
    QCOMPARE(w.clientHeight(), 3270.f);
}

void FrmChessBoardTest::backgroundCancelledShowsMessageAndChangesNothing_data()
{
    // The same cancel is tried on a window with no background yet and on one that has a picture to
    // lose.
    QTest::addColumn<bool>("backgroundBefore");
    QTest::newRow("first background") << false;
    QTest::newRow("after a background") << true;
}

void FrmChessBoardTest::backgroundCancelledShowsMessageAndChangesNothing()
{
    QFETCH(bool, backgroundBefore);
    BoardFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    if (backgroundBefore)
        f.chooseBackground(f.picture(QStringLiteral("b.bmp"), TestPictures::solid(300, 200, Qt::green)));
    // Taken after the optional first background, which resizes and moves the window, so that the
    // comparisons below see the effect of the cancel alone.
    const QRect before = f.window->frameGeometry();
    const bool menuShown = f.window->mnuEditIcon->isVisible();
    const float pictureWidth = f.window->Picture1->Width();
    // Drops whatever was recorded so far, so that the count of one below belongs to the cancelled
    // command.
    f.dialogs.messages.clear();

    // A null name makes the file dialog answer as if the user had cancelled it.
    f.chooseBackground(QString());

    QCOMPARE(f.dialogs.messages.size(), 1);
    const MessageRequest& message = f.dialogs.messages[0];
    QCOMPARE(message.text, QStringLiteral("你必須載入第一張背景圖，才能編輯位置檔。"));
    QCOMPARE(message.title, QStringLiteral("檔案輸出入"));
    QCOMPARE(message.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(f.window->frameGeometry(), before);
    // The edit menu appears with the first background, so a cancel must leave it hidden in the
    // first row and shown in the second.
    QCOMPARE(f.window->mnuEditIcon->isVisible(), menuShown);
    QCOMPARE(f.window->Picture1->Width(), pictureWidth);
    // Without an earlier background the box must still be empty; with one it must still hold that
    // picture.
    QCOMPARE(f.window->Picture1->picture().isEmpty(), !backgroundBefore);
}

void FrmChessBoardTest::backgroundFitsClientToPictureAndCentres_data()
{
    QTest::addColumn<QSize>("pixels");
    // Compared with the 314 by 218 pixel client area of a new window, this row makes the window
    // grow and the next two make it shrink.
    QTest::newRow("larger than the first client area") << QSize(500, 400);
    QTest::newRow("smaller") << QSize(100, 80);
    QTest::newRow("tiny") << QSize(16, 12);
}

void FrmChessBoardTest::backgroundFitsClientToPictureAndCentres()
{
    QFETCH(QSize, pixels);
    BoardFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.chooseBackground(f.picture(QStringLiteral("board.bmp"), TestPictures::solid(pixels.width(), pixels.height(), Qt::white)));

    const frmChessBoard& w = *f.window;
    QVERIFY(f.dialogs.messages.isEmpty());
    QVERIFY(w.mnuEditIcon->isVisible());
    // One picture pixel is 15 twips, so the 500 by 400 row gives a box of 7500 by 6000 twips.
    QCOMPARE(w.Picture1->Width(), float(pixels.width() * 15));
    QCOMPARE(w.Picture1->Height(), float(pixels.height() * 15));
    // A board narrower than the menu bar keeps the bar whole: the window is
    // as wide as the bar, the board at its place in the top-left.
    const int bar = w.menuBar()->sizeHint().width();
    // Only the width has this lower bound. For the 16 by 12 row the client area is as wide as the
    // menu bar but still just 12 pixels high.
    const QSize client(std::max(pixels.width(), bar), pixels.height());
    QCOMPARE(w.clientWidth(), std::max(w.Picture1->Width(), w.scale().xToTwips(bar)));
    QCOMPARE(w.clientHeight(), w.Picture1->Height());
    QCOMPARE(w.Picture1->size(), pixels);
    // The box keeps its start-up place of 120 twips, 8 pixels, from the left; fitting changes the
    // window's size around it and not this offset.
    QCOMPARE(w.Picture1->pos(), QPoint(8, 0));
    // Measured apart from the code's own notion of the client area: the area
    // below the menu bar is exactly that size.
    QCOMPARE(w.centralWidget()->size(), client);
    QVERIFY(w.width() >= bar);
    if (qEnvironmentVariableIsSet("IMAGEPOS_TEST_FRAME_MARGINS"))  // the frame case really has one
        QVERIFY(w.frameGeometry().width() > w.width() && w.frameGeometry().height() > w.height());
    // The whole screen is meant here, not the available area without panels: a board that fits is
    // centred on the full screen.
    const QRect screen = f.window->screen()->geometry();
    const float screenWidth = screen.width() * 15.f, screenHeight = screen.height() * 15.f;
    // The window stands at the pixel nearest to the centred twip position.
    QCOMPARE(w.frameGeometry().x(), w.scale().xToPixels((screenWidth - w.outerWidth()) / 2.0f));
    QCOMPARE(w.frameGeometry().y(), w.scale().yToPixels((screenHeight - w.outerHeight()) / 2.0f));
}

void FrmChessBoardTest::boardLargerThanTheScreenScrollsInsideTheScreen_data()
{
    // The board's size against the largest one whose fitted window fits the
    // screen's available area.
    QTest::addColumn<QSize>("beyondFit");
    QTest::newRow("smaller") << QSize(-200, -100);
    // The boundary itself: a board of exactly the largest size must still fit without scrolling.
    QTest::newRow("equal") << QSize(0, 0);
    // One pixel too many in a single direction is enough to scroll, even with 100 pixels to spare
    // in the other; the next row tries the same with the directions swapped.
    QTest::newRow("wider by a pixel") << QSize(1, -100);
    QTest::newRow("taller by a pixel") << QSize(-100, 1);
    QTest::newRow("larger both ways") << QSize(5200, 3400);
}

void FrmChessBoardTest::boardLargerThanTheScreenScrollsInsideTheScreen()
{
    QFETCH(QSize, beyondFit);
    BoardFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    frmChessBoard& w = *f.window;
    const QRect available = w.screen()->availableGeometry();
    // What the window system's frame adds around the window. It is known only after the window has
    // been exposed, and it is zero where windows have no frame.
    const QSize frameExtra = w.frameGeometry().size() - w.size();
    // The largest board whose window still fits: the available area less the frame, and in height
    // less the menu bar as well, since the bar lies above the client area.
    const QSize largestFit(available.width() - frameExtra.width(),
                           available.height() - frameExtra.height() - w.menuBar()->height());
    const QSize pixels = largestFit + beyondFit;
    f.chooseBackground(f.picture(QStringLiteral("board.bmp"), TestPictures::solid(pixels.width(), pixels.height(), Qt::white)));
    // The box keeps the picture's full size in every row; when the board is too large, the view
    // scrolls over it instead of shrinking it.
    QCOMPARE(w.Picture1->size(), pixels);

    // Fitting needs both directions: (0, 0) fits, while (1, -100) does not.
    const bool fits = beyondFit.width() <= 0 && beyondFit.height() <= 0;
    QCOMPARE(w.boardView()->isScrolling(), !fits);
    if (fits) {
        // Fit and centre as always: the client area is the board's size.
        QCOMPARE(w.clientWidth(), w.Picture1->Width());
        QCOMPARE(w.clientHeight(), w.Picture1->Height());
        return;
    }
    // The whole window, its menu bar included, is on the screen, centred.
    QVERIFY2(available.contains(w.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
        .arg(w.frameGeometry().x()).arg(w.frameGeometry().y()).arg(w.frameGeometry().width()).arg(w.frameGeometry().height())));
    // QRect::center works in whole pixels and rounds for even sizes, so two rectangles centred on
    // each other can differ by one.
    QVERIFY(std::abs(w.frameGeometry().center().x() - available.center().x()) <= 1);
    QVERIFY(std::abs(w.frameGeometry().center().y() - available.center().y()) <= 1);
    QVERIFY(available.contains(w.menuBar()->mapToGlobal(QPoint(0, 0))));
    // The wheel scrolls down, Shift+wheel across (as the wheel reaches the
    // view from the board under the pointer).
    QScrollArea& view = *w.boardView();
    QScrollBar& across = *view.horizontalScrollBar();
    QScrollBar& down = *view.verticalScrollBar();
    // Just the direction in which the board is too large has to have a scroll range; the other one
    // may have none, and the checks after each wheel turn allow for both.
    QVERIFY(beyondFit.width() <= 0 || across.maximum() > 0);
    QVERIFY(beyondFit.height() <= 0 || down.maximum() > 0);
    // Sends one wheel turn straight to the viewport, at its centre. The angle delta of -120 is one
    // notch of an ordinary wheel, turned towards the user; the pixel delta is left empty, as such
    // a wheel reports none.
    const auto wheel = [&](Qt::KeyboardModifiers modifiers) {
        const QPointF at(view.viewport()->rect().center());
        QWheelEvent turn(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, modifiers,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &turn);
    };
    // The plain turn must move down exactly when there is room to scroll down, and must leave the
    // other direction at 0.
    wheel(Qt::NoModifier);
    QCOMPARE(down.value() > 0, down.maximum() > 0);
    QCOMPARE(across.value(), 0);
    // Across has stood at 0 until here, so a value above 0 can only come from this turn with
    // Shift.
    wheel(Qt::ShiftModifier);
    QCOMPARE(across.value() > 0, across.maximum() > 0);
    // Every corner of the board can be scrolled into view.
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    // The last pixel lies at size minus one. With both bars at their maximum it must fall inside
    // the viewport, or part of the board could not be reached.
    const QPoint corner = w.Picture1->mapTo(view.viewport(), QPoint(pixels.width() - 1, pixels.height() - 1));
    QVERIFY(view.viewport()->rect().contains(corner));
    // A smaller board afterwards fits again, exactly as before.
    f.chooseBackground(f.picture(QStringLiteral("small.bmp"), TestPictures::solid(300, 200, Qt::white)));
    // Scrolling has to be undone as well: after the large board the same window must return to a
    // client area of exactly the picture's size.
    QVERIFY(!w.boardView()->isScrolling());
    QCOMPARE(w.clientWidth(), w.Picture1->Width());
    QCOMPARE(w.centralWidget()->size(), QSize(300, 200));
}

void FrmChessBoardTest::hugeDrawingAsBackgroundKeepsTheWindowOnTheScreen()
{
    // A few hundred bytes claiming a drawing of 100 m by 100 m, all red.
    EmfWriter emf({0, 0, 377952, 377952}, {0, 0, 10000000, 10000000}, {96, 96}, {254, 254});
    // The extents map 100 logical units onto 377953 pixels, so small coordinates are enough to
    // describe the huge drawing.
    emf.setMapMode(8).setWindowOrg(0, 0).setWindowExt(100, 100).setViewportOrg(0, 0).setViewportExt(377953, 377953);
    emf.selectObject(emf.createBrush(0, 0x000000FF));
    emf.selectObject(emf.createPen(5, 0, 0));
    // It reaches to 101, one unit past the window extent of 100, so the red covers the drawing up
    // to its right and bottom edges.
    emf.rectangle({0, 0, 101, 101});
    const std::vector<uint8_t> bytes = emf.bytes();
    BoardFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    // textFile writes the bytes as they are given, so it serves for a binary drawing too. The
    // length is passed explicitly because the bytes contain zeros.
    f.chooseBackground(f.textFile(QStringLiteral("huge.emf"),
                                  QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))));
    frmChessBoard& w = *f.window;
    QVERIFY(f.dialogs.messages.isEmpty());
    // The board keeps the drawing's own size; the window stays on the screen.
    QVERIFY(w.Picture1->Width() > 5e6f);
    QVERIFY(w.boardView()->isScrolling());
    QVERIFY(w.screen()->availableGeometry().contains(w.frameGeometry()));
    // Its far corner paints from the few pixels the drawing brought.
    QScrollArea& view = *w.boardView();
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    // Just the visible part is grabbed: an image of the whole board would be hundreds of thousands
    // of pixels in each direction.
    const QImage shown = view.viewport()->grab().toImage();
    // Five pixels in from the far corner, so that the sample lies clear of the drawing's edge.
    const QPoint corner = w.Picture1->mapTo(view.viewport(), QPoint(w.Picture1->width() - 5, w.Picture1->height() - 5));
    // The grabbed image is in device pixels while the corner is in logical ones. At a ratio of 2,
    // the point (100, 80) is found at (200, 160).
    QCOMPARE(shown.pixelColor(corner * shown.devicePixelRatio()), QColor(Qt::red));
}

void FrmChessBoardTest::backgroundOfSameSizeLeavesWindowWhereItWas()
{
    BoardFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.chooseBackground(f.picture(QStringLiteral("a.bmp"), TestPictures::solid(400, 300, Qt::white)));
    // Puts the window off its centred place. If the next background centred it again, it would
    // leave (10, 20).
    f.window->move(10, 20);
    // Has the size of the first picture but another colour: the size shows that nothing needs
    // fitting, the colour that the picture was really replaced.
    f.chooseBackground(f.picture(QStringLiteral("b.bmp"), TestPictures::solid(400, 300, Qt::blue)));
    QCOMPARE(f.window->frameGeometry().topLeft(), QPoint(10, 20));
    QCOMPARE(f.window->Picture1->picture().image().pixelColor(5, 5), QColor(Qt::blue));
}

void FrmChessBoardTest::backgroundThatFailsKeepsTheOldOneAndSaysWhy()
{
    BoardFixture f;
    f.chooseBackground(f.picture(QStringLiteral("a.bmp"), TestPictures::solid(400, 300, Qt::white)));
    // Holds on to the old picture, so that sharesWith can tell the very same picture from one that
    // was loaded again and merely looks alike.
    const Picture before = f.window->Picture1->picture();
    // Starts with the two letters of a bitmap file, but what follows is no valid header, so the
    // failure comes from the content and not from a missing file.
    f.chooseBackground(f.textFile(QStringLiteral("broken.bmp"), "BM this is not a bitmap"));
    QVERIFY(f.window->Picture1->picture().sharesWith(before));
    // The first background loaded without a message, so this one belongs to the broken file.
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].title, QStringLiteral("檔案輸出入"));
    QVERIFY(f.dialogs.messages[0].text.contains(QStringLiteral("broken.bmp")));
}

void FrmChessBoardTest::foregroundKeepsItsPlaceWhenBackgroundChanges()
{
    BoardFixture f;
    f.boardWith(1);
    // Pressed at the element's own corner, so the offset is zero and the element lands at (3000,
    // 1500).
    f.drag(0, 0, 0, 3000, 1500);
    // The new board is 50 pixels, or 750 twips, wide. The element at 3000 now lies outside it, and
    // neither it nor its record may be pulled back in.
    f.chooseBackground(f.picture(QStringLiteral("small.bmp"), TestPictures::solid(50, 50, Qt::gray)));
    QCOMPARE(f.window->Image1(0)->Left(), 3000.f);
    QCOMPARE(f.records().FrontPos()[0].Left, 3000.f);
}

void FrmChessBoardTest::askFileNameGivesAppRelativeNames_data()
{
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("in the folder") << "/opt/app" << "/opt/app/knight.gif" << "knight.gif";
    QTest::newRow("below it") << "/opt/app" << "/opt/app/pieces/knight.gif" << "pieces/knight.gif";
    QTest::newRow("beside it") << "/opt/app" << "/opt/pieces/knight.gif" << "../pieces/knight.gif";
    // "/opt/app2" begins with the text "/opt/app" but is a folder beside it. Comparing the names
    // as plain text would take the file for one inside the application folder.
    QTest::newRow("a folder whose name starts alike") << "/opt/app" << "/opt/app2/k.gif" << "../app2/k.gif";
    // The root folder already ends in its slash, so the file's name must come out whole and
    // without a leading slash.
    QTest::newRow("program in the root") << "/" << "/knight.gif" << "knight.gif";
    QTest::newRow("cancelled") << "/opt/app" << "" << "";
}

void FrmChessBoardTest::askFileNameGivesAppRelativeNames()
{
    QFETCH(QString, appDir);
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    // Works on the paths as text alone: none of these files or folders has to exist, and no window
    // is needed.
    QCOMPARE(AppNames::toAppRelative(appDir, chosen), expected);
    // The way back: resolved against the folder, the relative name must give the chosen file
    // again. "../pieces/knight.gif" from "/opt/app" cleans to "/opt/pieces/knight.gif".
    if (!chosen.isEmpty())
        QCOMPARE(QDir::cleanPath(QDir(appDir).filePath(expected)), chosen);
}

void FrmChessBoardTest::askFileNameAsksForTheRightDialog()
{
    // Through the commands: every Open-type dialog starts in the application
    // folder with its filter, only Save asks for a Save dialog, and a
    // cancelled dialog right after one that gave a name gives nothing.
    BoardFixture f;
    // The fixture records each dialog in order, and the checks below rely on that order: 0 for
    // this background, 1 for the picture, 2 for Save, 3 for Open.
    f.chooseBackground(f.picture(QStringLiteral("board.bmp"), TestPictures::solid(100, 100, Qt::white)));
    f.startSet(f.piece(QStringLiteral("sub/p.bmp")));
    f.save(QString());
    // The dialogs before this one gave names. A name left over here would let the cancelled
    // command go on with the wrong file.
    QCOMPARE(f.window->CommonDialog1.FileName, QString());
    QVERIFY(f.records().isModified());  // the cancelled save wrote nothing
    // The set still has unsaved changes, so Open first asks about them. The answer must be waiting
    // before the command runs, and No lets it go on to its file dialog.
    f.dialogs.answerMessage(QMessageBox::No);
    f.open(QString());
    QCOMPARE(f.dialogs.fileRequests.size(), 4);
    const bool expectSave[] = {false, false, true, false};
    // The picture filter splits into six entries of description and patterns, the position filter
    // into one.
    const int expectEntries[] = {6, 6, 1, 1};
    for (int i = 0; i < 4; ++i) {
        const FileDialogRequest& request = f.dialogs.fileRequests[i];
        QCOMPARE(request.forSave, expectSave[i]);
        QCOMPARE(request.initialDirectory, f.appDir());
        QCOMPARE(request.filters.size(), expectEntries[i]);
    }
    QCOMPARE(f.dialogs.fileRequests[0].filters[1].description, QStringLiteral("Windows 標準圖檔(*.bmp;*.dib)"));
    // The patterns of one entry are split at the semicolons, while the description before them
    // keeps its own.
    QCOMPARE(f.dialogs.fileRequests[0].filters[1].patterns, QStringList({"*.bmp", "*.dib"}));
    QCOMPARE(f.dialogs.fileRequests[2].filters[0].description, QStringLiteral("影像位置檔(*.pos)"));
    // The name in the record is relative to the application folder, with the subfolder kept.
    QCOMPARE(f.records().FrontFile(), std::string("sub/p.bmp"));
}

void FrmChessBoardTest::dragMovesByPointerOffset()
{
    BoardFixture f;
    f.boardWith(1);
    // Moves just the element and leaves its record alone; the drag starts from where the element
    // is shown.
    f.window->Image1(0)->move(600, 900);
    // X and Y count from the element's own corner. The press keeps them as the grip, the point of
    // the element that has to stay under the pointer.
    f.window->Image1_MouseDown(0, 1, 0, 30, 45);
    f.window->Image1_MouseMove(0, 1, 0, 130, 245);
    // The pointer is 100 twips right of the grip and 200 below it: 600 + 130 - 30 = 700 and 900 +
    // 245 - 45 = 1100.
    QCOMPARE(f.window->Image1(0)->Left(), 700.f);
    QCOMPARE(f.window->Image1(0)->Top(), 1100.f);
    // The grip stays as it was at the press; the move shifts the element and not the grip.
    QCOMPARE(f.window->DragX(), 30.f);
    QCOMPARE(f.window->DragY(), 45.f);
}

void FrmChessBoardTest::otherButtonsChangeNothing_data()
{
    QTest::addColumn<int>("pressButton");
    QTest::addColumn<int>("moveButtons");
    // Button values are 1 for left, 2 for right and 4 for middle. A move reports the sum of those
    // held, so 3 is left with right and 5 is left with middle.
    QTest::newRow("right press") << 2 << 2;
    QTest::newRow("middle press") << 4 << 4;
    QTest::newRow("left press, move with left and right") << 1 << 3;
    QTest::newRow("left press, move with left and middle") << 1 << 5;
}

void FrmChessBoardTest::otherButtonsChangeNothing()
{
    QFETCH(int, pressButton);
    QFETCH(int, moveButtons);
    BoardFixture f;
    f.boardWith(2);
    // Saving clears the modified flag, so any store caused by the events below would show up.
    f.save(f.path(QStringLiteral("s.pos")));
    QVERIFY(!f.records().isModified());
    const int16_t currentBefore = f.records().CurFront();

    f.window->Image1_MouseDown(0, int16_t(pressButton), 0, 10, 10);
    f.window->Image1_MouseMove(0, int16_t(moveButtons), 0, 500, 500);
    // No release follows a left press here, because that release would store the position and hide
    // what the move alone did.
    if (pressButton != 1)
        f.window->Image1_MouseUp(0, int16_t(pressButton), 0, 500, 500);

    QCOMPARE(f.window->Image1(0)->Left(), 0.f);
    QCOMPARE(f.window->Image1(0)->Top(), 0.f);
    QVERIFY(!f.records().isModified());
    // A left press does make its element current and set the grip, so these two hold just for the
    // other buttons.
    if (pressButton != 1) {
        QCOMPARE(f.records().CurFront(), currentBefore);
        QCOMPARE(f.window->DragX(), 0.f);
    }
}

void FrmChessBoardTest::dragPastLeftEdgeStoresNegativeLeft()
{
    BoardFixture f;
    f.boardWith(1);
    // Gripped at (150, 150) and released at (-300, 600): -300 - 150 = -450 and 600 - 150 = 450. A
    // negative place is kept, not clamped to the board's edge.
    f.drag(0, 150, 150, -300, 600);
    QCOMPARE(f.records().FrontPos()[0].Left, -450.f);
    QCOMPARE(f.records().FrontPos()[0].Top, 450.f);
    QVERIFY(f.records().isModified());
}

void FrmChessBoardTest::frameStaysDuringDragAndJumpsOnRelease()
{
    BoardFixture f;
    f.boardWith(1);  // a 20 x 20 pixel picture: 300 x 300 twips
    f.window->Image1(0)->move(100, 200);
    // The element was moved without its record; this release stores the new place and draws the
    // frame there.
    f.window->Image1_MouseUp(0, 1, 0, 0, 0);  // a plain click frames it
    const ShapeOutline& frame = *f.window->Shape1;
    // The frame lies 2 twips outside the element on each side: 100 - 2 = 98, 200 - 2 = 198 and 300
    // + 4 = 304.
    QCOMPARE(QRectF(frame.Left(), frame.Top(), frame.Width(), frame.Height()), QRectF(98, 198, 304, 304));
    QVERIFY(frame.isVisible());

    f.window->Image1_MouseDown(0, 1, 0, 0, 0);
    f.window->Image1_MouseMove(0, 1, 0, 1000, 0);
    // The element has moved by now, but the frame and the record stay at the last stored place
    // until the release.
    QCOMPARE(frame.Left(), 98.f);
    QCOMPARE(f.records().FrontPos()[0].Left, 100.f);
    f.window->Image1_MouseUp(0, 1, 0, 1000, 0);
    // The element is now at 100 + 1000 = 1100, and the frame again 2 twips to its left. The width
    // in the record stays the picture's own 300.
    QCOMPARE(frame.Left(), 1098.f);
    QCOMPARE(f.records().FrontPos()[0].Left, 1100.f);
    QCOMPARE(f.records().FrontPos()[0].Width, 300.f);
}

void FrmChessBoardTest::releaseFromAnotherElementStoresCurrentRecord()
{
    BoardFixture f;
    f.boardWith(2);
    f.window->Image1_MouseDown(0, 1, 0, 0, 0);
    f.window->Image1_MouseMove(0, 1, 0, 450, 600);
    // The release names element 1, but the press made element 0 current, and the release stores
    // the current one, at the place where the move left it.
    f.window->Image1_MouseUp(1, 1, 0, 0, 0);
    QCOMPARE(f.records().FrontPos()[0].Left, 450.f);
    QCOMPARE(f.records().FrontPos()[0].Top, 600.f);
    // Element 1 did not move, and the release that came under its index must not write to its
    // record.
    QCOMPARE(f.records().FrontPos()[1].Left, 0.f);
    QCOMPARE(f.window->Shape1->Left(), 448.f);
}

void FrmChessBoardTest::clickOnElementWithoutRecordLeavesNoRecord()
{
    BoardFixture f;
    f.chooseBackground(f.picture(QStringLiteral("board.bmp"), TestPictures::solid(100, 100, Qt::white)));
    // Element 0 exists from the start, before any set does. A drag on it goes through press, move
    // and release but finds no record to store into.
    f.drag(0, 10, 10, 500, 500);
    QCOMPARE(f.records().FrontCount(), int16_t(0));
    // The count and the list are checked separately, since a record added to the list without
    // raising the count would otherwise go unnoticed.
    QVERIFY(f.records().FrontPos().empty());
    QVERIFY(!f.records().isModified());
    QVERIFY(!f.window->Shape1->isVisible());
    QVERIFY(!f.window->mnuSavePos->isEnabled());
}

void FrmChessBoardTest::realMouseDragThroughTheWindow()
{
    BoardFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.boardWith(2);
    // Lets the event loop deliver the layout and paint events still waiting, so that the positions
    // mapped below are the final ones.
    QTest::qWait(20);
    QWidget* viewport = f.window->Picture1;
    // The events go to the window's handle, which takes window coordinates; this maps a point of
    // the box to them, past the menu bar and the box's offset.
    auto at = [&](QPoint inBox) { return viewport->mapTo(f.window.get(), inBox); };
    QWindow* handle = f.window->windowHandle();

    // Element 1 lies on top of element 0 at (0, 0); grab it at (5, 6) pixels
    // and carry it to (45, 36) and then far past the window's edge.
    QTest::mousePress(handle, Qt::LeftButton, {}, at(QPoint(5, 6)));
    // Both elements cover (5, 6), and the press must go to the upper one, element 1.
    QCOMPARE(f.records().CurFront(), int16_t(1));
    QTest::mouseMove(handle, at(QPoint(45, 36)));
    // Gripped at (5, 6), the element follows to 45 - 5 = 40 and 36 - 6 = 30 pixels, which are 600
    // and 450 twips.
    QCOMPARE(f.window->Image1(1)->Left(), 600.f);
    QCOMPARE(f.window->Image1(1)->Top(), 450.f);
    // While the button is held, the widget that took the press keeps getting the moves, even those
    // outside it.
    QTest::mouseMove(handle, at(QPoint(-50, 36)));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, at(QPoint(-50, 36)));
    // The pointer at -50 less the grip of 5 gives -55 pixels, or -825 twips.
    QCOMPARE(f.records().FrontPos()[1].Left, -55.f * 15);
    QCOMPARE(f.records().FrontPos()[1].Top, 450.f);
    QCOMPARE(f.records().FrontPos()[0].Left, 0.f);
    QVERIFY(f.window->mnuSavePos->isEnabled());
}

void FrmChessBoardTest::pressAfterLostReleaseGoesToElementUnderPointer()
{
    BoardFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.boardWith(2);
    // Each element is 20 pixels wide, so at 100 pixels to the right the two no longer overlap and
    // each press below has a single target.
    f.drag(1, 0, 0, 1500, 0);  // element 1 to (1500, 0): 100 pixels right
    QWindow* handle = f.window->windowHandle();
    auto at = [&](QPoint p) { return f.window->Picture1->mapTo(f.window.get(), p); };

    // A press on element 1 whose release never arrives (a popup took it),
    // then a press on element 0: that one must get it.
    QTest::mousePress(handle, Qt::LeftButton, {}, at(QPoint(105, 5)));
    QCOMPARE(f.records().CurFront(), int16_t(1));
    // The second press comes while the first drag still counts as held. It must be aimed by the
    // pointer and not by the element that was held.
    QTest::mousePress(handle, Qt::LeftButton, {}, at(QPoint(5, 5)));
    QCOMPARE(f.records().CurFront(), int16_t(0));
    // The grip is measured within element 0: 5 pixels are 75 twips. Against the old element the
    // same point would give a negative number.
    QCOMPARE(f.window->DragX(), 75.f);
    QTest::mouseMove(handle, at(QPoint(15, 5)));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, at(QPoint(15, 5)));
    // Moved from 5 to 15 pixels, which is 150 twips; element 1 must stay where the first drag put
    // it.
    QCOMPARE(f.records().FrontPos()[0].Left, 150.f);
    QCOMPARE(f.records().FrontPos()[1].Left, 1500.f);
}

void FrmChessBoardTest::dragWhoseReleaseIsLostEndsAsAReleaseWould_data()
{
    // The string chooses the branch in the test; the row's name describes the case for the test
    // report.
    QTest::addColumn<QString>("interruption");
    QTest::newRow("a menu opens (Alt+I) and takes the release") << "menu";
    QTest::newRow("another window is activated and takes the release") << "window";
    QTest::newRow("the button is found up on the next move") << "buttonUp";
    QTest::newRow("a new left press comes without a release") << "press";
}

// Element 1 is carried from (0, 0) to (40, 30) pixels; then its release
// never reaches the box. The record, the frame and the flag must follow the
// element as shown, and a later save must write that place.
void FrmChessBoardTest::dragWhoseReleaseIsLostEndsAsAReleaseWould()
{
    QFETCH(QString, interruption);
    BoardFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.boardWith(2);
    // Clears the modified flag before the drag, so that it being set afterwards proves the
    // interrupted drag was stored.
    f.save(f.path(QStringLiteral("before.pos")));
    QVERIFY(!f.records().isModified());
    QWidget* box = f.window->Picture1;
    auto at = [&](QPoint inBox) { return box->mapTo(f.window.get(), inBox); };
    QWindow* handle = f.window->windowHandle();

    QTest::mousePress(handle, Qt::LeftButton, {}, at(QPoint(5, 6)));
    QTest::mouseMove(handle, at(QPoint(45, 36)));
    QCOMPARE(f.window->Image1(1)->Left(), 600.f);
    QCOMPARE(f.records().FrontPos()[1].Left, 0.f);  // still dragging

    // Declared outside the branches so that the second window lives to the end of the test and
    // does not close, handing activation back, before the checks.
    std::unique_ptr<QWidget> other;
    if (interruption == QLatin1String("menu")) {
        QTest::keyClick(f.window.get(), Qt::Key_I, Qt::AltModifier);
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        QWidget* popup = QApplication::activePopupWidget();
        // The release goes to the popup's own window, as it would for a user, so the box never
        // learns of it.
        QTest::mouseRelease(popup->windowHandle(), Qt::LeftButton, {}, QPoint(2, 2));
        // The release may have closed the menu already; Escape is sent only if it is still open.
        if (QApplication::activePopupWidget())
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    } else if (interruption == QLatin1String("window")) {
        other = std::make_unique<QWidget>();
        other->resize(100, 100);
        other->show();
        other->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(other.get()));
        QTest::mouseRelease(other->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    } else if (interruption == QLatin1String("buttonUp")) {
        const QPoint inBox(46, 37);
        // Sent straight to the box with no button reported as held, which is how a lost release
        // first shows when the pointer comes back.
        QMouseEvent move(QEvent::MouseMove, inBox, box->mapToGlobal(inBox), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(box, &move);
        // The pointer is one pixel further than before. Had the move still counted as a drag, the
        // element would now stand at 615.
        QCOMPARE(f.window->Image1(1)->Left(), 600.f);  // that move moves nothing
    } else {
        // A press elsewhere on the board, on no element.
        QTest::mousePress(handle, Qt::LeftButton, {}, at(QPoint(150, 150)));
    }

    // 45 - 5 = 40 and 36 - 6 = 30 pixels, so the place last shown is what must be stored,
    // whichever way the drag ended.
    QCOMPARE(f.records().FrontPos()[1].Left, 600.f);
    QCOMPARE(f.records().FrontPos()[1].Top, 450.f);
    // The frame follows the stored place by its usual 2 twips: 600 - 2 and 450 - 2.
    QCOMPARE(f.window->Shape1->Left(), 598.f);
    QCOMPARE(f.window->Shape1->Top(), 448.f);
    QVERIFY(f.window->Shape1->isVisible());
    QVERIFY(f.records().isModified());
    QVERIFY(f.window->mnuSavePos->isEnabled());
    QCOMPARE(f.records().FrontPos()[0].Left, 0.f);

    // Nothing is held any more: moves with no button move nothing, and a
    // release that comes late stores nothing new.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, at(QPoint(150, 150)));
    QCOMPARE(f.window->Image1(1)->Left(), 600.f);
    f.save(f.path(QStringLiteral("after.pos")));
    // One line for each record in element order: name, left, top, width and height. The late
    // release has left both places as they were.
    QCOMPARE(f.bytesOf(QStringLiteral("after.pos")),
             QByteArray("\"p.bmp\",0,0,300,300\r\n\"p.bmp\",600,450,300,300\r\n"));
}

void FrmChessBoardTest::pixelConversionIsSafeForEveryFloat_data()
{
    QTest::addColumn<float>("twips");
    QTest::addColumn<int>("pixels");
    // The largest pixel position the conversion gives, in either direction; beyond it the result
    // stays at the limit, as converting an out-of-range float to int is undefined in C++.
    constexpr int L = TwipScale::PixelLimit;
    QTest::newRow("zero") << 0.f << 0;
    QTest::newRow("one pixel") << 15.f << 1;
    QTest::newRow("minus one pixel") << -15.f << -1;
    // 7.5 / 15 is 0.5, which becomes 1 and not 0.
    QTest::newRow("half a pixel rounds away from zero") << 7.5f << 1;
    QTest::newRow("the last pixel a window can place") << float(L) * 15 << L;
    QTest::newRow("1e30") << 1e30f << L;
    QTest::newRow("-1e30") << -1e30f << -L;
    QTest::newRow("largest float") << FLT_MAX << L;
    QTest::newRow("lowest float") << -FLT_MAX << -L;
    QTest::newRow("smallest subnormal") << std::nextafter(0.f, 1.f) << 0;
    QTest::newRow("infinity") << INFINITY << L;
    QTest::newRow("minus infinity") << -INFINITY << -L;
    // A NaN compares false with everything, so a plain range check can let it through; it has to
    // come out as the positive limit.
    QTest::newRow("NaN") << NAN << L;
}

void FrmChessBoardTest::pixelConversionIsSafeForEveryFloat()
{
    QFETCH(float, twips);
    QFETCH(int, pixels);
    // A default scale has 15 twips to the pixel in both directions, as the rows assume.
    const TwipScale scale;
    QCOMPARE(scale.xToPixels(twips), pixels);
    QCOMPARE(scale.yToPixels(twips), pixels);
}

// Places far beyond what a window can show (a hand-edited file): the
// records keep them exactly and save them back, while their elements lie
// far off the board, cover nothing and take no clicks.
void FrmChessBoardTest::farOffPlacesStayInTheRecordAndOffTheBoard()
{
    BoardFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.boardWith(1);
    // Saved first so that the Open below finds no unsaved changes and asks nothing.
    f.save(f.path(QStringLiteral("x.pos")));
    f.piece(QStringLiteral("a.bmp"), 20);
    // Three records on one picture: one at the origin, one far right and far down, and one far
    // left at the top.
    f.open(f.textFile(QStringLiteral("far.pos"), "\"a.bmp\",0,0,300,300\r\n\"a.bmp\",1e30,1e30,300,300\r\n"
                                                 "\"a.bmp\",-3.4e38,0,300,300\r\n"));
    QCOMPARE(f.records().FrontCount(), int16_t(3));
    const QRect board = f.window->Picture1->rect();
    for (int i = 1; i < 3; ++i) {
        const QRect rect = f.window->Image1(int16_t(i))->pixelRect();
        QVERIFY2(!rect.intersects(board), qPrintable(QStringLiteral("element %1 at %2,%3").arg(i).arg(rect.x()).arg(rect.y())));
        // The last record has 0 for its top, so just the horizontal distance is checked. The test
        // allows one pixel less than the limit.
        QVERIFY(std::abs(rect.x()) >= TwipScale::PixelLimit - 1);
    }

    // A real click at the top-left corner reaches element 0, not a far-off one.
    QWindow* handle = f.window->windowHandle();
    // Position (5, 5) lies in element 0. A far-off place that wrapped round on conversion could
    // have put another element on top of it.
    const QPoint corner = f.window->Picture1->mapTo(f.window.get(), QPoint(5, 5));
    QTest::mousePress(handle, Qt::LeftButton, {}, corner);
    QTest::mouseMove(handle, corner + QPoint(10, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, corner + QPoint(10, 0));
    QCOMPARE(f.records().CurFront(), int16_t(0));
    QCOMPARE(f.records().FrontPos()[0].Left, 150.f);
    QVERIFY(f.window->Shape1->pixelRect().intersects(board));

    // A far-off element stored anew keeps its place exactly.
    f.window->Image1_MouseDown(1, 1, 0, 0, 0);
    f.window->Image1_MouseUp(1, 1, 0, 0, 0);
    f.save(f.path(QStringLiteral("back.pos")));
    const ReadPosResult back = ReadPosText(f.bytesOf(QStringLiteral("back.pos")).toStdString());
    QVERIFY(back.status.ok());
    QCOMPARE(back.records.size(), size_t(3));
    // The first record carries the 10 pixels of the real drag above; the other two are the values
    // from the opened file.
    const float expected[][2] = {{150, 0}, {1e30f, 1e30f}, {-3.4e38f, 0}};
    for (size_t i = 0; i < 3; ++i) {
        // Compares the bits, since QCOMPARE allows floats a small relative difference. Writing the
        // number as text and reading it back must not change even its last bit.
        QVERIFY(std::memcmp(&back.records[i].Left, &expected[i][0], sizeof(float)) == 0);
        QVERIFY(std::memcmp(&back.records[i].Top, &expected[i][1], sizeof(float)) == 0);
        QCOMPARE(back.records[i].Width, 300.f);
    }
}

void FrmChessBoardTest::quitClosesWithoutAsking()
{
    BoardFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.boardWith(1);
    // Building the board may have produced messages; what counts below is whether quitting adds
    // one.
    f.dialogs.messages.clear();
    // Ctrl+Q is the shortcut of the quit item, so the test takes the same way through the menu's
    // action as a user.
    QTest::keyClick(f.window.get(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!f.window->isVisible());
    QVERIFY(f.dialogs.messages.isEmpty());
}

BOARD_TEST_MAIN(FrmChessBoardTest)
#include "frmchessboard_test.moc"
