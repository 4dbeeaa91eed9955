// The program's start: the command line, the files it names opened exactly
// as if chosen in the dialogs, and the choice of Qt's platform.

#include "appnames.h"
#include "commandline.h"
#include "givenfiles.h"
#include "qtplatform.h"
#include "testing/boardfixture.h"
#include "testing/boardtestmain.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <optional>

// Drives the command line's parsing and the steps that follow it through Qt Test tables: a slot
// ending in _data fills rows, and the slot of the same name runs once per row. The parsing tests
// call CommandLine in this process with made-up folders, while one test starts the built program
// to see its exit status and output. The file tests run two windows side by side, one fed through
// dialogs and one through GivenFiles, and compare the results. The folder and platform tests work
// on temporary folders and on environment variables shared by the whole process, so they collect
// their result and set the variables again before comparing.
class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name and runs them in the order declared. A _data slot is not a
    // test of its own: it is tied to its test only by the name, so the two must be renamed
    // together.
    void parse_data();
    void parse();
    void parseRender_data();
    void parseRender();
    void mistakes_data();
    void mistakes();
    void programAnswersWithoutDisplay_data();
    void programAnswersWithoutDisplay();
    void helpAndVersionTexts();
    void givenFilesRunLikeChosenOnes_data();
    void givenFilesRunLikeChosenOnes();
    void dialogsAfterGivenFilesAreShown();
    void boardFolder_data();
    void boardFolder();
    void userBoardFolder_data();
    void userBoardFolder();
    void platformChoice_data();
    void platformChoice();
};

// The expected paths are written out by hand rather than computed with QDir, so the rows also
// check how parse() joins and cleans names. Rows that end in help, version or Fail expect no
// names, because parse() clears them first and returns before it fills them.
void CommandLineTest::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The action travels as an int, and parse() casts the same way before it compares. The column
    // types here must match those in QFETCH, and each row streams its values in this order.
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("background");  // relative to /home/u/boards
    QTest::addColumn<QString>("positions");

    using A = CommandLine::Action;
    const QString cur = QStringLiteral("/home/u/boards/");
    QTest::newRow("nothing") << QStringList{} << int(A::Run) << "" << "";
    QTest::newRow("background, relative") << QStringList{"board.bmp"} << int(A::Run) << cur + "board.bmp" << "";
    // From /home/u/boards, "../b.bmp" first becomes /home/u/boards/../b.bmp, which cleanPath
    // shortens to /home/u/b.bmp.
    QTest::newRow("both, relative with ..")
        << QStringList{"../b.bmp", "sets/game.pos"} << int(A::Run) << "/home/u/b.bmp" << cur + "sets/game.pos";
    QTest::newRow("both, absolute") << QStringList{"/srv/b.bmp", "/srv/g.pos"} << int(A::Run) << "/srv/b.bmp"
                                    << "/srv/g.pos";
    // After "--" the parser takes everything as a name, so the leading dash of "-odd.bmp" no
    // longer makes it an option.
    QTest::newRow("a name that looks like an option, after --")
        << QStringList{"--", "-odd.bmp"} << int(A::Run) << cur + "-odd.bmp" << "";
    QTest::newRow("--help") << QStringList{"--help"} << int(A::PrintHelp) << "" << "";
    QTest::newRow("-h with names") << QStringList{"board.bmp", "-h"} << int(A::PrintHelp) << "" << "";
    QTest::newRow("--version") << QStringList{"--version"} << int(A::PrintVersion) << "" << "";
    QTest::newRow("-v") << QStringList{"-v"} << int(A::PrintVersion) << "" << "";
    // The parser reports failure here, yet help is still recorded as set. The row holds only as
    // long as parse() asks for help before it looks at the parser's result.
    QTest::newRow("help wins over a wrong option") << QStringList{"--bogus", "--help"} << int(A::PrintHelp) << ""
                                                   << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << int(A::Fail) << "" << "";
    QTest::newRow("three names") << QStringList{"a.bmp", "b.pos", "c.pos"} << int(A::Fail) << "" << "";
    // Qt's own options stay on the line until the application object takes
    // them off: neither mistakes nor names, and their values are no names.
    QTest::newRow("Qt's word option is not a row of letters (-r -e -v...)")
        << QStringList{"-reverse"} << int(A::Run) << "" << "";
    // Three options each take the argument after them (xcb, fusion, t), which leaves board.bmp and
    // game.pos as the only names, even with an option between them.
    QTest::newRow("Qt's options with values, then the names")
        << QStringList{"-platform", "xcb", "-style", "fusion", "board.bmp", "-qwindowtitle", "t", "game.pos"}
        << int(A::Run) << cur + "board.bmp" << cur + "game.pos";
    // A value given with "=" is complete, so the argument after it is not swallowed: board.bmp
    // behind "--stylesheet=a.qss" stays a name.
    QTest::newRow("Qt's options with two dashes and with =")
        << QStringList{"--platform", "offscreen", "-style=fusion", "--stylesheet=a.qss", "board.bmp"} << int(A::Run)
        << cur + "board.bmp" << "";
    // "-display" and "-name" each take a value, "-nograb" takes none. Were it listed in qtOptions
    // with a value, board.bmp would be eaten and the background would come out empty.
    QTest::newRow("the X11 platform's options") << QStringList{"-display", ":1", "-name", "n", "-nograb", "board.bmp"}
                                                << int(A::Run) << cur + "board.bmp" << "";
    // "-title" consumes "-v" as its value, so the version option is never set and the action stays
    // Run.
    QTest::newRow("a value that looks like an option is still a value")
        << QStringList{"-title", "-v", "board.bmp"} << int(A::Run) << cur + "board.bmp" << "";
    // Of the five arguments, "-platform" and "xcb" drop out and three names remain, one above the
    // limit of two.
    QTest::newRow("Qt's options don't hide a third name")
        << QStringList{"-platform", "xcb", "a.bmp", "b.pos", "c.pos"} << int(A::Fail) << "" << "";
}

