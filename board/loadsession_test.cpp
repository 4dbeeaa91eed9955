// Commands that load pictures keep the window's event loop running: answers
// are placed as they come, a long load can be cancelled, input can't start
// another command meanwhile, and the board holds a bounded number of pixels.

#include "givenfiles.h"
#include "loadsession.h"
#include "messages.h"
#include "testing/boardfixture.h"
#include "testing/boardtestmain.h"
#include "testing/scripteddecoder.h"

#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <functional>
#include <numeric>

// Plays a user against a window whose pictures come from a scripted decoder, which keeps its
// answers back while holding is set and gives them out on a release call. A command such as
// f.open() returns only when its load has ended, so whatever has to happen or be looked at during
// the load is set up beforehand, on a timer or on the decoder's pictureRequested signal. Those
// callbacks write what they saw into local flags, and the test checks the flags after the command
// returns. Two tests near the end drive a LoadSession directly, without a board command around it.
class LoadSessionTest : public QObject {
    Q_OBJECT

private slots:
    void picturesArePlacedAsTheyArrive();
    // Qt Test runs a slot ending in _data before the slot of the same name and then repeats the
    // test once per row, so the two names have to stay in step.
    void cancelLeavesPlaceholdersAndOneMessage_data();
    void cancelLeavesPlaceholdersAndOneMessage();
    void inputCannotStartACommandDuringALoad();
    void pausedCommandsGetBackWhatWasAskedMeanwhile();
    void progressWaitsForAnOpenMenu();
    void closingDuringALoadEndsTheDecoding_data();
    void closingDuringALoadEndsTheDecoding();
    void cancelWhileThePositionFileIsReadEndsTheOpen_data();
    void cancelWhileThePositionFileIsReadEndsTheOpen();
    void everyWayOutEndsGivenFilesAtOnce_data();
    void everyWayOutEndsGivenFilesAtOnce();
    void longNamesInMessagesAreCutInTheMiddle();
    void everyCommandWaitsThroughTheEventLoop_data();
    void everyCommandWaitsThroughTheEventLoop();
    void boardStaysWithinItsPixelBudget();
    void equalNamesAndEqualFilesAreDecodedOnce();
    void everyCauseIsNamedWithTheFile_data();
    void everyCauseIsNamedWithTheFile();
    void answersOfOneBatchArePlacedInSlices_data();
    void answersOfOneBatchArePlacedInSlices();
    void answersBeforeTheWaitArePlacedOnlyInIt();

private:
    // A background and the files a position file names, each a few bytes:
    // the scripted decoder makes the pixels.
    static void prepare(BoardFixture& f, const QStringList& files, const QStringList& records)
    {
        f.textFile(QStringLiteral("board.bmp"), "b");
        // Only the names in files exist on disk. A name that is in records alone stands for a
        // missing file, as gone.gif does in the cancel test.
        for (const QString& file : files)
            f.textFile(file, "p");
        QByteArray text;
        // One line per record, with the second field 400 further on each time: for {"a.gif",
        // "b.gif"} the second line is "b.gif",400,0,300,300. The first record therefore starts at
        // 0, which the drag test relies on.
        for (int i = 0; i < records.size(); ++i)
            text += QStringLiteral("\"%1\",%2,0,300,300\r\n").arg(records[i]).arg(i * 400).toUtf8();
        f.textFile(QStringLiteral("set.pos"), text);
    }
    // Null when the window has no such dialog. The tests use that to check that it is gone after a
    // command, and look it up afresh instead of keeping the pointer.
    static QProgressDialog* progressOf(const BoardFixture& f)
    {
        return f.window->findChild<QProgressDialog*>(QStringLiteral("loadProgress"));
    }
    // Takes a plain widget, unlike progressOf, because one test builds a window of its own beside
    // the fixture's.
    static bool progressShown(const QWidget& window)
    {
        auto* progress = window.findChild<QProgressDialog*>(QStringLiteral("loadProgress"));
        return progress && progress->isVisible();
    }
    // Runs then once, as soon as ready holds, checked the way a user would
    // see it: every 20 ms while the command waits.
    static void once(QTimer& poll, std::function<bool()> ready, std::function<void()> then)
    {
        // ready and then are copied into the connection, but what they capture by reference is
        // not, so those locals must live as long as poll does. Poll is also the context object:
        // when it is destroyed the connection goes with it.
        QObject::connect(&poll, &QTimer::timeout, &poll, [&poll, ready, then] {
            if (!ready())
                return;
            // Stopped before then runs: then may click or type and so let events through, and a
            // timer still running could call it a second time.
            poll.stop();
            then();
        });
        poll.start(20);
    }
};

