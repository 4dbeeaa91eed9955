#pragma once
// The program's command line: imagepos [BACKGROUND [POSITIONS]], --help and
// --version. Reading it needs no application object, so help and version
// are printed before anything asks for a display.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

class CommandLine {
public:
    enum class Action { Run, PrintHelp, PrintVersion, Fail };

    CommandLine();

    // arguments: the program's name first, as in argv. Relative names become
    // absolute against currentFolder: they mean what the user typed, while
    // the window later takes names relative to its own folder.
    void parse(const QStringList& arguments, const QString& currentFolder);

    Action action() const { return action_; }
    const QString& background() const { return background_; }
    const QString& positions() const { return positions_; }

    // What PrintHelp and PrintVersion print, and Fail's reason; help and
    // errors need a QCoreApplication for the program's name and Qt's words.
    QString helpText() const { return parser_.helpText(); }
    QString versionText() const;
    QString errorText() const { return error_; }

private:
    QCommandLineParser parser_;
    QCommandLineOption help_;
    QCommandLineOption version_;
    Action action_ = Action::Run;
    QString background_;
    QString positions_;
    QString error_;
};