void CommandLineTest::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, background);
    QFETCH(QString, positions);
    CommandLine command;
    // The program's name goes first because both the parser and mistakeIn() skip the first
    // argument; without it the first real argument of a row would be lost.
    command.parse(QStringList{QStringLiteral("imagepos")} + arguments, QStringLiteral("/home/u/boards"));
    QCOMPARE(int(command.action()), action);
    QCOMPARE(command.background(), background);
    QCOMPARE(command.positions(), positions);
    // Holds both ways: a Fail must carry a reason, and no other action may leave one behind.
    QCOMPARE(command.errorText().isEmpty(), action != int(CommandLine::Action::Fail));
}

// Rows for --render, where exactly three names are needed. The error column holds only the telling
// part of the message, so the wording around it can change without touching these rows.
void CommandLineTest::parseRender_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("names");  // background, positions, output; relative to /home/u
    QTest::addColumn<QString>("error");      // part of Fail's reason

    using A = CommandLine::Action;
    const QStringList three{"b.bmp", "sets/g.pos", "/tmp/out.png"};
    QTest::newRow("three names") << QStringList{"--render", "b.bmp", "sets/g.pos", "/tmp/out.png"} << int(A::Render)
                                 << three << "";
    // Options may stand anywhere among the names. With "-platform xcb", "-reverse" and "--render"
    // taken out, the three names keep their order, and it is the order alone that makes the last
    // one the output.
    QTest::newRow("--render after the names, Qt's options between")
        << QStringList{"-platform", "xcb", "b.bmp", "sets/g.pos", "-reverse", "/tmp/out.png", "--render"}
        << int(A::Render) << three << "";
    QTest::newRow("relative output with ..") << QStringList{"--render", "b.bmp", "g.pos", "../o.png"} << int(A::Render)
                                             << QStringList{"b.bmp", "g.pos", "/home/o.png"} << "";
    // The number in the message is the count of names actually given, so two names must be told as
    // 2.
    QTest::newRow("two names") << QStringList{"--render", "b.bmp", "g.pos"} << int(A::Fail) << QStringList{}
                               << "卻給了 2 個";
    QTest::newRow("none") << QStringList{"--render"} << int(A::Fail) << QStringList{} << "卻給了 0 個";
    QTest::newRow("four names") << QStringList{"--render", "b.bmp", "g.pos", "o.png", "p.png"} << int(A::Fail)
                                << QStringList{} << "卻給了 4 個";
    QTest::newRow("an empty name") << QStringList{"--render", "b.bmp", "", "o.png"} << int(A::Fail) << QStringList{}
                                   << "不可以是空的";
    // Two mistakes at once: a value on an option that takes none, and only two names. The parser's
    // failure is handled before the names are counted, so the message is about the option.
    QTest::newRow("a value given to --render") << QStringList{"--render=o.png", "b.bmp", "g.pos"} << int(A::Fail)
                                               << QStringList{} << "選項 --render 不接受值。";
    QTest::newRow("help wins") << QStringList{"--render", "b.bmp", "--help"} << int(A::PrintHelp) << QStringList{}
                               << "";
    // Without --render the limit is two names, so the third is reported as surplus and not taken
    // as an output file.
    QTest::newRow("three names without --render are still too many")
        << QStringList{"b.bmp", "g.pos", "o.png"} << int(A::Fail) << QStringList{} << "多出的是 o.png";
}

