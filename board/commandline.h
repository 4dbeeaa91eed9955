#pragma once
// The program's command line: imagepos [BACKGROUND [POSITIONS]], --help and
// --version, and imagepos --render BACKGROUND POSITIONS OUTPUT, which draws
// the board into a picture file without a window; among Qt's own options
// (-platform xcb, -style fusion, -reverse).
// Reading it needs no application object, so help, version and every
// mistake are answered before anything asks for a display.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

class CommandLine {
public:
    enum class Action { Run, Render, PrintHelp, PrintVersion, Fail };
    // What the program exits with after Fail.
    static constexpr int FailStatus = 2;
    // What --render exits with; the usage lists them.
    struct RenderStatus {
        static constexpr int Done = 0;
        static constexpr int BackgroundFailed = 3;
        static constexpr int PositionsFailed = 4;
        static constexpr int OutputFailed = 5;
        static constexpr int PlaceholdersShown = 6;  // the picture is written
    };

    CommandLine();

    // arguments: the program's name first, as in argv, Qt's own options
    // still there: they are known here and passed over with their values,
    // which the application object reads later. Relative names become
    // absolute against currentFolder: they mean what the user typed, while
    // the window later takes names relative to its own folder.
    void parse(const QStringList& arguments, const QString& currentFolder);

    Action action() const { return action_; }
    const QString& background() const { return background_; }
    const QString& positions() const { return positions_; }
    // The picture file Render writes.
    const QString& output() const { return output_; }

    // What PrintHelp and PrintVersion print, and Fail's reason in the
    // window's language; help needs a QCoreApplication for the program's
    // name and Qt's words.
    QString helpText() const { return parser_.helpText(); }
    QString versionText() const;
    QString errorText() const { return error_; }

private:
    QString mistakeIn(const QStringList& arguments) const;
    const QCommandLineOption* known(const QString& name) const;

    QCommandLineParser parser_;
    QCommandLineOption help_;
    QCommandLineOption version_;
    QCommandLineOption render_;
    QList<QCommandLineOption> options_;  // the program's and Qt's
    Action action_ = Action::Run;
    QString background_;
    QString positions_;
    QString output_;
    QString error_;
};