void LoadSessionTest::picturesArePlacedAsTheyArrive()
{
    // Declared before the fixture, here and in the other tests, so that it is destroyed after the
    // window that holds a pointer to it.
    ScriptedDecoder decoder;
    BoardFixture f(&decoder);
    prepare(f, {"a.gif", "b.gif", "c.gif"}, {"a.gif", "b.gif", "c.gif"});
    // A width found nowhere else on this board, so that the middle picture can be recognised: at
    // 15 twips to the pixel, 30 pixels are the 450 twips checked below.
    decoder.sizes.insert(QStringLiteral("b.gif"), QSize(30, 10));
    f.chooseBackground(f.path(QStringLiteral("board.bmp")));
    // Set only after the background is in. Set earlier, the background's own request would be held
    // and chooseBackground would wait with nothing to release it.
    decoder.holding = true;

    bool secondShownAlone = false;
    connect(&decoder, &ScriptedDecoder::pictureRequested, this, [&] {
        // The signal comes for the earlier requests too; the script starts only when the third is
        // held.
        if (decoder.heldCount() != 3)
            return;
        // All three are asked for before any answer; then they come one by
        // one, and each is on the board before the next is in.
        QTimer::singleShot(0, &decoder, [&] {
            // The second record is answered first, which shows that pictures are placed in the
            // order of the answers and not of the records.
            decoder.releaseFile(QStringLiteral("b.gif"));
            // Three placing intervals leave time for the answer to be placed. The other two are
            // still held then, so their images have to be empty, not placeholders.
            QTimer::singleShot(3 * LoadSession::PlaceEveryMs, &decoder, [&] {
                secondShownAlone = f.window->Image1(1)->picture().widthTwips() == 450.f
                                   && f.window->Image1(0)->picture().isEmpty()
                                   && f.window->Image1(2)->picture().isEmpty();
                decoder.releaseAll();
            });
        });
    });
    f.open(f.path(QStringLiteral("set.pos")));
    QVERIFY(secondShownAlone);
    QCOMPARE(f.records().FrontCount(), int16_t(3));
    for (int i = 0; i < 3; ++i)
        QVERIFY(!f.window->Image1(i)->picture().isEmpty() && !f.window->Image1(i)->picture().isPlaceholder());
    QCOMPARE(f.dialogs.messages.size(), 0);
}

void LoadSessionTest::cancelLeavesPlaceholdersAndOneMessage_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("the Cancel button") << false;
    QTest::newRow("the Escape key") << true;
}

// Five records name four files, one of them missing. One picture is let through before the cancel,
// so the result mixes a shown picture, cancelled ones and a missing one, and a single message has
// to account for them.
void LoadSessionTest::cancelLeavesPlaceholdersAndOneMessage()
{
    QFETCH(bool, byEscape);
    ScriptedDecoder decoder;
    BoardFixture f(&decoder);
    // b.gif is named twice and gone.gif is never written. After the cancel, records 1 to 4 lack a
    // picture, which gives the 4 in the message, while only two files, b.gif and c.gif, were
    // cancelled.
    prepare(f, {"a.gif", "b.gif", "c.gif"}, {"a.gif", "b.gif", "c.gif", "b.gif", "gone.gif"});
    f.chooseBackground(f.path(QStringLiteral("board.bmp")));
    decoder.holding = true;

    bool dialogWasLate = false;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    once(poll, [&] { return progressShown(*f.window); }, [&] {
        QProgressDialog* progress = progressOf(f);
        // The clock started before the Open, so a dialog shown on time is seen no earlier than its
        // delay; 50 ms are allowed for timers that fire a little early. A dialog shown at once
        // leaves the flag false.
        dialogWasLate = clock.elapsed() >= LoadSession::ProgressDelayMs - 50;
        decoder.releaseFile(QStringLiteral("a.gif"));
        // The input is sent from a later turn of the event loop, not from inside the poll's
        // callback. With the dialog as context, nothing is sent if it has gone by then.
        QTimer::singleShot(0, progress, [progress, byEscape] {
            // The key goes to the dialog's native window and not to a widget, so it takes the
            // route of a real key press through the window.
            if (byEscape)
                QTest::keyClick(progress->windowHandle(), Qt::Key_Escape);
            else
                QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
        });
    });
    f.open(f.path(QStringLiteral("set.pos")));

    QVERIFY(dialogWasLate);
    QVERIFY(!progressOf(f));
    // Every record stays as read; what wasn't decoded shows the placeholder.
    QCOMPARE(f.records().FrontCount(), int16_t(5));
    QCOMPARE(QString::fromStdString(f.records().FrontPos()[3].PicFile), QStringLiteral("b.gif"));
    QVERIFY(!f.window->Image1(0)->picture().isPlaceholder());
    for (int i = 1; i < 5; ++i)
        QVERIFY2(f.window->Image1(i)->picture().isPlaceholder(), qPrintable(QString::number(i)));
    QCOMPARE(decoder.heldCount(), 0);
    // One cancel for each of the two files still held. The second record of b.gif shares the first
    // one's request.
    QVERIFY(decoder.cancels >= 2);
    QCOMPARE(f.dialogs.messages.size(), 1);
    const QString text = f.dialogs.messages[0].text;
    QVERIFY2(text.contains(QStringLiteral("有 4 個前景圖無法顯示")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("gone.gif（找不到檔案）")), qPrintable(text));
    // Counts files, not records: 2 here, against the 4 images counted above.
    QVERIFY2(text.contains(Texts::filesCancelled(2)), qPrintable(text));
    QVERIFY(f.window->mnuInsertFront->isEnabled());
}