void CommandLineTest::parseRender()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QStringList, names);
    QFETCH(QString, error);
    CommandLine command;
    command.parse(QStringList{QStringLiteral("imagepos")} + arguments, QStringLiteral("/home/u"));
    QCOMPARE(int(command.action()), action);
    QStringList got;
    // Names are expected only for Render. For the other actions the list stays empty and the
    // comparison below wants all three paths empty.
    if (action == int(CommandLine::Action::Render)) {
        const QDir home(QStringLiteral("/home/u"));
        // Unlike parse_data(), the rows give names as typed, and the absolute form is built here:
        // "sets/g.pos" becomes /home/u/sets/g.pos, while /tmp/out.png is absolute already and
        // stays as it is.
        for (const QString& name : names)
            got << QDir::cleanPath(home.absoluteFilePath(name));
    }
    // Joining the three paths lets one comparison cover them and shows all of them on a failure.
    // The inner parentheses are needed because the macro would otherwise split its arguments at
    // the commas inside the braces.
    QCOMPARE((QStringList{command.background(), command.positions(), command.output()}.join(QLatin1Char('|'))),
             got.isEmpty() ? QStringLiteral("||") : got.join(QLatin1Char('|')));
    QVERIFY2(command.errorText().contains(error), qPrintable(command.errorText()));
    // contains() above accepts any message when a row expects no text, so this check is what
    // catches a reason left behind after a successful parse.
    QCOMPARE(command.errorText().isEmpty(), action != int(CommandLine::Action::Fail));
}

// Here the whole message is compared, so a change to a text in Texts has to be carried over to
// these rows.
void CommandLineTest::mistakes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "無法辨識的選項：--bogus。";
    // mistakeIn() keeps the dashes as typed, cuts at "=" and skips repeats: "-bogus", "--odd=1",
    // "-bogus" are told as "-bogus" and "--odd".
    QTest::newRow("unknown options, as typed, each once")
        << QStringList{"-bogus", "board.bmp", "--odd=1", "-bogus"} << "無法辨識的選項：-bogus、--odd。";
    // Single-dash words are read as long options, so "hv" is looked up whole and not found. Read
    // letter by letter it would have set help and the line would not fail at all.
    QTest::newRow("a one-letter row is one unknown word") << QStringList{"-hv"} << "無法辨識的選項：-hv。";
    // mistakeIn() gathers both mistakes in one pass and then returns the unknown options first, so
    // the missing value of "-style" goes untold.
    QTest::newRow("unknown before a missing value")
        << QStringList{"--bogus", "-style"} << "無法辨識的選項：--bogus。";
    // With the program's name in front, "-style" sits at index 2 of 3 arguments; stepping to its
    // value reaches 3, the end, which marks the value as missing.
    QTest::newRow("Qt's option without its value") << QStringList{"board.bmp", "-style"}
                                                   << "選項 -style 後面少了它的值。";
    QTest::newRow("two dashes, without its value") << QStringList{"--platform"}
                                                   << "選項 --platform 後面少了它的值。";
    // The part before "=" is shorter than the argument, which marks a value given inline, and
    // "-reverse" is listed as taking none.
    QTest::newRow("a value where none is taken") << QStringList{"-reverse=yes"} << "選項 -reverse 不接受值。";
    QTest::newRow("three names") << QStringList{"a.bmp", "b.pos", "c.pos"}
                                 << "檔名太多：最多給一張背景圖和一個位置檔，多出的是 c.pos。";
    QTest::newRow("four names, after Qt's options")
        << QStringList{"-platform", "xcb", "a.bmp", "b.pos", "c.pos", "d.pos"}
        << "檔名太多：最多給一張背景圖和一個位置檔，多出的是 c.pos、d.pos。";
    // This line parses without error: "--" turns "-style" and "--bogus" into the second and third
    // names. The failure comes from the count, so "--bogus" is called a surplus name and not an
    // unknown option.
    QTest::newRow("after --, options are names") << QStringList{"a.bmp", "--", "-style", "--bogus"}
                                                 << "檔名太多：最多給一張背景圖和一個位置檔，多出的是 --bogus。";
}

