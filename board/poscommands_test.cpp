// New, Open and Save, with the question that comes before New and Open.

#include "testing/boardfixture.h"
#include "testing/boardtestmain.h"

#include <QProcess>
#include <unistd.h>

// Runs New, Open and Save on a whole window, with scripted answers in place of the user's. A test
// queues its answers in f.dialogs, gives the command, then compares the records, the elements on
// the board, the menu items, the messages and the bytes on disk, which have to agree with each
// other. A board made by boardWith() counts as modified, so tests that aren't about the save
// question save first or queue a No; otherwise QueryClosePos() would ask. Image element 0 outlives
// clearing, so an empty board still has an ImageCount() of 1.
class PosCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void queryClosePosAnswers_data();
    void queryClosePosAnswers();
    void yesWithFailedSaveKeepsTheBoard();
    void newWithPicture();
    void newCancelled_data();
    void newCancelled();
    void newWithBrokenPicture();
    void openThreeLines();
    void openEmptyFile();
    void openKeepsFileSizesUntilStoredAnew();
    void saveAfterOpenWritesSameBytes();
    void openProblemsKeepRecordsReadBefore_data();
    void openProblemsKeepRecordsReadBefore();
    void openWithMissingPicturesKeepsRecordsAndListsThem();
    void openDecodesEachPictureOnce();
    void saveFailureKeepsFlagAndOldFile_data();
    void saveFailureKeepsFlagAndOldFile();
    void saveOfEmptySetWritesEmptyFile();
    void newAndOpenMakeTheFramedPictureCurrent_data();
    void newAndOpenMakeTheFramedPictureCurrent();
    void placeholderKeepsTheSizeReadFromTheFile_data();
    void placeholderKeepsTheSizeReadFromTheFile();
    void typicalUseEndToEnd();
};

// goesOn tells whether QueryClosePos() lets the Open continue; flagAfter and itemsAfter describe
// the window once that Open has been given no file. An answer of 0 queues nothing, since no
// question may come.
void PosCommandsTest::queryClosePosAnswers_data()
{
    QTest::addColumn<bool>("modified");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("saveTo");  // for Yes: "" cancels the save dialog
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<bool>("flagAfter");
    QTest::addColumn<bool>("itemsAfter");

    // With nothing unsaved the board is cleared but the menu items are left as they were, so they
    // stay enabled here and not after No.
    QTest::newRow("flag clear: no question") << false << 0 << "" << true << false << true;
    QTest::newRow("cancel") << true << int(QMessageBox::Cancel) << "" << false << true << true;
    QTest::newRow("no") << true << int(QMessageBox::No) << "" << true << true << false;
    QTest::newRow("yes, saved") << true << int(QMessageBox::Yes) << "kept.pos" << true << false << false;
    // A cancelled save dialog isn't a failed save: the board is cleared as with No, and the flag
    // stays set because nothing was written.
    QTest::newRow("yes, save cancelled") << true << int(QMessageBox::Yes) << "" << true << true << false;
}

