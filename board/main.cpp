// The program's entry: reads the command line, sets up the platform, the
// language and fonts, then shows the window and opens the files named, or
// draws the board named into a picture file without a window.

#include "boardrender.h"
#include "commandline.h"
#include "frmchessboard.h"
#include "givenfiles.h"
#include "qtplatform.h"
#include "uilanguage.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <utility>

static QStringList argumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Answers a line that opens no window: help or version on stdout, a mistake
// with the usage on stderr. An application object without a window, so no
// display is needed; it gives Qt's words of the usage in the window's
// language.
static int answer(int argc, char* argv[], const CommandLine& command)
{
    QCoreApplication core(argc, argv);
    UiLanguage::installTranslations(core);
    switch (command.action()) {
    case CommandLine::Action::PrintHelp:
        std::fputs(command.helpText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::PrintVersion:
        std::fputs(command.versionText().toLocal8Bit().constData(), stdout);
        return 0;
    default:
        std::fprintf(stderr, "%s\n\n%s", command.errorText().toLocal8Bit().constData(),
                     command.helpText().toLocal8Bit().constData());
        return CommandLine::FailStatus;
    }
}

// Runs once the window is on the screen: fit and centre need the window
// manager's frame, which is known only then.
// A picture of the board needs no display: Qt's offscreen platform paints
// the same pixels, also where there is no screen at all.
static int render(int argc, char* argv[], const CommandLine& command)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UiLanguage::install(app);
    return BoardRender::run(command.background(), command.positions(), command.output());
}

static void whenExposed(QWidget& window, std::function<void()> then)
{
    struct Watcher : QObject {
        std::function<void()> then;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Expose && then) {
                // Outside the expose handler: the commands show dialogs.
                QTimer::singleShot(0, parent(), std::exchange(then, nullptr));
                deleteLater();
            }
            return false;
        }
    };
    auto* watcher = new Watcher;
    watcher->setParent(&window);
    watcher->then = std::move(then);
    window.windowHandle()->installEventFilter(watcher);
}

int main(int argc, char* argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("imagepos"));
    QCoreApplication::setApplicationVersion(QStringLiteral(IMAGEPOS_VERSION));
    // The whole line is read before anything needs a display, Qt's own
    // options (-platform, -style) included: a mistake is told in the
    // window's language without a window, and the application object then
    // takes Qt's options off the line and acts on them.
    CommandLine command;
    command.parse(argumentsOf(argc, argv), QDir::currentPath());
    if (command.action() == CommandLine::Action::Render)
        return render(argc, argv, command);
    if (command.action() != CommandLine::Action::Run)
        return answer(argc, argv, command);

    QtPlatform::preferX11();
    QApplication app(argc, argv);

    // Matches the installed desktop entry, so the desktop shows its name
    // and icon for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral(IMAGEPOS_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/imagepos.svg")));
    UiLanguage::install(app);

    QtUserDialogs shown;
    GivenFiles dialogs(shown);
    frmChessBoard::Environment environment;
    environment.dialogs = &dialogs;
    frmChessBoard window(environment);
    window.show();
    if (!command.background().isEmpty()) {
        whenExposed(window, [&] { dialogs.run(window, command.background(), command.positions()); });
    }
    return app.exec();
}
