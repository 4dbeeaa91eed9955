// A picture of the board: the menu command's PNG is the board as the window
// paints it, without the selection frame, written whole or not at all; and
// imagepos --render gives the same picture with no display.

#include "boardpicture.h"
#include "messages.h"
#include "testing/boardfixture.h"
#include "testing/boardtestmain.h"

#include <QDirIterator>
#include <QProcess>
#include <cstdlib>
#include <unistd.h>

// Saves boards through the window's menu handlers, with the file dialog's answer queued before the
// click, and renders them by running the built program as a child process. The pixels of both are
// compared with a grab of Picture1 that shownWithoutFrame takes while Shape1 is hidden, so the
// window itself is the reference and no stored image is needed. makeBoard writes the input files
// where a test needs pieces, and filesIn lists a folder so that a stray file shows. Each slot
// ending in _data gives Qt Test the rows for the slot it is named after.
class BoardPictureTest : public QObject {
    Q_OBJECT

private slots:
    void savedPictureIsTheBoardAsShown_data();
    void savedPictureIsTheBoardAsShown();
    void pngAddedWhenNoExtensionTyped_data();
    void pngAddedWhenNoExtensionTyped();
    void failedSaveTellsAndLeavesNoFile_data();
    void failedSaveTellsAndLeavesNoFile();
    void existingFileIsReplacedWhole();
    void renderWithoutDisplay_data();
    void renderWithoutDisplay();
};

namespace {

// Pixels as the eye sees them, whatever format each side came in.
QImage opaque(const QImage& image)
{
    // QImage's == calls images of different formats unequal even when their pixels match, so both
    // sides of a comparison have to pass through here.
    return image.convertToFormat(QImage::Format_RGB32);
}

// What the window shows of the board, the selection frame hidden.
QImage shownWithoutFrame(frmChessBoard& window)
{
    // Remembered so that the caller gets the window back as it was: a grab takes in child widgets,
    // so the frame has to be hidden for it, and a test may check the frame afterwards.
    const bool framed = window.Shape1->isVisible();
    window.Shape1->setVisible(false);
    const QImage shown = opaque(window.Picture1->grab().toImage());
    window.Shape1->setVisible(framed);
    return shown;
}

// Names only, hidden files included, so a temporary file left by a save is listed too. Subfolders
// are not entered: the pictures makeBoard puts in pieces/ never appear in the board folder's list.
QStringList filesIn(const QString& folder)
{
    QStringList files;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden); it.hasNext();)
        files << QFileInfo(it.next()).fileName();
    // QDirIterator promises no order, and callers compare whole lists.
    files.sort();
    return files;
}

// A background with detail everywhere, so a picture shifted by a pixel or
// drawn from the wrong place shows.
QImage stripedBackground(int width, int height)
{
    // Red depends on x alone and green on y alone, and neither repeats within 256 pixels, so no
    // two pixels of the 210 by 160 board are alike. Pixel (40, 10) gets red 280 % 256 = 24, green
    // 50 and blue 150.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
    return image;
}

// The board files in fixture's folder: the background and a position file
// of pieces (discs, transparent round them, overlapping) and, when asked,
// a record whose picture is missing. Names in the position file are full
// paths, so they mean the same from any board folder.
struct BoardFiles {
    QString background;
    QString positions;
};
// The missing picture's record comes on top of the count in pieces: 3 and true give four records.
// With 0 and false the position file is written empty.
BoardFiles makeBoard(BoardFixture& f, int pieces, bool missingPicture)
{
    BoardFiles files;
    files.background = f.picture(QStringLiteral("board.bmp"), stripedBackground(210, 160));
    const QString disc = f.picture(QStringLiteral("pieces/disc.gif"), TestPictures::disc(40, Qt::blue));
    const QString square = f.picture(QStringLiteral("pieces/square.bmp"), TestPictures::solid(30, 30, Qt::red));
    QByteArray text;
    for (int i = 0; i < pieces; ++i) {
        // Even records take the disc and odd ones the square. Each step is 375 by 225 twips, or 25
        // by 15 pixels, less than the 40 pixels that 600 twips make, hence the overlap.
        const QString& name = i % 2 ? square : disc;
        // 15 twips a pixel at 96 dpi: each piece overlaps the one before.
        text += QStringLiteral("\"%1\",%2,%3,600,600\r\n").arg(name).arg(300 + i * 375).arg(150 + i * 225).toUtf8();
    }
    // No file is ever written under this name. At 1200,900 twips, pixel (80, 60), the record
    // overlaps the third piece, which starts at (70, 40).
    if (missingPicture)
        text += QStringLiteral("\"%1\",1200,900,600,600\r\n").arg(f.path(QStringLiteral("none.gif"))).toUtf8();
    files.positions = f.textFile(QStringLiteral("game.pos"), text);
    return files;
}