void PosCommandsTest::queryClosePosAnswers()
{
    QFETCH(bool, modified);
    QFETCH(int, answer);
    QFETCH(QString, saveTo);
    QFETCH(bool, goesOn);
    QFETCH(bool, flagAfter);
    QFETCH(bool, itemsAfter);

    BoardFixture f;
    f.boardWith(3);
    if (!modified)
        f.save(f.path(QStringLiteral("before.pos")));
    // The save above leaves its own dialog in the log; without this the counts below would be too
    // high for the unmodified row.
    f.dialogs.messages.clear();
    f.dialogs.fileRequests.clear();
    if (answer) {
        f.dialogs.answerMessage(QMessageBox::StandardButton(answer));
        if (answer == QMessageBox::Yes)
            f.dialogs.answerFile(saveTo.isEmpty() ? QString() : f.path(saveTo));
    }
    f.open(QString());  // Open, then cancel its own dialog

    QCOMPARE(f.dialogs.messages.size(), modified ? 1 : 0);
    if (modified) {
        const MessageRequest& question = f.dialogs.messages[0];
        QCOMPARE(question.text, QStringLiteral("結束原位置檔前是否先存檔？"));
        QCOMPARE(question.title, QStringLiteral("檔案輸出入"));
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(question.defaultButton, QMessageBox::Yes);
    }
    QCOMPARE(f.records().FrontCount(), int16_t(goesOn ? 0 : 3));
    QCOMPARE(f.window->ImageCount(), goesOn ? 1 : 3);
    QCOMPARE(f.window->Shape1->isVisible(), !goesOn);
    QCOMPARE(f.records().isModified(), flagAfter);
    QCOMPARE(f.window->mnuSavePos->isEnabled(), flagAfter);
    QCOMPARE(f.window->mnuInsertFront->isEnabled(), itemsAfter);
    QCOMPARE(f.window->mnuLoadFront->isEnabled(), itemsAfter);
    QCOMPARE(f.window->mnuDelFront->isEnabled(), itemsAfter);
    // Cancel asks for no file at all; otherwise the Open's dialog follows.
    const int saveDialogs = answer == QMessageBox::Yes ? 1 : 0;
    QCOMPARE(f.dialogs.fileRequests.size(), saveDialogs + (goesOn ? 1 : 0));
    // One line for each record: all three were written before the board was cleared.
    if (!saveTo.isEmpty())
        QCOMPARE(f.bytesOf(saveTo).count("\r\n"), 3);
}

// A failed save has to stop the Open before anything is cleared, since the changes exist nowhere
// but on the board. The folder in the path doesn't exist, which makes the write fail.
void PosCommandsTest::yesWithFailedSaveKeepsTheBoard()
{
    BoardFixture f;
    f.boardWith(2);
    f.dialogs.answerMessage(QMessageBox::Yes);
    f.dialogs.answerFile(f.path(QStringLiteral("no/such/folder/x.pos")));
    f.open(f.path(QStringLiteral("never.pos")));
    QCOMPARE(f.records().FrontCount(), int16_t(2));
    QCOMPARE(f.window->ImageCount(), 2);
    QVERIFY(f.records().isModified());
    QCOMPARE(f.dialogs.messages.size(), 2);  // the question, then why the save failed
    QVERIFY(f.dialogs.messages[1].text.contains(QStringLiteral("x.pos")));
    QVERIFY(!f.dialogs.scriptUsedUp());      // the Open's own dialog never came
}

void PosCommandsTest::newWithPicture()
{
    BoardFixture f;
    f.boardWith(4);
    // A press and release on piece 3 makes it current, so the later check shows that New sets the
    // index back to 0 instead of inheriting it.
    f.window->Image1_MouseDown(3, 1, 0, 0, 0);
    f.window->Image1_MouseUp(3, 1, 0, 0, 0);
    f.dialogs.answerMessage(QMessageBox::No);
    f.startSet(f.picture(QStringLiteral("wide.bmp"), TestPictures::solid(40, 30, Qt::blue)));

    QCOMPARE(f.records().FrontCount(), int16_t(1));
    QCOMPARE(f.records().FrontPos().size(), size_t(1));
    QCOMPARE(f.records().FrontPos()[0], (FrontRecord{"wide.bmp", 0, 0, 600, 450}));
    QCOMPARE(f.records().FrontFile(), std::string("wide.bmp"));
    QCOMPARE(f.records().CurFront(), int16_t(0));  // the framed picture, not 3 as before
    QVERIFY(f.records().isModified());
    QVERIFY(f.window->mnuSavePos->isEnabled());
    QVERIFY(f.window->mnuInsertFront->isEnabled() && f.window->mnuLoadFront->isEnabled()
            && f.window->mnuDelFront->isEnabled());
    QCOMPARE(f.window->ImageCount(), 1);
    QVERIFY(f.window->Shape1->isVisible());
    // The frame stands 2 twips outside the picture on both sides: 40 * 15 + 4 = 604.
    QCOMPARE(f.window->Shape1->Width(), 604.f);
}