// Every mistake is told in the window's language, naming what is wrong.
void CommandLineTest::mistakes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    CommandLine command;
    command.parse(QStringList{QStringLiteral("imagepos")} + arguments, QStringLiteral("/home/u"));
    QCOMPARE(int(command.action()), int(CommandLine::Action::Fail));
    QCOMPARE(command.errorText(), error);
    // A failed line must not leave a half-filled result that a caller could open.
    QCOMPARE(command.background(), QString());
}

static QString builtProgram()
{
    // Built into the application folder beside its helper.
    return QFileInfo(QStringLiteral(IMAGEPOS_DECODER)).dir().filePath(QStringLiteral("imagepos"));
}

// Status 2 is CommandLine::FailStatus, written as a number because it is what a shell or script
// sees. Changing the constant has to fail here.
void CommandLineTest::programAnswersWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("told");  // on stderr after a mistake, else on stdout
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "無法辨識的選項：--bogus。";
    QTest::newRow("three names") << QStringList{"a.bmp", "b.pos", "c.pos"} << 2 << "多出的是 c.pos。";
    QTest::newRow("Qt's options, then three names")
        << QStringList{"-platform", "xcb", "-reverse", "-style", "fusion", "a.bmp", "b.pos", "c.pos"} << 2
        << "多出的是 c.pos。";
    QTest::newRow("Qt's option without its value") << QStringList{"a.bmp", "-platform"} << 2
                                                   << "選項 -platform 後面少了它的值。";
    QTest::newRow("--render with two names") << QStringList{"--render", "a.bmp", "b.pos"} << 2 << "卻給了 2 個";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--version";
    // The xcb platform needs an X display, and the child gets none, so a status of 0 shows that
    // help is printed before the platform is loaded.
    QTest::newRow("help after Qt's option") << QStringList{"-platform", "xcb", "-h"} << 0 << "--version";
}