QString builtProgram()
{
    // The program is looked for in the folder of the path that IMAGEPOS_DECODER holds, so the two
    // have to be built side by side.
    return QFileInfo(QStringLiteral(IMAGEPOS_DECODER)).dir().filePath(QStringLiteral("imagepos"));
}

}  // namespace

void BoardPictureTest::savedPictureIsTheBoardAsShown_data()
{
    QTest::addColumn<int>("pieces");
    QTest::addColumn<bool>("missingPicture");
    QTest::addColumn<int>("zoomSteps");  // of the view before the save: + in, - out
    QTest::newRow("background alone") << 0 << false << 0;
    QTest::newRow("overlapping pieces, transparent round their discs") << 4 << false << 0;
    QTest::newRow("pieces and a placeholder") << 3 << true << 0;
    QTest::newRow("the view zoomed in: still actual size") << 4 << true << 2;
    QTest::newRow("the view zoomed out: still actual size") << 4 << false << -1;
}

void BoardPictureTest::savedPictureIsTheBoardAsShown()
{
    QFETCH(int, pieces);
    QFETCH(bool, missingPicture);
    QFETCH(int, zoomSteps);
    BoardFixture f;
    const BoardFiles files = makeBoard(f, pieces, missingPicture);
    f.chooseBackground(files.background);
    // With neither pieces nor a placeholder no position file is opened, and the frame is then
    // expected to stay hidden.
    if (pieces > 0 || missingPicture)
        f.open(files.positions);
    frmChessBoard& window = *f.window;
    QCOMPARE(window.Shape1->isVisible(), pieces > 0 || missingPicture);
    // Counted here because opening the files may already have told the user something; only the
    // save must add no message.
    const int messagesBefore = int(f.dialogs.messages.size());
    // The sign picks the direction and the size the number of clicks: 2 zooms in twice, -1 zooms
    // out once.
    for (int i = 0; i < std::abs(zoomSteps); ++i)
        zoomSteps > 0 ? window.mnuZoomIn_Click() : window.mnuZoomOut_Click();

    const QString saved = f.path(QStringLiteral("out.png"));
    f.dialogs.answerFile(saved);
    window.mnuSaveBoard_Click();
    // Back to actual size only after the save, so the save ran with the view zoomed while the grab
    // below has the picture's own size.
    window.mnuZoomActual_Click();

    QCOMPARE(int(f.dialogs.messages.size()), messagesBefore);
    // The background and the positions were chosen through dialogs as well, so the save's request
    // is the last one.
    const FileDialogRequest& request = f.dialogs.fileRequests.last();
    QVERIFY(request.forSave);
    QCOMPARE(request.filters.size(), 1);
    QCOMPARE(request.filters[0].patterns, QStringList{QStringLiteral("*.png")});
    QImage picture;
    QVERIFY(picture.load(saved, "PNG"));
    QCOMPARE(picture.size(), QSize(210, 160));
    const QImage shown = shownWithoutFrame(window);
    QCOMPARE(opaque(picture), shown);
    // The window does show the frame; the picture never has it.
    if (window.Shape1->isVisible())
        QVERIFY(opaque(window.Picture1->grab().toImage()) != shown);
    // The window is as it was: the frame still shown, nothing repainted away.
    QCOMPARE(window.Shape1->isVisible(), pieces > 0 || missingPicture);
}

void BoardPictureTest::pngAddedWhenNoExtensionTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "board" << "board.png";
    // Only the file name counts when looking for an extension: the dot in v1.2 must not keep .png
    // from being added.
    QTest::newRow("a dot in the folder, none in the name") << "v1.2/board" << "v1.2/board.png";
    QTest::newRow(".png") << "board.png" << "board.png";
    QTest::newRow("another extension, kept as typed") << "board.pic" << "board.pic";
}