void PosCommandsTest::newCancelled_data()
{
    QTest::addColumn<bool>("savedBefore");
    QTest::newRow("after a save: no question, items stay enabled") << true;
    QTest::newRow("unsaved, answered No: items disabled") << false;
}

// New clears the old board before it asks for a picture, so giving none leaves an empty board and
// not the old one. Items and flag then depend on how the question was passed: after a save the
// items stay enabled and the flag clear, after No the items are disabled and the flag still set.
void PosCommandsTest::newCancelled()
{
    QFETCH(bool, savedBefore);
    BoardFixture f;
    f.boardWith(2);
    if (savedBefore)
        f.save(f.path(QStringLiteral("a.pos")));
    else
        f.dialogs.answerMessage(QMessageBox::No);
    f.dialogs.messages.clear();
    f.startSet(QString());

    QCOMPARE(f.dialogs.messages.last().text, QStringLiteral("你並未載入前景圖片，無法使用位置檔設定。"));
    QCOMPARE(f.dialogs.messages.last().title, QStringLiteral("檔案輸出入"));
    QCOMPARE(f.dialogs.messages.last().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(f.records().FrontFile().empty());
    QCOMPARE(f.records().FrontCount(), int16_t(0));
    QVERIFY(f.window->Image1(0)->picture().isEmpty());
    QCOMPARE(f.window->mnuInsertFront->isEnabled(), savedBefore);
    QCOMPARE(f.records().isModified(), !savedBefore);
}

// The file exists and starts like a GIF, but has no picture behind the signature, so the load
// fails on its content. No set is started: there is no record and no file name, and the items that
// No disabled stay disabled.
void PosCommandsTest::newWithBrokenPicture()
{
    BoardFixture f;
    f.boardWith(1);
    f.dialogs.answerMessage(QMessageBox::No);
    f.startSet(f.textFile(QStringLiteral("fake.gif"), "GIF89a broken"));
    QCOMPARE(f.records().FrontCount(), int16_t(0));
    QVERIFY(f.records().FrontPos().empty());
    QVERIFY(f.records().FrontFile().empty());
    QVERIFY(f.dialogs.messages.last().text.contains(QStringLiteral("fake.gif")));
    QVERIFY(!f.window->mnuInsertFront->isEnabled());
}

// Follows the whole way from lines to board: a record for each line, an element for each record,
// and one shared picture where two records name the same file.
void PosCommandsTest::openThreeLines()
{
    BoardFixture f;
    f.boardWith(1);
    f.save(f.path(QStringLiteral("first.pos")));
    f.piece(QStringLiteral("a.bmp"), 20);
    f.piece(QStringLiteral("b.bmp"), 30);
    f.open(f.textFile(QStringLiteral("three.pos"),
                      "\"a.bmp\",100,200,300,300\r\n\"b.bmp\",-150,45,450,450\r\n\"a.bmp\",900,0,300,300\r\n"));

    QCOMPARE(f.records().FrontCount(), int16_t(3));
    QCOMPARE(f.window->ImageCount(), 3);
    QCOMPARE(f.window->Image1(1)->Left(), -150.f);
    QCOMPARE(f.window->Image1(1)->Top(), 45.f);
    QCOMPARE(f.window->Image1(2)->Left(), 900.f);
    QVERIFY(f.window->Image1(2)->isVisible());
    QVERIFY(f.window->Image1(0)->picture().sharesWith(f.window->Image1(2)->picture()));
    // The frame lies round element 0: 100 - 2 = 98, 200 - 2 = 198, and 20 * 15 + 4 = 304 each way.
    QCOMPARE(QRectF(f.window->Shape1->Left(), f.window->Shape1->Top(), f.window->Shape1->Width(),
                    f.window->Shape1->Height()),
             QRectF(98, 198, 304, 304));
    QVERIFY(f.window->Shape1->isVisible());
    QVERIFY(f.window->mnuInsertFront->isEnabled());
    QVERIFY(!f.records().isModified());
    QVERIFY(f.dialogs.messages.isEmpty());
}

// A file with no lines is a valid, empty set: no records and no message, but the items are enabled
// and the frame goes round the bare element 0, which then has its empty width.
void PosCommandsTest::openEmptyFile()
{
    BoardFixture f;
    f.chooseBackground(f.picture(QStringLiteral("board.bmp"), TestPictures::solid(100, 100, Qt::white)));
    f.open(f.textFile(QStringLiteral("empty.pos"), ""));
    QCOMPARE(f.records().FrontCount(), int16_t(0));
    QVERIFY(f.window->Shape1->isVisible());
    QCOMPARE(f.window->Shape1->Left(), -2.f);
    QCOMPARE(f.window->Shape1->Width(), ImageElement::EmptyWidth + 4);
    QVERIFY(f.window->mnuInsertFront->isEnabled() && f.window->mnuDelFront->isEnabled());

    // Insert on the empty board puts the picture on element 0, and Change
    // with no picture on the board refuses with a message.
    f.window->mnuLoadFront_Click();
    QCOMPARE(f.dialogs.messages.size(), 1);
    // The two requests are the background's and the Open's.
    QVERIFY(f.dialogs.fileRequests.size() == 2);  // no dialog for the refused Change
    f.window->mnuInsertFront_Click();
    QCOMPARE(f.records().FrontCount(), int16_t(1));
    QCOMPARE(f.window->ImageCount(), 1);
    QCOMPARE(f.records().FrontPos()[0], (FrontRecord{"", 0, 0, ImageElement::EmptyWidth, ImageElement::EmptyHeight}));
}

// The sizes in a file may disagree with its pictures. The window shows the picture's own 20 * 15 =
// 300, while the record keeps 999 x 888 until something stores that element again.
void PosCommandsTest::openKeepsFileSizesUntilStoredAnew()
{
    BoardFixture f;
    f.boardWith(1);
    f.save(f.path(QStringLiteral("x.pos")));
    f.piece(QStringLiteral("a.bmp"), 20);
    f.open(f.textFile(QStringLiteral("sizes.pos"), "\"a.bmp\",15,30,999,888\r\n\"a.bmp\",0,0,1,2\r\n"));
    QCOMPARE(f.window->Image1(0)->Width(), 300.f);  // the picture's own size
    f.save(f.path(QStringLiteral("out.pos")));
    QCOMPARE(f.bytesOf(QStringLiteral("out.pos")), QByteArray("\"a.bmp\",15,30,999,888\r\n\"a.bmp\",0,0,1,2\r\n"));
    // A drag of no distance still stores the element, so record 1 takes on the real 300 x 300
    // while record 0 keeps what was read.
    f.drag(1, 0, 0, 0, 0);
    f.save(f.path(QStringLiteral("out.pos")));
    QCOMPARE(f.bytesOf(QStringLiteral("out.pos")), QByteArray("\"a.bmp\",15,30,999,888\r\n\"a.bmp\",0,0,300,300\r\n"));
}

void PosCommandsTest::saveAfterOpenWritesSameBytes()
{
    BoardFixture f;
    f.boardWith(1);
    f.save(f.path(QStringLiteral("x.pos")));
    f.piece(QStringLiteral("a.bmp"), 20);
    f.piece(QStringLiteral("sub/馬.bmp"), 24);
    // Lines that a lossy round trip would change: a name in a subfolder that isn't ASCII, a
    // negative position, and a record with no picture name. The save has to give back the same
    // bytes, line ends included.
    const QByteArray file = "\"a.bmp\",100,200,300,300\r\n\"sub/馬.bmp\",-15,7,360,360\r\n\"\",0,0,855,615\r\n";
    f.open(f.textFile(QStringLiteral("in.pos"), file));
    f.dialogs.messages.clear();
    f.save(f.path(QStringLiteral("again.pos")));
    QCOMPARE(f.bytesOf(QStringLiteral("again.pos")), file);
    QVERIFY(f.dialogs.messages.isEmpty());
}

void PosCommandsTest::openProblemsKeepRecordsReadBefore_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("recordsKept");
    QTest::addColumn<QString>("mentions");
    // The fourth line is good but stands after the bad one, where reading ends, so 2 records are
    // kept and not 3.
    QTest::newRow("bad third line") << QByteArray("\"a.bmp\",1,2,3,4\r\n\"a.bmp\",5,6,7,8\r\nnonsense\r\n\"a.bmp\",0,0,0,0\r\n")
                                    << 2 << "第 3 行";
    QTest::newRow("number that is no number") << QByteArray("\"a.bmp\",1,2,3,x\r\n") << 0 << "第 1 行";
    // The count of records is an int16_t, whose largest value is 32767. Empty content tells the
    // test to build the file itself, one line longer than that.
    QTest::newRow("too many lines") << QByteArray() << 32767 << "32767";
}