// Tries three ways to interfere while b.gif is held: the menu's access key, a click on a greyed
// item and a drag. The same drag is repeated after the load, to prove that it does move the
// picture when input is allowed.
void LoadSessionTest::inputCannotStartACommandDuringALoad()
{
    ScriptedDecoder decoder;
    BoardFixture f(&decoder);
    prepare(f, {"a.gif", "b.gif"}, {"a.gif", "b.gif"});
    f.chooseBackground(f.path(QStringLiteral("board.bmp")));
    f.window->show();
    // Keys, clicks and popups need a window that is really on screen, so the test waits for it
    // before the load begins.
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    decoder.holding = true;

    QMenu* menu = f.window->findChild<QMenu*>(QStringLiteral("mnuEditIconMenu"));
    QVERIFY(menu);
    bool menuOpened = false, openPaused = false, quitAvailable = false;
    int loadsStarted = 0;
    QPoint placeDuring;
    connect(&decoder, &ScriptedDecoder::pictureRequested, this, [&] {
        // The increment is reached only when two requests are held. The first time it lets the
        // script run; if a second load ever started, the count would go to 2 and fail the check
        // for 1 below.
        if (decoder.heldCount() != 2 || loadsStarted++ > 0)
            return;
        QTimer::singleShot(0, &decoder, [&] {
            // One picture has to be on the board during the load, or there would be nothing for
            // the drag to take hold of.
            decoder.releaseFile(QStringLiteral("a.gif"));
            QTimer::singleShot(3 * LoadSession::PlaceEveryMs, &decoder, [&] {
                // The menu's access key opens it, with its commands greyed.
                QTest::keyClick(f.window.get(), Qt::Key_I, Qt::AltModifier);
                QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 2000);
                menuOpened = QApplication::activePopupWidget() == menu;
                openPaused = !f.window->munOpenPos->isEnabled() && !f.window->mnuInsertFront->isEnabled();
                quitAvailable = f.window->mnuQuit->isEnabled();
                // Choosing a greyed item starts nothing; the menu closes.
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(f.window->munOpenPos).center());
                QTest::keyClick(menu, Qt::Key_Escape);
                QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), 2000);
                // A drag of the picture already shown moves nothing.
                QWidget* box = f.window->Picture1;
                const QPoint grab = f.window->Image1(0)->pixelRect().center();
                QTest::mousePress(box, Qt::LeftButton, {}, grab);
                QTest::mouseMove(box, grab + QPoint(40, 30));
                QTest::mouseRelease(box, Qt::LeftButton, {}, grab + QPoint(40, 30));
                placeDuring = f.window->Image1(0)->pixelRect().topLeft();
                decoder.releaseAll();
            });
        });
    });
    // Taken before the Open, so that a second file question, which a started command would ask,
    // shows up as one too many.
    const qsizetype asked = f.dialogs.fileRequests.size();
    f.open(f.path(QStringLiteral("set.pos")));
    QVERIFY(menuOpened);
    QVERIFY(openPaused);
    QVERIFY(quitAvailable);
    QCOMPARE(loadsStarted, 1);
    QCOMPARE(f.dialogs.fileRequests.size(), asked + 1);  // only the Open's own file question
    // The first record lies at 0,0, so any movement caused by the drag would show here.
    QCOMPARE(placeDuring, QPoint(0, 0));
    QCOMPARE(f.records().FrontPos()[0].Left, 0.f);
    QVERIFY(!f.records().isModified());
    // Afterwards the commands are back and the window takes input again.
    QVERIFY(f.window->munOpenPos->isEnabled());
    QVERIFY(f.window->mnuInsertFront->isEnabled());
    QWidget* box = f.window->Picture1;
    const QPoint grab = f.window->Image1(0)->pixelRect().center();
    QTest::mousePress(box, Qt::LeftButton, {}, grab);
    QTest::mouseMove(box, grab + QPoint(40, 30));
    QTest::mouseRelease(box, Qt::LeftButton, {}, grab + QPoint(40, 30));
    // 40 pixels to the right at 15 twips each are 600 twips, from a start at 0.
    QCOMPARE(f.records().FrontPos()[0].Left, 600.f);
}

// A menu opened during a load stays open past the progress dialog's
// delay: the dialog comes once the menu is closed.
void LoadSessionTest::progressWaitsForAnOpenMenu()
{
    ScriptedDecoder decoder;
    BoardFixture f(&decoder);
    prepare(f, {"a.gif"}, {"a.gif"});
    f.chooseBackground(f.path(QStringLiteral("board.bmp")));
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    decoder.holding = true;
    QMenu* menu = f.window->findChild<QMenu*>(QStringLiteral("mnuEditIconMenu"));
    // The middle flag starts as true and the others as false, so that the test fails if the
    // callbacks never run.
    bool openPastDelay = false, progressWhileOpen = true, progressAfter = false;
    connect(&decoder, &ScriptedDecoder::pictureRequested, this, [&] {
        QTimer::singleShot(0, &decoder, [&] {
            QTest::keyClick(f.window.get(), Qt::Key_I, Qt::AltModifier);
            // 300 ms past the delay: without the open menu, the dialog would be up by now.
            QTimer::singleShot(LoadSession::ProgressDelayMs + 300, &decoder, [&] {
                openPastDelay = menu->isVisible();
                progressWhileOpen = progressShown(*f.window);
                menu->close();
                // The dialog is not expected the moment the menu closes, but at one of the next
                // rechecks. The picture stays held until then, as the load would otherwise end
                // before the dialog could come.
                QTimer::singleShot(3 * LoadSession::PopupRecheckMs, &decoder, [&] {
                    progressAfter = progressShown(*f.window);
                    decoder.releaseAll();
                });
            });
        });
    });
    f.open(f.path(QStringLiteral("set.pos")));
    QVERIFY(openPastDelay);
    QVERIFY(!progressWhileOpen);
    QVERIFY(progressAfter);
}