void BoardPictureTest::pngAddedWhenNoExtensionTyped()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    BoardFixture f;
    f.chooseBackground(f.picture(QStringLiteral("board.bmp"), TestPictures::solid(30, 20, Qt::white)));
    // Made for every row, so that the row saving into it can't fail for want of a folder.
    QDir().mkpath(f.path(QStringLiteral("v1.2")));
    f.dialogs.answerFile(f.path(typed));
    f.window->mnuSaveBoard_Click();
    QVERIFY(f.dialogs.messages.isEmpty());
    QImage picture;
    // The format is named because board.pic must hold PNG data too, whatever its extension says.
    QVERIFY2(picture.load(f.path(written), "PNG"), qPrintable(written));
    QCOMPARE(opaque(picture), shownWithoutFrame(*f.window));
    if (typed != written)
        QVERIFY(!QFileInfo::exists(f.path(typed)));
}

void BoardPictureTest::failedSaveTellsAndLeavesNoFile_data()
{
    QTest::addColumn<QString>("folder");  // below the board folder
    QTest::addColumn<QString>("setUp");   // "missing", "a file", "read-only"
    QTest::addColumn<QString>("why");
    QTest::newRow("folder missing") << "gone" << "missing" << "資料夾不存在";
    QTest::newRow("folder is a file") << "plain" << "a file" << "無法儲存盤面圖";
    QTest::newRow("folder not writable") << "locked" << "read-only" << "沒有寫入權限";
}