void PosCommandsTest::openProblemsKeepRecordsReadBefore()
{
    QFETCH(QByteArray, content);
    QFETCH(int, recordsKept);
    QFETCH(QString, mentions);
    if (content.isEmpty()) {
        for (int i = 0; i < 32768; ++i)
            content += "\"a.bmp\"," + QByteArray::number(i % 500) + ",0,300,300\r\n";
    }
    BoardFixture f;
    f.boardWith(1);
    f.save(f.path(QStringLiteral("x.pos")));
    f.piece(QStringLiteral("a.bmp"));
    f.dialogs.messages.clear();
    f.open(f.textFile(QStringLiteral("problem.pos"), content));

    QCOMPARE(f.records().FrontCount(), int16_t(recordsKept));
    QCOMPARE(int(f.records().FrontPos().size()), recordsKept);
    QCOMPARE(f.window->ImageCount(), std::max(1, recordsKept));
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].title, QStringLiteral("檔案輸出入"));
    QVERIFY2(f.dialogs.messages[0].text.contains(QStringLiteral("problem.pos")), qPrintable(f.dialogs.messages[0].text));
    QVERIFY2(f.dialogs.messages[0].text.contains(mentions), qPrintable(f.dialogs.messages[0].text));
    // A problem in the file doesn't undo the Open: the items are enabled even when no record could
    // be kept.
    QVERIFY(f.window->mnuInsertFront->isEnabled());
}