// The real program, with no display and no platform chosen: it answers
// from the command line alone, with the usage in Chinese, whatever the
// locale, and never reaches Qt's platform (which would abort).
void CommandLineTest::programAnswersWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, told);
    const QString program = builtProgram();
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program + QStringLiteral(" is not built")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test run may itself have a display or a platform set, which the child would inherit.
    // LC_ALL and LANGUAGE go too, since they take precedence over the LANG set below.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL", "LANGUAGE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Also false when the program could not be started, or still runs after 30 seconds, for
    // instance because it opened a window instead of answering.
    QVERIFY(process.waitForFinished(30000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Comes before the exit code, which means nothing after a crash; an abort in Qt's platform
    // loading would show up here.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == status, qPrintable(QStringLiteral("status %1: %2").arg(process.exitCode()).arg(err)));
    const QString& answer = status == 0 ? out : err;
    QVERIFY2(answer.contains(told), qPrintable(answer));
    // The usage comes with it, Qt's words translated, no English.
    QVERIFY2(answer.contains(QStringLiteral("[背景圖 [位置檔]]")), qPrintable(answer));
    QVERIFY2(answer.contains(QStringLiteral("用法")), qPrintable(answer));
    QVERIFY2(!answer.contains(QRegularExpression(QStringLiteral("Usage|Unknown|Missing|Unexpected"))), qPrintable(answer));
    // After a mistake everything goes to stderr, so whoever reads the program's output gets
    // nothing in place of a result.
    if (status != 0)
        QCOMPARE(out, QString());
}

// The name and version are set on the application as a whole and stay set for the tests that run
// after this one. versionText() reads them when called, so they need not be set before CommandLine
// is built.
void CommandLineTest::helpAndVersionTexts()
{
    QCoreApplication::setApplicationName(QStringLiteral("imagepos"));
    QCoreApplication::setApplicationVersion(QStringLiteral("4.5.6"));
    CommandLine command;
    command.parse({QStringLiteral("imagepos"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                  QStringLiteral("/"));
    QVERIFY2(command.errorText().contains(QStringLiteral("c")), qPrintable(command.errorText()));
    QCOMPARE(command.versionText(), QStringLiteral("imagepos 4.5.6\n"));
    const QString help = command.helpText();
    // The numbers 3 to 6 must agree with CommandLine::RenderStatus, from which the constructor
    // builds this list. Renumbering a status changes the help and has to be matched here.
    for (const char* wanted : {"--help", "--version", "[背景圖 [位置檔]]", "位置檔（.pos）", "編輯位置圖", "--render",
                               "3 背景圖無法載入", "4 位置檔無法讀取", "5 輸出圖無法寫入", "6 有前景圖無法顯示"})
        QVERIFY2(help.contains(QString::fromUtf8(wanted)), qPrintable(help));
}

// No outcome is listed, since the window run through the dialogs supplies it. The rows therefore
// include failures: the test makes no nothing.bmp or nothing.pos, and broken.pos names a picture
// it does not make either.
void CommandLineTest::givenFilesRunLikeChosenOnes_data()
{
    QTest::addColumn<QString>("background");
    QTest::addColumn<QString>("positions");
    QTest::newRow("board and positions") << "board.bmp" << "game.pos";
    QTest::newRow("board alone") << "board.bmp" << "";
    QTest::newRow("missing board, then positions") << "nothing.bmp" << "game.pos";
    QTest::newRow("board, missing positions") << "board.bmp" << "nothing.pos";
    QTest::newRow("board, positions naming a missing picture") << "board.bmp" << "broken.pos";
    QTest::newRow("names outside the folder") << "../outside.bmp" << "";
}

// Flattens each message to "title|text" so that whole lists can be compared, which covers the
// order and number of messages as well as their words.
static QStringList messageTexts(const ScriptedDialogs& dialogs)
{
    QStringList texts;
    for (const MessageRequest& message : dialogs.messages)
        texts << message.title + QLatin1Char('|') + message.text;
    return texts;
}

// Runs the same files twice, first through the fixture's dialogs and then through GivenFiles, and
// requires equal messages, controls and records. A change in how the window opens files needs no
// new expected values here, as long as both ways change alike.
void CommandLineTest::givenFilesRunLikeChosenOnes()
{
    QFETCH(QString, background);
    QFETCH(QString, positions);
    BoardFixture chosen;  // the same commands through the dialogs
    chosen.picture(QStringLiteral("board.bmp"), TestPictures::solid(180, 120, Qt::white));
    chosen.piece(QStringLiteral("pieces/a.gif"));
    chosen.textFile(QStringLiteral("game.pos"), "\"pieces/a.gif\",300,150,300,300\r\n\"pieces/a.gif\",0,0,300,300\r\n");
    chosen.textFile(QStringLiteral("broken.pos"), "\"pieces/none.gif\",15,30,300,300\r\n");
    const QString backgroundPath = chosen.path(background);
    const QString positionsPath = positions.isEmpty() ? QString() : chosen.path(positions);

    chosen.chooseBackground(backgroundPath);
    if (!positions.isEmpty())
        chosen.open(positionsPath);

    // The order of these locals matters: the window is given a pointer to "given", which is built
    // on "shown". Locals are destroyed in reverse, so the window goes first and its dialogs
    // outlive it.
    ScriptedDialogs shown;
    GivenFiles given(shown);
    frmChessBoard::Environment environment;
    environment.applicationDirectory = chosen.appDir();
    environment.decoderHelper = QStringLiteral(IMAGEPOS_DECODER);
    environment.dialogs = &given;
    frmChessBoard window(environment);
    // cleanPath() mirrors what parse() does to names, so "../outside.bmp" arrives in the form the
    // program would pass on.
    given.run(window, QDir::cleanPath(backgroundPath), positionsPath);

    // The scripted dialogs behind GivenFiles must not have been asked for any file: the names came
    // from the command line.
    QVERIFY(shown.fileRequests.isEmpty());
    QCOMPARE(messageTexts(shown), messageTexts(chosen.dialogs));
    const frmChessBoard& a = *chosen.window;
    QCOMPARE(window.mnuEditIcon->isVisible(), a.mnuEditIcon->isVisible());
    QCOMPARE(window.Picture1->Width(), a.Picture1->Width());
    QCOMPARE(window.Picture1->Height(), a.Picture1->Height());
    QCOMPARE(window.mnuInsertFront->isEnabled(), a.mnuInsertFront->isEnabled());
    QCOMPARE(window.mnuSavePos->isEnabled(), a.mnuSavePos->isEnabled());
    QCOMPARE(window.records().FrontCount(), a.records().FrontCount());
    // A difference ends the test at this line, so the loop below can use one index for both lists.
    QCOMPARE(window.records().FrontPos().size(), a.records().FrontPos().size());
    for (size_t i = 0; i < a.records().FrontPos().size(); ++i) {
        const FrontRecord& got = window.records().FrontPos()[i];
        const FrontRecord& want = a.records().FrontPos()[i];
        QCOMPARE(got.PicFile, want.PicFile);
        QCOMPARE(got.Left, want.Left);
        QCOMPARE(got.Top, want.Top);
        QCOMPARE(got.Width, want.Width);
        QCOMPARE(got.Height, want.Height);
        // Compares the picture as placed in the window, not just the record, so a record that was
        // read but not laid out is noticed.
        QCOMPARE(window.Image1(int(i))->Left(), a.Image1(int(i))->Left());
    }
    QCOMPARE(window.Shape1->isVisible(), a.Shape1->isVisible());
}

// GivenFiles must answer only for the files it was given. Once run() is over, the window still
// talks to it, and the next file request has to reach the dialogs behind it.
void CommandLineTest::dialogsAfterGivenFilesAreShown()
{
    BoardFixture f;
    const QString board = f.picture(QStringLiteral("board.bmp"), TestPictures::solid(100, 100, Qt::white));
    ScriptedDialogs shown;
    GivenFiles given(shown);
    frmChessBoard::Environment environment;
    environment.applicationDirectory = f.appDir();
    environment.decoderHelper = QStringLiteral(IMAGEPOS_DECODER);
    environment.dialogs = &given;
    frmChessBoard window(environment);
    given.run(window, board, QString());
    QVERIFY(shown.fileRequests.isEmpty());

    // The user's next command asks the user, in the board folder.
    shown.answerFile(QString());
    window.mnuNewPos_Click();
    // No request had been made before the click, so a count of 1 belongs to the click alone. It
    // also has to hold before the first request is looked at below.
    QCOMPARE(shown.fileRequests.size(), 1);
    QCOMPARE(shown.fileRequests[0].initialDirectory, f.appDir());
}

void CommandLineTest::boardFolder_data()
{
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("before");  // the user folder: "missing", "made" (by the user), "blocked" (a file)
    QTest::addColumn<QString>("expected");  // "app" or "user"
    QTest::addColumn<bool>("samplesCopied");
    QTest::newRow("writable: the application folder, nothing made") << true << "missing" << "app" << false;
    QTest::newRow("read-only, first start: samples copied") << false << "missing" << "user" << true;
    QTest::newRow("read-only, later start: the folder as the user left it") << false << "made" << "user" << false;
    QTest::newRow("read-only, folder can't be made") << false << "blocked" << "app" << false;
}

// Whether the application folder is writable is passed in as a flag, so the test can play a
// read-only installation without changing the folder's own permissions.
void CommandLineTest::boardFolder()
{
    QFETCH(bool, writable);
    QFETCH(QString, before);
    QFETCH(QString, expected);
    QFETCH(bool, samplesCopied);
    BoardFixture app;  // for its folder: programs and samples
    app.picture(QStringLiteral("board.bmp"), TestPictures::solid(40, 30, Qt::white));
    app.piece(QStringLiteral("pieces/a.gif"));
    app.textFile(QStringLiteral("sample.pos"), "\"pieces/a.gif\",0,0,300,300\r\n");
    // Two executable files stand beside the samples. They are missing from the expected list
    // further down, so copying them along would fail the test.
    for (const char* program : {"imagepos", "imagepos-helper"}) {
        const QString path = app.textFile(QString::fromLatin1(program), "#!/bin/sh\n");
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }
    // Samples in a read-only installation are often read-only themselves. The copy must still be
    // one the user can save to, which the isWritable() check below looks at.
    QFile::setPermissions(app.path(QStringLiteral("sample.pos")), QFile::ReadOwner | QFile::ReadGroup);

    QTemporaryDir home;
    const QString user = home.filePath(QStringLiteral("Documents/imagepos"));
    if (before == QLatin1String("made"))
        QDir().mkpath(user);
    // A plain file takes the place of the user folder, so making a folder of that name fails, and
    // the application folder is expected as the fallback.
    if (before == QLatin1String("blocked")) {
        QDir().mkpath(home.filePath(QStringLiteral("Documents")));
        QFile file(user);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    const QString chosen = AppNames::boardDirectory(app.appDir(), user, writable);
    QCOMPARE(chosen, expected == QLatin1String("app") ? app.appDir() : user);
    if (before == QLatin1String("missing") && expected == QLatin1String("app"))
        QVERIFY(!QFileInfo::exists(user));
    QDir made(user);
    QStringList files;
    // Finds nothing when the user folder is missing or is a file, which suits the rows without a
    // copy. Hidden files are included so that a stray one is noticed too.
    for (QDirIterator it(user, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        files << made.relativeFilePath(it.next());
    // A directory is listed in no fixed order; the expected names below are already sorted.
    files.sort();
    const QStringList samples{"board.bmp", "pieces/a.gif", "sample.pos"};
    QCOMPARE(files, samplesCopied ? samples : QStringList());
    if (samplesCopied) {
        for (const QString& name : samples) {
            QCOMPARE(QFileInfo(made.filePath(name)).size(), QFileInfo(app.path(name)).size());
            QVERIFY2(QFileInfo(made.filePath(name)).isWritable(), qPrintable(name));
        }
        // Nothing left over from the copy beside the folder.
        QCOMPARE(QDir(home.filePath(QStringLiteral("Documents"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("imagepos")});
    }
}

// The rows rank the sources: the environment variable, then user-dirs.dirs, then Documents below
// home. In the table "-" tells unset apart from set, and "@" stands for a temporary path not known
// until the test runs.
void CommandLineTest::userBoardFolder_data()
{
    QTest::addColumn<QString>("variable");  // XDG_DOCUMENTS_DIR; "-": unset; "@" stands for another folder
    QTest::addColumn<QString>("userDirs");  // the line of user-dirs.dirs; empty: no file
    QTest::addColumn<QString>("expected");  // below home, or "@"
    const QString line = QStringLiteral("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"");
    QTest::newRow("nothing says: ~/Documents") << "-" << "" << "Documents/imagepos";
    QTest::newRow("user-dirs.dirs names it") << "-" << line << "Papers/imagepos";
    QTest::newRow("the environment names it") << "@/docs" << "" << "@/docs/imagepos";
    // The trailing slash must not be doubled: "@/docs/" gives "@/docs/imagepos". The row also has
    // a user-dirs.dirs line, which would give Papers if it were read first.
    QTest::newRow("the environment comes before user-dirs.dirs") << "@/docs/" << line << "@/docs/imagepos";
    QTest::newRow("$HOME in the environment") << "$HOME/Letters" << line << "Letters/imagepos";
    QTest::newRow("empty in the environment: as unset") << "" << line << "Papers/imagepos";
    QTest::newRow("relative in the environment: as unset") << "docs" << line << "Papers/imagepos";
}

void CommandLineTest::userBoardFolder()
{
    QFETCH(QString, variable);
    QFETCH(QString, userDirs);
    QFETCH(QString, expected);
    QTemporaryDir home;
    QTemporaryDir other;
    if (!userDirs.isEmpty()) {
        QDir().mkpath(home.filePath(QStringLiteral(".config")));
        QFile file(home.filePath(QStringLiteral(".config/user-dirs.dirs")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# written by xdg-user-dirs-update\n" + userDirs.toUtf8() + "\n");
    }
    const QStringList names{QStringLiteral("HOME"), QStringLiteral("XDG_CONFIG_HOME"),
                            QStringLiteral("XDG_DOCUMENTS_DIR")};
    // An optional keeps "unset" apart from "set but empty", so each variable can be put back in
    // the state it had.
    QList<std::optional<QByteArray>> saved;
    for (const QString& name : names)
        saved << (qEnvironmentVariableIsSet(qPrintable(name)) ? std::optional(qgetenv(qPrintable(name))) : std::nullopt);
    // HOME and XDG_CONFIG_HOME both point into the temporary folder, so the settings of whoever
    // runs the test have no say in the result.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    if (variable == QLatin1String("-"))
        qunsetenv("XDG_DOCUMENTS_DIR");
    else
        qputenv("XDG_DOCUMENTS_DIR", variable.replace(QLatin1Char('@'), other.path()).toUtf8());
    const QString got = AppNames::userBoardFolder();
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the later tests with a temporary HOME.
    for (int i = 0; i < names.size(); ++i) {
        if (saved[i])
            qputenv(qPrintable(names[i]), *saved[i]);
        else
            qunsetenv(qPrintable(names[i]));
    }
    // An expected path with "@" lies in the other temporary folder and is complete once that is
    // filled in; the rest are taken relative to the temporary home.
    QCOMPARE(got, expected.startsWith(QLatin1Char('@')) ? expected.replace(QLatin1Char('@'), other.path())
                                                        : home.filePath(expected));
}

// X11 is chosen only when there is a display and no choice was made yet: ":0" with nothing chosen
// gives "xcb", while ":0" with "wayland" stays "wayland".
void CommandLineTest::platformChoice_data()
{
    QTest::addColumn<QByteArray>("display");   // "-": unset
    QTest::addColumn<QByteArray>("platform");  // "-": unset
    QTest::addColumn<QByteArray>("expected");  // "-": unset
    QTest::newRow("X11 display, nothing chosen") << QByteArray(":0") << QByteArray("-") << QByteArray("xcb");
    QTest::newRow("the user chose Wayland") << QByteArray(":0") << QByteArray("wayland") << QByteArray("wayland");
    QTest::newRow("the user chose, empty") << QByteArray(":0") << QByteArray("") << QByteArray("");
    QTest::newRow("no display: Qt picks") << QByteArray("-") << QByteArray("-") << QByteArray("-");
    QTest::newRow("empty display: Qt picks") << QByteArray("") << QByteArray("-") << QByteArray("-");
    QTest::newRow("no display, offscreen chosen") << QByteArray("-") << QByteArray("offscreen")
                                                  << QByteArray("offscreen");
}

void CommandLineTest::platformChoice()
{
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, expected);
    const QByteArray oldDisplay = qgetenv("DISPLAY");
    const bool hadDisplay = qEnvironmentVariableIsSet("DISPLAY");
    const QByteArray oldPlatform = qgetenv("QT_QPA_PLATFORM");
    // Turns the table's "-" into a variable that is really unset, since unset and empty are
    // different inputs here.
    auto set = [](const char* name, const QByteArray& value) {
        if (value == "-")
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("DISPLAY", display);
    set("QT_QPA_PLATFORM", platform);
    QtPlatform::preferX11();
    // qgetenv() returns an empty array both for an unset and for an empty variable, so whether it
    // is set has to be asked separately. Both are read before the variables are changed again
    // below.
    const bool isSet = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    const QByteArray got = qgetenv("QT_QPA_PLATFORM");
    set("DISPLAY", hadDisplay ? oldDisplay : QByteArray("-"));
    qputenv("QT_QPA_PLATFORM", oldPlatform);
    // Translates an unset variable back to the table's "-", so one comparison covers both the
    // value and whether there is one.
    QCOMPARE(isSet ? got : QByteArray("-"), expected);
}

BOARD_TEST_MAIN(CommandLineTest)
#include "commandline_test.moc"