void BoardPictureTest::failedSaveTellsAndLeavesNoFile()
{
    QFETCH(QString, folder);
    QFETCH(QString, setUp);
    QFETCH(QString, why);
    // Permissions don't stop root, so the save would succeed and the row would prove nothing.
    if (setUp == QLatin1String("read-only") && geteuid() == 0)
        QSKIP("root writes into any folder");
    BoardFixture f;
    f.chooseBackground(f.picture(QStringLiteral("board.bmp"), TestPictures::solid(30, 20, Qt::white)));
    const QString folderPath = f.path(folder);
    if (setUp == QLatin1String("a file"))
        f.textFile(folder, "not a folder");
    if (setUp == QLatin1String("read-only")) {
        QVERIFY(QDir().mkpath(folderPath));
        // Read and execute still let the folder be listed and entered, but no file can be created
        // in it.
        QFile::setPermissions(folderPath, QFile::ReadOwner | QFile::ExeOwner);
    }
    // Taken after the set-up, since the "a file" row puts its own file in this folder.
    const QStringList before = filesIn(f.appDir());

    f.dialogs.answerFile(folderPath + QStringLiteral("/out.png"));
    f.window->mnuSaveBoard_Click();

    QCOMPARE(f.dialogs.messages.size(), 1);
    const MessageRequest& told = f.dialogs.messages[0];
    QCOMPARE(told.title, Texts::MessageTitle);
    QVERIFY2(told.text.contains(why), qPrintable(told.text));
    QVERIFY2(told.text.contains(folder + QStringLiteral("/out.png")), qPrintable(told.text));
    QVERIFY(!QFileInfo::exists(folderPath + QStringLiteral("/out.png")));
    QCOMPARE(filesIn(f.appDir()), before);
    if (setUp == QLatin1String("read-only")) {
        // The list of the board folder doesn't reach into this one, so leftovers of the failed
        // save are looked for here separately.
        QCOMPARE(filesIn(folderPath), QStringList());
        // Write permission is given back so that the folder can be removed later.
        QFile::setPermissions(folderPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// A larger file of other bytes must not leave its tail after the picture.
void BoardPictureTest::existingFileIsReplacedWhole()
{
    BoardFixture f;
    const BoardFiles files = makeBoard(f, 2, false);
    f.chooseBackground(files.background);
    f.open(files.positions);
    const QString fresh = f.path(QStringLiteral("fresh.png"));
    f.dialogs.answerFile(fresh);
    f.window->mnuSaveBoard_Click();
    const QByteArray picture = f.bytesOf(QStringLiteral("fresh.png"));
    QVERIFY(!picture.isEmpty());

    // Three times the picture's length, so bytes left over from a write in place would make the
    // comparison below fail.
    const QString existing = f.textFile(QStringLiteral("existing.png"), QByteArray(picture.size() * 3, 'x'));
    f.dialogs.answerFile(existing);
    f.window->mnuSaveBoard_Click();
    QVERIFY(f.dialogs.messages.isEmpty());
    QCOMPARE(f.bytesOf(QStringLiteral("existing.png")), picture);
    // The full list also shows that neither save left a temporary file beside its target.
    QCOMPARE(filesIn(f.appDir()), (QStringList{"board.bmp", "existing.png", "fresh.png", "game.pos"}));
}

void BoardPictureTest::renderWithoutDisplay_data()
{
    // Status 6 still comes with a written picture; 3, 4 and 5 come with none.
    QTest::addColumn<QString>("board");   // "good", "placeholder", "no background", "no positions",
                                          // "damaged positions"
    QTest::addColumn<QString>("output");  // below the board folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("told");    // on stderr; empty: nothing
    QTest::newRow("pieces with transparency") << "good" << "out.png" << 0 << "";
    QTest::newRow("a placeholder: written as shown") << "placeholder" << "out.png" << 6 << "叉形方框";
    QTest::newRow("background missing") << "no background" << "out.png" << 3 << "無法載入背景圖";
    QTest::newRow("position file missing") << "no positions" << "out.png" << 4 << "無法開啟位置檔";
    // Both troubles at once: the unreadable record decides the status, 4 and not the placeholder's
    // 6, and nothing is written.
    QTest::newRow("position file read in part, with a placeholder too")
        << "damaged positions" << "out.png" << 4 << "不是正確的位置記錄";
    QTest::newRow("output folder missing") << "good" << "gone/out.png" << 5 << "無法儲存盤面圖「";
}

// The real program with no display and no platform chosen.
void BoardPictureTest::renderWithoutDisplay()
{
    QFETCH(QString, board);
    QFETCH(QString, output);
    QFETCH(int, status);
    QFETCH(QString, told);
    const QString program = builtProgram();
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program + QStringLiteral(" is not built")));
    BoardFixture f;
    const BoardFiles files =
        makeBoard(f, 4, board == QLatin1String("placeholder") || board == QLatin1String("damaged positions"));
    // The good records stay in front of the bad line, so the file can be read in part.
    if (board == QLatin1String("damaged positions"))
        f.textFile(QStringLiteral("game.pos"), f.bytesOf(QStringLiteral("game.pos")) + "not a record\r\n");
    const QString background = board == QLatin1String("no background") ? f.path(QStringLiteral("none.bmp"))
                                                                         : files.background;
    const QString positions = board == QLatin1String("no positions") ? f.path(QStringLiteral("none.pos"))
                                                                      : files.positions;
    const QString outputPath = f.path(output);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child inherits the test's environment, where a display or platform setting would hide a
    // need for one. LC_ALL would override the LANG set below.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL", "LANGUAGE"})
        environment.remove(QString::fromLatin1(name));
    // The child's output is decoded as UTF-8 below, and the expected texts are Chinese.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, {QStringLiteral("--render"), background, positions, outputPath});
    QVERIFY(process.waitForFinished(60000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Reports the child's own error text along with the status, which a plain comparison would not
    // show.
    QVERIFY2(process.exitCode() == status, qPrintable(QStringLiteral("status %1: %2").arg(process.exitCode()).arg(err)));
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), QString());
    if (!told.isEmpty())
        QVERIFY2(err.contains(told), qPrintable(err));
    // For these statuses there is no picture to compare, so the test ends once the message and the
    // absence of the file are checked.
    if (status != 0 && status != 6) {
        QVERIFY2(err.contains(Texts::renderNotWritten(outputPath)) || err.contains(outputPath), qPrintable(err));
        QVERIFY(!QFileInfo::exists(outputPath));
        return;
    }

    // The same files in a window, chosen in its dialogs.
    f.chooseBackground(files.background);
    f.open(files.positions);
    QImage picture;
    QVERIFY(picture.load(outputPath, "PNG"));
    // For the placeholder row this also shows that status 6 comes with the same picture as the
    // window gives, placeholder included.
    QCOMPARE(opaque(picture), shownWithoutFrame(*f.window));
}

BOARD_TEST_MAIN(BoardPictureTest)
#include "boardpicture_test.moc"