void PosCommandsTest::openWithMissingPicturesKeepsRecordsAndListsThem()
{
    BoardFixture f;
    f.boardWith(1);
    f.save(f.path(QStringLiteral("x.pos")));
    f.piece(QStringLiteral("good.bmp"));
    f.textFile(QStringLiteral("notapicture.gif"), "hello");
    const QByteArray file =
        "\"gone.gif\",10,20,30,40\r\n\"good.bmp\",0,0,300,300\r\n\"notapicture.gif\",5,5,5,5\r\n\"gone.gif\",1,1,1,1\r\n";
    f.dialogs.messages.clear();
    f.open(f.textFile(QStringLiteral("m.pos"), file));

    QCOMPARE(f.records().FrontCount(), int16_t(4));
    QVERIFY(f.window->Image1(0)->picture().isPlaceholder());
    QCOMPARE(f.window->Image1(0)->Width(), Picture::PlaceholderTwips);
    QVERIFY(!f.window->Image1(1)->picture().isPlaceholder());
    QVERIFY(f.window->Image1(2)->picture().isPlaceholder());
    QVERIFY(f.window->Image1(3)->picture().isPlaceholder());
    QCOMPARE(f.dialogs.messages.size(), 1);
    const QString& text = f.dialogs.messages[0].text;
    // Two records name gone.gif, but the Open asks for a distinct name once and places the answer
    // on the chain of its elements, so the file is listed once.
    QCOMPARE(text.count(QStringLiteral("gone.gif")), 1);
    QVERIFY(text.contains(QStringLiteral("notapicture.gif")));
    QVERIFY(!text.contains(QStringLiteral("good.bmp")));

    f.drag(0, 0, 0, 15, 15);  // a placeholder can be dragged; the size read stays
    QCOMPARE(f.records().FrontPos()[0].Left, 25.f);
    f.save(f.path(QStringLiteral("back.pos")));
    // 10 + 15 = 25 and 20 + 15 = 35, while 30 x 40 goes back as read, although the placeholder on
    // screen has a size of its own.
    QVERIFY(f.bytesOf(QStringLiteral("back.pos")).startsWith("\"gone.gif\",25,35,30,40\r\n\"good.bmp\""));
}