// What the program asks of a command while it is paused is what it has
// once the pause ends; the menus' own entries and the kept commands stay.
void LoadSessionTest::pausedCommandsGetBackWhatWasAskedMeanwhile()
{
    // No board is needed here: PausedCommands is given a bare window and works on the actions in
    // its menu bar.
    QWidget window;
    auto* bar = new QMenuBar(&window);
    QMenu* menu = bar->addMenu(QStringLiteral("menu"));
    QAction* plain = menu->addAction(QStringLiteral("plain"));
    QAction* wasOff = menu->addAction(QStringLiteral("was off"));
    QAction* turnedOn = menu->addAction(QStringLiteral("turned on"));
    QAction* turnedOff = menu->addAction(QStringLiteral("turned off"));
    QAction* kept = menu->addAction(QStringLiteral("kept"));
    // wasOff and turnedOn both start disabled. The first is left alone during the pause and must
    // come back disabled; the second is asked for meanwhile and must come back enabled.
    wasOff->setEnabled(false);
    turnedOn->setEnabled(false);
    // Marked before the pause begins, so that the action is left out of it.
    PausedCommands::keepAvailable(*kept);
    {
        // The pause lasts as long as this object. The block around it ends the pause, and the
        // checks after the block see what it gives back.
        PausedCommands paused(window);
        for (QAction* action : {plain, wasOff, turnedOn, turnedOff})
            QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
        QVERIFY(kept->isEnabled());
        // The entry that opens the menu stays enabled, so a user can still open it and see its
        // commands greyed.
        QVERIFY(menu->menuAction()->isEnabled());
        turnedOn->setEnabled(true);
        // The action already reads as disabled, so this changes nothing visible now. The request
        // still has to be remembered, or the end of the pause would enable the action again.
        turnedOff->setEnabled(false);
        QVERIFY(!turnedOn->isEnabled());
    }
    QVERIFY(plain->isEnabled());
    QVERIFY(!wasOff->isEnabled());
    QVERIFY(turnedOn->isEnabled());
    QVERIFY(!turnedOff->isEnabled());
    QVERIFY(kept->isEnabled());
    // The pause leaves no action group behind on an action that had none.
    QVERIFY(!plain->actionGroup());
}

void LoadSessionTest::closingDuringALoadEndsTheDecoding_data()
{
    QTest::addColumn<bool>("byCtrlQ");
    QTest::newRow("the window closed") << false;
    QTest::newRow("Ctrl+Q") << true;
}

// Both pictures stay held and the test never releases them, so the Open can return only because
// closing the window ends the wait.
void LoadSessionTest::closingDuringALoadEndsTheDecoding()
{
    QFETCH(bool, byCtrlQ);
    ScriptedDecoder decoder;
    BoardFixture f(&decoder);
    prepare(f, {"a.gif", "b.gif"}, {"a.gif", "b.gif"});
    f.chooseBackground(f.path(QStringLiteral("board.bmp")));
    f.window->show();
    decoder.holding = true;
    connect(&decoder, &ScriptedDecoder::pictureRequested, this, [&] {
        // Waits for the second request, so that the window closes with two answers outstanding.
        // The close itself comes from a later turn of the event loop, not from inside the request.
        if (decoder.heldCount() == 2)
            QTimer::singleShot(0, f.window.get(), [&] {
                if (byCtrlQ)
                    QTest::keyClick(f.window.get(), Qt::Key_Q, Qt::ControlModifier);
                else
                    f.window->close();
            });
    });
    QElapsedTimer clock;
    clock.start();
    f.open(f.path(QStringLiteral("set.pos")));
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(decoder.shutDowns, 1);
    QCOMPARE(decoder.heldCount(), 0);
    // Closing is not reported like a cancel: the pictures that never came give no message.
    QCOMPARE(f.dialogs.messages.size(), 0);
    QVERIFY(!f.window->isVisible());
}

void LoadSessionTest::cancelWhileThePositionFileIsReadEndsTheOpen_data()
{
    QTest::addColumn<bool>("unsavedAnsweredNo");
    QTest::newRow("nothing unsaved") << false;
    QTest::newRow("unsaved work, answered No") << true;
}

