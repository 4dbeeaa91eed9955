// The program's entry: reads the command line, sets up the platform, the
// language and fonts, then shows the window and opens the files named, or
// draws the board named into a picture file without a window.

#include "boardrender.h"
#include "commandline.h"
#include "descriptortable.h"
#include "programwindow.h"
#include "qtplatform.h"
#include "uilanguage.h"

#include <QApplication>
#include <QDir>
#include <cstdio>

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

// A picture of the board needs no display: Qt's offscreen platform paints
// the same pixels, also where there is no screen at all.
static int render(int argc, char* argv[], const CommandLine& command)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UiLanguage::install(app);
    return BoardRender::run(command.background(), command.positions(), command.output());
}

int main(int argc, char* argv[])
{
    // Now, while this is the only thread: a board opens hundreds of files
    // at once, and growing the table later makes them all wait.
    DescriptorTable::reserve();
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
    ProgramWindow program(app, QStringLiteral(IMAGEPOS_APP_ID));
    if (command.background().isEmpty()) {
        program.show();
    } else {
        // Once the window is on the screen: fit and centre need the window
        // manager's frame, which is known only then.
        program.show([&] { program.dialogs().run(program.window(), command.background(), command.positions()); });
    }
    return app.exec();
}