// 3000 records share 4 files, 750 to each. Decoding once per record would still give the right
// board, so the count is what catches it; the loop afterwards checks that the chains reach the
// last element.
void PosCommandsTest::openDecodesEachPictureOnce()
{
    BoardFixture f;
    f.boardWith(1);
    f.save(f.path(QStringLiteral("x.pos")));
    QByteArray file;
    for (int i = 0; i < 3000; ++i) {
        const QString name = QStringLiteral("p%1.gif").arg(i % 4);
        if (i < 4)
            f.picture(name, TestPictures::disc(16, Qt::darkGreen));
        file += "\"" + name.toUtf8() + "\"," + QByteArray::number(i) + ",0,240,240\r\n";
    }
    const int before = f.window->pictureLoader().decodeCount();
    f.open(f.textFile(QStringLiteral("many.pos"), file));
    QCOMPARE(f.records().FrontCount(), int16_t(3000));
    QCOMPARE(f.window->pictureLoader().decodeCount() - before, 4);
    // Every element shows the picture its record names.
    for (int i = 0; i < 3000; ++i) {
        const Picture& shown = f.window->Image1(int16_t(i))->picture();
        QVERIFY2(!shown.isEmpty() && !shown.isPlaceholder(), qPrintable(QString::number(i)));
        // Elements 0 to 3 are the first to show the four files, so element 2999, for example, has
        // to share with element 3.
        QVERIFY2(shown.sharesWith(f.window->Image1(int16_t(i % 4))->picture()), qPrintable(QString::number(i)));
    }
    QVERIFY(!f.window->Image1(0)->picture().sharesWith(f.window->Image1(1)->picture()));
}

void PosCommandsTest::saveFailureKeepsFlagAndOldFile_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("folder missing") << "missing/x.pos";
    QTest::newRow("target is a folder") << "afolder";
    QTest::newRow("file made read-only") << "readonly.pos";
}

void PosCommandsTest::saveFailureKeepsFlagAndOldFile()
{
    QFETCH(QString, target);
    BoardFixture f;
    f.boardWith(2);
    QDir(f.appDir()).mkdir(QStringLiteral("afolder"));
    const QByteArray old = "\"old.bmp\",1,2,3,4\r\n";
    const bool keeps = target == QLatin1String("keep.pos") || target == QLatin1String("readonly.pos");
    if (keeps)
        f.textFile(target, old);
    // On Linux, renaming a new file over an old one needs write permission for the folder alone,
    // so a save done that way has to look at the file's own permissions to refuse this one.
    if (target == QLatin1String("readonly.pos"))
        QFile::setPermissions(f.path(target), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    f.dialogs.messages.clear();
    f.save(f.path(target));

    QVERIFY(f.records().isModified());
    QVERIFY(f.window->mnuSavePos->isEnabled());
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].title, QStringLiteral("檔案輸出入"));
    if (keeps)
        QCOMPARE(f.bytesOf(target), old);
    if (target == QLatin1String("readonly.pos")) {
        QVERIFY(f.dialogs.messages[0].text.contains(target));
        QVERIFY(f.dialogs.messages[0].text.contains(QStringLiteral("唯讀")));
        // Hidden files are listed too, so a temporary file with .pos in its name, left beside the
        // target, would show up here.
        QCOMPARE(QDir(f.appDir()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".pos")),
                 QStringList{target});
    }
}

// After No the set is empty but still marked as modified, so Save stays possible. Writing it has
// to cut the old contents down to nothing, and not skip the file for lack of records.
void PosCommandsTest::saveOfEmptySetWritesEmptyFile()
{
    BoardFixture f;
    f.boardWith(1);
    f.dialogs.answerMessage(QMessageBox::No);
    f.open(QString());
    QVERIFY(f.records().isModified());
    f.textFile(QStringLiteral("e.pos"), "old contents\r\n");
    f.save(f.path(QStringLiteral("e.pos")));
    QCOMPARE(f.bytesOf(QStringLiteral("e.pos")), QByteArray());
    QVERIFY(!f.records().isModified());
}