// Here the position file itself is held, so the cancel comes before a single record is known. The
// Open has to end without frame, records or picture requests.
void LoadSessionTest::cancelWhileThePositionFileIsReadEndsTheOpen()
{
    QFETCH(bool, unsavedAnsweredNo);
    ScriptedDecoder decoder;
    BoardFixture f(&decoder);
    prepare(f, {"a.gif"}, {"a.gif", "a.gif", "a.gif"});
    f.chooseBackground(f.path(QStringLiteral("board.bmp")));
    if (unsavedAnsweredNo) {
        // Starting a set leaves unsaved work, so the Open asks about it first. The answer is
        // queued beforehand because the Open blocks once it is called.
        f.startSet(f.path(QStringLiteral("a.gif")));
        f.dialogs.answerMessage(QMessageBox::No);
    }
    f.window->show();
    f.dialogs.messages.clear();
    // The background, and in one row the started set, have already asked for pictures. The test
    // compares with this number instead of expecting none.
    const int picturesAsked = int(decoder.requested.size());
    decoder.holdingPositions = true;
    QTimer poll;
    once(poll, [&] { return progressShown(*f.window); },
         [&] { QTest::mouseClick(progressOf(f)->findChild<QPushButton*>(), Qt::LeftButton); });
    f.open(f.path(QStringLiteral("set.pos")));

    QCOMPARE(decoder.positionReads, 1);
    QCOMPARE(decoder.cancels, 1);
    QVERIFY(!progressOf(f));
    // As if the Open dialog had been cancelled: the board as the question
    // left it, no frame, the three items as they were, no message.
    QCOMPARE(f.records().FrontCount(), int16_t(0));
    QVERIFY(!f.window->Shape1->isVisible());
    QCOMPARE(f.window->mnuInsertFront->isEnabled(), false);
    QCOMPARE(f.window->mnuLoadFront->isEnabled(), false);
    QCOMPARE(f.window->mnuDelFront->isEnabled(), false);
    QCOMPARE(f.dialogs.messages.size(), unsavedAnsweredNo ? 1 : 0);  // the question only
    QCOMPARE(int(decoder.requested.size()), picturesAsked);
}

void LoadSessionTest::everyWayOutEndsGivenFilesAtOnce_data()
{
    QTest::addColumn<QString>("wayOut");
    QTest::addColumn<bool>("duringProgress");
    QTest::newRow("Ctrl+Q") << "ctrl+q" << false;
    QTest::newRow("Ctrl+Q, progress shown") << "ctrl+q" << true;
    QTest::newRow("close button") << "close button" << false;
    QTest::newRow("close button, progress shown") << "close button" << true;
    QTest::newRow("Cancel") << "cancel" << true;
}

// GivenFiles opens a background and then a position file in one run. The way out is taken while
// the background is held, so the second step must not begin.
void LoadSessionTest::everyWayOutEndsGivenFilesAtOnce()
{
    QFETCH(QString, wayOut);
    QFETCH(bool, duringProgress);
    ScriptedDecoder decoder;
    ScriptedDialogs shown;
    GivenFiles given(shown);
    // Supplies the files and the application directory only. The window under test is the one
    // built below, whose dialogs go through given.
    BoardFixture f(&decoder);
    prepare(f, {"a.gif"}, {"a.gif"});
    frmChessBoard::Environment environment;
    environment.applicationDirectory = f.appDir();
    environment.dialogs = &given;
    environment.decoder = &decoder;
    // Declared last, so that it is destroyed before the decoder and dialogs it was given pointers
    // to.
    frmChessBoard window(environment);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    decoder.holding = true;

    const auto leave = [&] {
        if (wayOut == QLatin1String("ctrl+q")) {
            QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        } else if (wayOut == QLatin1String("cancel")) {
            QTest::mouseClick(window.findChild<QProgressDialog*>()->findChild<QPushButton*>(), Qt::LeftButton);
        } else {
            // The window manager's close request, as the platform delivers it.
            QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
                window.windowHandle());
        }
    };
    // While the background is still being decoded.
    QTimer poll;
    // A held request is enough for the rows without progress. The others also wait for the dialog,
    // which the cancel row needs because it clicks the dialog's button.
    once(poll, [&] { return decoder.heldCount() > 0 && (!duringProgress || progressShown(window)); }, leave);
    QElapsedTimer clock;
    clock.start();
    given.run(window, f.path(QStringLiteral("board.bmp")), f.path(QStringLiteral("set.pos")));

    QVERIFY(clock.elapsed() < 5000);
    // Nothing more ran: no position file read, no message, no dialog.
    QCOMPARE(decoder.positionReads, 0);
    QCOMPARE(shown.messages.size(), 0);
    QCOMPARE(shown.fileRequests.size(), 0);
    QVERIFY(window.Picture1->picture().isEmpty());
    // Cancel ends the files but keeps the window, while the other ways out close it and shut the
    // decoder down exactly once.
    if (wayOut == QLatin1String("cancel")) {
        QVERIFY(window.isVisible());
    } else {
        QVERIFY(!window.isVisible());
        QVERIFY(window.isClosing());
        QCOMPARE(decoder.shutDowns, 1);
    }
    QCOMPARE(decoder.heldCount(), 0);
}

