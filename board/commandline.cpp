#include "commandline.h"

#include "messages.h"

#include <QCoreApplication>
#include <QDir>

CommandLine::CommandLine()
    : help_({QStringLiteral("h"), QStringLiteral("help")}, Texts::HelpOption),
      version_({QStringLiteral("v"), QStringLiteral("version")}, Texts::VersionOption)
{
    // "-platform xcb" and Qt's other single-dash options must not read as a
    // row of one-letter options ("-reverse" holds a "v").
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser_.setApplicationDescription(Texts::CommandLineDescription);
    parser_.addOption(help_);
    parser_.addOption(version_);
    parser_.addPositionalArgument(Texts::BackgroundArgument, Texts::BackgroundArgumentHelp,
                                  QStringLiteral("[%1").arg(Texts::BackgroundArgument));
    parser_.addPositionalArgument(Texts::PositionsArgument, Texts::PositionsArgumentHelp,
                                  QStringLiteral("[%1]]").arg(Texts::PositionsArgument));
}

void CommandLine::parse(const QStringList& arguments, const QString& currentFolder)
{
    const bool parsed = parser_.parse(arguments);
    background_.clear();
    positions_.clear();
    error_.clear();
    // Help and version win over anything else on the line, as they do for
    // every other program.
    if (parser_.isSet(help_)) {
        action_ = Action::PrintHelp;
        return;
    }
    if (parser_.isSet(version_)) {
        action_ = Action::PrintVersion;
        return;
    }
    const QStringList names = parser_.positionalArguments();
    if (!parsed) {
        action_ = Action::Fail;
        error_ = parser_.errorText();
        return;
    }
    if (names.size() > 2) {
        action_ = Action::Fail;
        error_ = Texts::tooManyArguments(names.mid(2));
        return;
    }
    action_ = Action::Run;
    const QDir current(currentFolder);
    // An empty name stays empty: it means nothing was chosen.
    auto absolute = [&](const QString& name) {
        return name.isEmpty() ? QString() : QDir::cleanPath(current.absoluteFilePath(name));
    };
    if (!names.isEmpty())
        background_ = absolute(names[0]);
    if (names.size() > 1)
        positions_ = absolute(names[1]);
}

QString CommandLine::versionText() const
{
    return QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
}