void PosCommandsTest::newAndOpenMakeTheFramedPictureCurrent_data()
{
    QTest::addColumn<bool>("open");
    QTest::newRow("New") << false;
    QTest::newRow("Open") << true;
}

// After either command the framed picture 0 is the one Change and Delete
// act on, whatever was current in the set before.
void PosCommandsTest::newAndOpenMakeTheFramedPictureCurrent()
{
    QFETCH(bool, open);
    BoardFixture f;
    f.boardWith(5);
    f.drag(4, 0, 0, 0, 0);
    QCOMPARE(f.records().CurFront(), int16_t(4));
    f.dialogs.answerMessage(QMessageBox::No);
    f.piece(QStringLiteral("a.bmp"), 20);
    f.piece(QStringLiteral("b.bmp"), 30);
    if (open)
        f.open(f.textFile(QStringLiteral("two.pos"), "\"a.bmp\",0,0,300,300\r\n\"b.bmp\",900,0,450,450\r\n"));
    else
        f.startSet(f.path(QStringLiteral("a.bmp")));
    QCOMPARE(f.records().CurFront(), int16_t(0));
    QCOMPARE(f.window->Shape1->Left(), -2.f);

    f.dialogs.messages.clear();
    f.piece(QStringLiteral("c.bmp"), 24);
    f.dialogs.answerFile(f.path(QStringLiteral("c.bmp")));
    // Change works on the current record. An index still at 4 from the old set would point past
    // the one or two records there are now.
    f.window->mnuLoadFront_Click();
    QVERIFY(f.dialogs.messages.isEmpty());  // no "no picture chosen"
    QCOMPARE(f.records().FrontPos()[0].PicFile, std::string("c.bmp"));
    if (open) {
        f.window->mnuDelFront_Click();  // the framed one goes, not the last
        QCOMPARE(f.records().FrontCount(), int16_t(1));
        // Deleting record 0 moves b.bmp down into its place, with its own position and size.
        QCOMPARE(f.records().FrontPos()[0], (FrontRecord{"b.bmp", 900, 0, 450, 450}));
    }
}

// stored is what the record must hold afterwards, as left, top, width and height. index is where
// to look for it: 0 after Delete, because the record that was at 1 has moved down.
void PosCommandsTest::placeholderKeepsTheSizeReadFromTheFile_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRectF>("stored");
    QTest::newRow("a plain click") << "click" << 1 << "gone.gif" << QRectF(150, 150, 30, 40);
    // 150 + 15 = 165 and 150 + 30 = 180; the 30 x 40 read from the file isn't touched.
    QTest::newRow("a drag") << "drag" << 1 << "gone.gif" << QRectF(165, 180, 30, 40);
    QTest::newRow("Delete hands it down and stores it") << "delete" << 0 << "gone.gif" << QRectF(150, 150, 30, 40);
    // Once a real picture is shown, the size from the file has had its use: the click stores the
    // true 300 x 300.
    QTest::newRow("Change to a real picture, then a click") << "change" << 1 << "good.bmp" << QRectF(150, 150, 300, 300);
}

void PosCommandsTest::placeholderKeepsTheSizeReadFromTheFile()
{
    QFETCH(QString, action);
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QRectF, stored);
    BoardFixture f;
    f.boardWith(1);
    f.save(f.path(QStringLiteral("x.pos")));
    f.piece(QStringLiteral("good.bmp"));
    f.open(f.textFile(QStringLiteral("m.pos"), "\"good.bmp\",0,0,300,300\r\n\"gone.gif\",150,150,30,40\r\n"));
    QVERIFY(f.window->Image1(1)->picture().isPlaceholder());
    if (action == QLatin1String("click")) {
        f.drag(1, 0, 0, 0, 0);
    } else if (action == QLatin1String("drag")) {
        f.drag(1, 0, 0, 15, 30);
    } else if (action == QLatin1String("delete")) {
        f.window->mnuDelFront_Click();
    } else {
        // The press makes element 1 current, which is what Change acts on. The release has to come
        // after Change, as it stores the new picture's size.
        f.window->Image1_MouseDown(1, 1, 0, 0, 0);
        f.dialogs.answerFile(f.path(QStringLiteral("good.bmp")));
        f.window->mnuLoadFront_Click();
        QCOMPARE(f.records().FrontPos()[1].Width, 30.f);  // Change itself stores no size
        f.window->Image1_MouseUp(1, 1, 0, 0, 0);
    }
    const FrontRecord& record = f.records().FrontPos()[size_t(index)];
    QCOMPARE(QString::fromStdString(record.PicFile), name);
    QCOMPARE(QRectF(record.Left, record.Top, record.Width, record.Height), stored);
    QVERIFY(f.records().isModified());
}

