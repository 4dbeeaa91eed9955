// The program's entry: reads the command line, sets up the platform, the
// language and fonts, then shows the window and opens the files named.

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

// Prints help or version, with Qt's words in the window's language.
static int print(int argc, char* argv[], const CommandLine& command)
{
    // An application object without a window: no display is needed.
    QCoreApplication core(argc, argv);
    UiLanguage::installTranslations(core);
    const QString text =
        command.action() == CommandLine::Action::PrintHelp ? command.helpText() : command.versionText();
    std::fputs(text.toLocal8Bit().constData(), stdout);
    return 0;
}

static int refuse(const CommandLine& command)
{
    std::fprintf(stderr, "%s\n\n%s", command.errorText().toLocal8Bit().constData(),
                 command.helpText().toLocal8Bit().constData());
    return 2;
}

// Runs once the window is on the screen: fit and centre need the window
// manager's frame, which is known only then.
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
    // Help and version before anything needs a display. The line still
    // holds Qt's own options here (-platform, -style), which only the
    // application object removes: other faults wait for the second reading.
    {
        CommandLine first;
        first.parse(argumentsOf(argc, argv), QDir::currentPath());
        if (first.action() == CommandLine::Action::PrintHelp || first.action() == CommandLine::Action::PrintVersion)
            return print(argc, argv, first);
    }

    QtPlatform::preferX11();
    QApplication app(argc, argv);
    CommandLine command;
    command.parse(app.arguments(), QDir::currentPath());
    if (command.action() != CommandLine::Action::Run) {
        UiLanguage::installTranslations(app);
        return refuse(command);
    }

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