void LoadSessionTest::longNamesInMessagesAreCutInTheMiddle()
{
    ScriptedDecoder decoder;
    BoardFixture f(&decoder);
    // A name of 2 MB (kept whole in its record) and 40 missing files.
    const QString huge = QStringLiteral("start-") + QString(2 * 1024 * 1024, QLatin1Char('x')) + QStringLiteral("/end.gif");
    QStringList records{huge};
    for (int i = 0; i < 40; ++i)
        records << QStringLiteral("missing%1.gif").arg(i);
    prepare(f, {}, records);
    f.chooseBackground(f.path(QStringLiteral("board.bmp")));
    f.dialogs.messages.clear();
    f.open(f.path(QStringLiteral("set.pos")));

    QCOMPARE(f.records().FrontCount(), int16_t(41));
    QCOMPARE(QString::fromStdString(f.records().FrontPos()[0].PicFile), huge);
    QCOMPARE(f.dialogs.messages.size(), 1);
    const QString text = f.dialogs.messages[0].text;
    // Bounds the whole message: neither the 2 MB name nor the number of files may make it grow
    // without limit.
    QVERIFY2(text.size() < 4000, qPrintable(QString::number(text.size())));
    QVERIFY(text.contains(QStringLiteral("start-xxx")));
    QVERIFY(text.contains(QStringLiteral("xxx/end.gif（找不到檔案）")));
    // 41 files are missing and the message says that there are 21 more, so it names 20 of them.
    QVERIFY(text.contains(QStringLiteral("另有 21 個檔案")));
    // Written back exactly as it was read.
    f.save(f.path(QStringLiteral("again.pos")));
    // Cutting is for display only. The record keeps the whole name, and saving writes the same
    // first line that prepare made.
    QVERIFY(f.bytesOf(QStringLiteral("again.pos")).startsWith(("\"" + huge + "\",0,0,300,300\r\n").toUtf8()));
}

void LoadSessionTest::everyCommandWaitsThroughTheEventLoop_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("background") << "background";
    QTest::newRow("New") << "new";
    QTest::newRow("Insert") << "insert";
    QTest::newRow("Change") << "change";
}

void LoadSessionTest::everyCommandWaitsThroughTheEventLoop()
{
    QFETCH(QString, command);
    ScriptedDecoder decoder;
    BoardFixture f(&decoder);
    prepare(f, {"a.gif", "b.gif"}, {});
    // 40 pixels are 600 twips, the width each command is checked for. The new size given to a.gif
    // below serves the same end: it tells the fresh decoding from the old one.
    decoder.sizes.insert(QStringLiteral("b.gif"), QSize(40, 10));
    f.chooseBackground(f.path(QStringLiteral("board.bmp")));
    // Insert and Change need a set with a picture in it; background and New start without one.
    if (command != QLatin1String("background") && command != QLatin1String("new"))
        f.startSet(f.path(QStringLiteral("a.gif")));
    // Insert reuses a decoded file: a change on disk makes it decode again.
    if (command == QLatin1String("insert")) {
        f.textFile(QStringLiteral("a.gif"), "changed");
        decoder.sizes.insert(QStringLiteral("a.gif"), QSize(40, 10));
    }
    decoder.holding = true;

    // While the picture is held, the event loop runs: a timer fires and
    // finds the command still waiting, then lets the answer go.
    int ticksWhileHeld = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] {
        if (decoder.heldCount() == 0)
            return;
        // Ticks count only while a request is held, and the third one releases it, so exactly 3
        // are expected. A command that blocked the event loop would get no ticks, and its picture
        // would never be released.
        if (++ticksWhileHeld == 3)
            decoder.releaseAll();
    });
    ticker.start(10);
    if (command == QLatin1String("background")) {
        f.chooseBackground(f.path(QStringLiteral("b.gif")));
        QCOMPARE(f.window->Picture1->picture().widthTwips(), 600.f);
    } else if (command == QLatin1String("new")) {
        f.startSet(f.path(QStringLiteral("b.gif")));
        QCOMPARE(f.window->Image1(0)->picture().widthTwips(), 600.f);
    } else if (command == QLatin1String("insert")) {
        f.window->mnuInsertFront_Click();
        QCOMPARE(f.window->ImageCount(), 2);
        QCOMPARE(f.window->Image1(1)->picture().widthTwips(), 600.f);
    } else {
        f.dialogs.answerFile(f.path(QStringLiteral("b.gif")));
        f.window->mnuLoadFront_Click();
        QCOMPARE(f.window->Image1(0)->picture().widthTwips(), 600.f);
    }
    QCOMPARE(ticksWhileHeld, 3);
    QCOMPARE(f.dialogs.messages.size(), 0);
}

void LoadSessionTest::boardStaysWithinItsPixelBudget()
{
    ScriptedDecoder decoder;
    // Room for the background and two 20 x 20 pieces, not a third.
    BoardFixture f(&decoder, 100 * 100 + 2 * 400 + 100);
    decoder.sizes.insert(QStringLiteral("board.bmp"), QSize(100, 100));
    prepare(f, {"a.gif", "b.gif", "c.gif"}, {"a.gif", "b.gif", "c.gif", "a.gif"});
    f.chooseBackground(f.path(QStringLiteral("board.bmp")));
    f.open(f.path(QStringLiteral("set.pos")));

    int placeholders = 0;
    for (int i = 0; i < 4; ++i)
        placeholders += f.window->Image1(i)->picture().isPlaceholder() ? 1 : 0;
    // a.gif stands in two records but its pixels count once, so four records need three pieces and
    // only one of them is refused.
    QCOMPARE(placeholders, 1);
    QVERIFY(f.window->pictureLoader().pixelsHeld() <= f.window->pictureLoader().pixelBudget());
    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY2(f.dialogs.messages[0].text.contains(QStringLiteral("像素已達上限")), qPrintable(f.dialogs.messages[0].text));
    QVERIFY2(f.dialogs.messages[0].text.contains(QStringLiteral("20 × 20 像素")), qPrintable(f.dialogs.messages[0].text));

    // Once the board is cleared its pixels are free again.
    f.dialogs.answerMessage(QMessageBox::No);
    f.open(f.path(QStringLiteral("set.pos")));
    QCOMPARE(f.dialogs.messages.size(), 2);  // the same budget holds the same three
    f.dialogs.answerMessage(QMessageBox::No);
    // With the earlier pieces still counted, c.gif would go over the budget. On a cleared board it
    // needs only 10,000 + 400 pixels.
    f.startSet(f.path(QStringLiteral("c.gif")));
    QVERIFY(!f.window->Image1(0)->picture().isPlaceholder());
    QVERIFY(!f.window->Image1(0)->picture().isEmpty());
}