// Plays a full session: background, New, two Inserts, a drag with mouse events sent to the window,
// Save, and a second window that reads the file back. It ends at the pixels on screen, so a
// mistake anywhere between record and painting shows up.
void PosCommandsTest::typicalUseEndToEnd()
{
    QString board, knight;
    QByteArray saved;
    {
        BoardFixture f;
        f.window->show();
        // The mouse events below go to the native window, so it has to be on screen before they
        // are sent.
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        board = f.picture(QStringLiteral("board.bmp"), TestPictures::solid(320, 320, Qt::white));
        knight = f.picture(QStringLiteral("knight.gif"), TestPictures::disc(32, Qt::black));
        f.chooseBackground(board);
        f.startSet(knight);
        f.window->mnuInsertFront_Click();
        f.window->mnuInsertFront_Click();
        QWindow* handle = f.window->windowHandle();
        QWidget* viewport = f.window->Picture1;
        auto at = [&](QPoint p) { return viewport->mapTo(f.window.get(), p); };
        // The two Inserts leave three pieces at 0,0, and the press takes the last, which lies on
        // top. Moving from (16, 16) to (100, 60) is 84 by 44 pixels: 84 * 15 = 1260 and 44 * 15 =
        // 660 twips.
        QTest::mousePress(handle, Qt::LeftButton, {}, at(QPoint(16, 16)));
        QTest::mouseMove(handle, at(QPoint(100, 60)));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, at(QPoint(100, 60)));
        f.save(f.path(QStringLiteral("game.pos")));
        saved = f.bytesOf(QStringLiteral("game.pos"));
        QCOMPARE(saved, QByteArray("\"knight.gif\",0,0,480,480\r\n\"knight.gif\",0,0,480,480\r\n"
                                   "\"knight.gif\",1260,660,480,480\r\n"));
        QVERIFY(!f.window->mnuSavePos->isEnabled());

        // A fresh window on the same folder puts the pictures back.
        frmChessBoard::Environment environment;
        environment.applicationDirectory = f.appDir();
        environment.dialogs = &f.dialogs;
        environment.decoderHelper = QStringLiteral(IMAGEPOS_DECODER);
        frmChessBoard second(environment);
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        // The answer has to be queued before the command that asks for it: the background first,
        // then the position file for the Open.
        f.dialogs.answerFile(board);
        second.mnuEditPos_Click();
        f.dialogs.answerFile(f.path(QStringLiteral("game.pos")));
        second.munOpenPos_Click();
        QCOMPARE(second.ImageCount(), 3);
        QCOMPARE(second.Image1(2)->Left(), 1260.f);
        QCOMPARE(second.Image1(2)->Top(), 660.f);
        // The piece shows on screen where it was left: its centre is black,
        // the board's white shows through its transparent corner.
        const QImage shot = second.Picture1->grab().toImage();
        // The piece starts at pixel (84, 44) and is 32 wide, so +16 is its centre and +1 lies in
        // the corner that the disc leaves uncovered.
        QCOMPARE(shot.pixelColor(84 + 16, 44 + 16), QColor(Qt::black));
        QCOMPARE(shot.pixelColor(84 + 1, 44 + 1), QColor(Qt::white));
    }
}

BOARD_TEST_MAIN(PosCommandsTest)
#include "poscommands_test.moc"