void LoadSessionTest::equalNamesAndEqualFilesAreDecodedOnce()
{
    ScriptedDecoder decoder;
    BoardFixture f(&decoder);
    // Four spellings of one file: the same name twice, once in other case and once with a leading
    // ./ part.
    prepare(f, {"a.gif"}, {"a.gif", "A.GIF", "./a.gif", "a.gif"});
    QVERIFY(QFile::link(f.path(QStringLiteral("a.gif")), f.path(QStringLiteral("link.gif"))));
    f.textFile(QStringLiteral("more.pos"), "\"link.gif\",0,0,1,1\r\n\"a.gif\",0,0,1,1\r\n");
    f.chooseBackground(f.path(QStringLiteral("board.bmp")));
    f.open(f.path(QStringLiteral("set.pos")));
    // The whole list is compared, so a second request under another spelling would fail here.
    QCOMPARE(decoder.requested, QStringList({"board.bmp", "a.gif"}));
    for (int i = 1; i < 4; ++i)
        QVERIFY(f.window->Image1(i)->picture().sharesWith(f.window->Image1(0)->picture()));
    // A link and the file it names are one file: decoded once.
    f.open(f.path(QStringLiteral("more.pos")));
    // Two requests from before and one more for this Open, although it names the file by two
    // different names.
    QCOMPARE(decoder.requested.size(), 3);
    QVERIFY(f.window->Image1(0)->picture().sharesWith(f.window->Image1(1)->picture()));
}

void LoadSessionTest::everyCauseIsNamedWithTheFile_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QSize>("pixelSize");
    QTest::addColumn<QString>("cause");
    // The failure travels as an int and is cast back in the test. The cause goes through fromUtf8
    // because it holds Chinese text.
    auto row = [](const char* name, DecodeFailure failure, QSize size, const char* cause) {
        QTest::newRow(name) << int(failure) << size << QString::fromUtf8(cause);
    };
    row("not a picture", DecodeFailure::NotPicture, {}, "不是可辨識的圖檔");
    row("damaged", DecodeFailure::Damaged, {}, "損毀或不完整");
    // TooLarge has two wordings: with a pixel size the message gives the picture's dimensions, and
    // without one it speaks of the file.
    row("too large, with its size", DecodeFailure::TooLarge, {40000, 20}, "圖片過大（40000 × 20 像素");
    row("too large a file", DecodeFailure::TooLarge, {}, "檔案過大");
    row("too slow", DecodeFailure::TooSlow, {}, "解碼時間過長");
    row("out of memory", DecodeFailure::OutOfMemory, {}, "記憶體超過上限");
    row("empty", DecodeFailure::Empty, {}, "檔案是空的");
    row("unreadable", DecodeFailure::Unreadable, {}, "無法讀取檔案");
    row("helper failed", DecodeFailure::HelperFailed, {}, "解碼程式");
    row("not a file", DecodeFailure::NotAFile, {}, "不是一般檔案");
    row("missing", DecodeFailure::NotFound, {}, "找不到檔案");
}

void LoadSessionTest::everyCauseIsNamedWithTheFile()
{
    QFETCH(int, failure);
    QFETCH(QSize, pixelSize);
    QFETCH(QString, cause);
    ScriptedDecoder decoder;
    BoardFixture f(&decoder);
    QString name = QStringLiteral("odd.bmp");
    // These two causes are made real on disk, with no file and with a folder. The others are
    // answers the decoder is told to give for a file that exists.
    if (DecodeFailure(failure) == DecodeFailure::NotFound) {
        name = QStringLiteral("gone.bmp");
    } else if (DecodeFailure(failure) == DecodeFailure::NotAFile) {
        name = QStringLiteral("folder.bmp");
        QDir(f.appDir()).mkdir(name);
    } else {
        f.textFile(name, "x");
        DecodedPicture answer;
        answer.failure = DecodeFailure(failure);
        answer.pixelSize = pixelSize;
        decoder.failures.insert(name, answer);
    }
    f.chooseBackground(f.path(name));
    QCOMPARE(f.dialogs.messages.size(), 1);
    const QString text = f.dialogs.messages[0].text;
    QVERIFY2(text.contains(QStringLiteral("「%1」").arg(name)), qPrintable(text));
    QVERIFY2(text.contains(cause), qPrintable(text));
    // A background that fails leaves the board empty; it gets no placeholder.
    QVERIFY(f.window->Picture1->picture().isEmpty());
}

void LoadSessionTest::answersOfOneBatchArePlacedInSlices_data()
{
    QTest::addColumn<bool>("cancelMidway");
    QTest::newRow("left to finish") << false;
    QTest::newRow("cancelled between slices") << true;
}

void LoadSessionTest::answersOfOneBatchArePlacedInSlices()
{
    QFETCH(bool, cancelMidway);
    ScriptedDecoder decoder;
    BoardFixture f(&decoder);
    // 64 answers come in one batch; one more file is still held when the
    // cancel comes.
    QStringList files;
    for (int i = 0; i < 65; ++i)
        files << QStringLiteral("p%1.gif").arg(i);
    prepare(f, files, {});
    decoder.holding = true;

    LoadSession session(*f.window, f.window->pictureLoader(), QStringLiteral("slices"));
    std::vector<int> placed;
    std::vector<bool> shown;
    for (int i = 0; i < files.size(); ++i) {
        // i is captured by value, so each callback records its own place in the list, while the
        // two vectors are shared by all of them.
        session.load(files[i], [&placed, &shown, i](const PictureLoad& load) {
            // A slow place: a slice ends after a few of them, whatever the
            // machine.
            QThread::msleep(1);
            placed.push_back(i);
            shown.push_back(load.ok());
        });
    }
    std::size_t seenBetweenSlices = 0;
    // Every turn of the event loop, from the batch on: the first that sees
    // pictures placed comes before the batch is all placed.
    QTimer everyTurn;
    // An interval of zero fires on each turn of the event loop, which makes the first gap between
    // two slices visible.
    everyTurn.setInterval(0);
    connect(&everyTurn, &QTimer::timeout, this, [&] {
        if (placed.empty())
            return;
        everyTurn.stop();
        seenBetweenSlices = placed.size();
        // Both branches settle the 65th file, without which wait() would not return: one cancels
        // it, the other releases it.
        if (cancelMidway)
            QTest::mouseClick(progressOf(f)->findChild<QPushButton*>(), Qt::LeftButton);
        else
            decoder.releaseFile(files[64]);
    });
    QTimer poll;
    // All 65 have to be held before the batch goes out. The cancel row also waits for the dialog,
    // whose button it will click.
    once(poll, [&] { return decoder.heldCount() == files.size() && (!cancelMidway || progressShown(*f.window)); },
         [&] {
             decoder.releaseTogether(files.mid(0, 64));
             everyTurn.start();
         });
    session.wait();

    // 64 would mean that the batch was placed in one go, with no turn of the event loop in
    // between.
    QVERIFY2(seenBetweenSlices > 0 && seenBetweenSlices < 64, qPrintable(QString::number(seenBetweenSlices)));
    // Every answer that came is placed, in the order it came, whole.
    std::vector<int> inOrder(64);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    QCOMPARE(std::vector<int>(placed.begin(), placed.begin() + 64), inOrder);
    QVERIFY(std::all_of(shown.begin(), shown.begin() + 64, [](bool ok) { return ok; }));
    QCOMPARE(session.cancelled(), cancelMidway);
    // The last file comes after them: shown, or stopped by the cancel.
    QCOMPARE(placed.size(), std::size_t(65));
    QCOMPARE(placed.back(), 64);
    // The element of a vector<bool> is a proxy object, so it is converted before QCOMPARE sees it.
    QCOMPARE(bool(shown.back()), !cancelMidway);
}

// A command asks while it still builds what the answers go to (the Open
// makes its elements meanwhile): answers that come before wait() are kept,
// and placed, in order, within it.
void LoadSessionTest::answersBeforeTheWaitArePlacedOnlyInIt()
{
    ScriptedDecoder decoder;
    BoardFixture f(&decoder);
    prepare(f, {"a.gif", "b.gif", "c.gif"}, {});
    LoadSession session(*f.window, f.window->pictureLoader(), QStringLiteral("early"));
    std::vector<QString> placed;
    for (const char* name : {"a.gif", "b.gif", "a.gif"})
        session.load(QString::fromLatin1(name), [&placed, name](const PictureLoad& load) {
            placed.push_back(QString::fromLatin1(name) + (load.ok() ? "" : " failed"));
        });
    // Three loads name two files, so two answers are all that come. The macro keeps the event loop
    // running while it waits, which lets them arrive before wait() is called.
    QTRY_COMPARE(session.answered(), 2);
    // Long past when a placing would run, nothing is placed yet.
    QTest::qWait(3 * LoadSession::PlaceEveryMs);
    QVERIFY(placed.empty());
    session.load(QStringLiteral("c.gif"), [&placed](const PictureLoad& load) {
        placed.push_back(QStringLiteral("c.gif") + (load.ok() ? "" : " failed"));
    });
    session.wait();
    // Both callbacks for a.gif run when its one answer is placed, so the third load comes before
    // b.gif, which was asked for second.
    QCOMPARE(placed, (std::vector<QString>{"a.gif", "a.gif", "b.gif", "c.gif"}));
    QCOMPARE(session.answered(), 3);
}

// The class with Q_OBJECT is defined in this source file, so the generated .moc file has to be
// included after it.
BOARD_TEST_MAIN(LoadSessionTest)
#include "loadsession_test.moc"
