#include "commandline.h"

#include "messages.h"

#include <QCoreApplication>
#include <QDir>

namespace {

// The options Qt takes off the line itself (QCoreApplication, QGuiApplication,
// QApplication and the X11 platform), with whether a value follows. Known
// here, they are neither refused nor counted as file names, and neither is
// the value after them.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr QtOption qtOptions[] = {
    {"platform", true},      {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},      {"qwindowtitle", true},  {"geometry", true},
    {"icon", true},          {"title", true},              {"session", true},       {"style", true},
    {"stylesheet", true},    {"qmljsdebugger", true},      {"display", true},       {"name", true},
    {"visual", true},        {"reverse", false},           {"testability", false},  {"widgetcount", false},
    {"nograb", false},       {"dograb", false},            {"qdevel", false},       {"qdebug", false},
};

QCommandLineOption hiddenOption(const QtOption& qt)
{
    const QString name = QString::fromLatin1(qt.name);
    QCommandLineOption option(name, QString(), qt.takesValue ? name : QString());
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

}  // namespace

CommandLine::CommandLine()
    : help_({QStringLiteral("h"), QStringLiteral("help")}, Texts::HelpOption),
      version_({QStringLiteral("v"), QStringLiteral("version")}, Texts::VersionOption),
      render_(QStringLiteral("render"), Texts::RenderOption)
{
    // "-platform xcb" and Qt's other single-dash options must not read as a
    // row of one-letter options ("-reverse" holds a "v").
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    using S = RenderStatus;
    parser_.setApplicationDescription(
        Texts::CommandLineDescription + QStringLiteral("\n")
        + Texts::renderStatuses(S::BackgroundFailed, S::PositionsFailed, S::OutputFailed, S::PlaceholdersShown));
    options_ << help_ << version_ << render_;
    for (const QtOption& qt : qtOptions)
        options_ << hiddenOption(qt);
    parser_.addOptions(options_);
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
    output_.clear();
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
        error_ = mistakeIn(arguments);
        return;
    }
    const bool render = parser_.isSet(render_);
    if (render && names.size() != 3) {
        action_ = Action::Fail;
        error_ = Texts::renderNeedsThreeNames(int(names.size()));
        return;
    }
    // Without a window nobody could choose what an empty name leaves out.
    if (render && names.contains(QString())) {
        action_ = Action::Fail;
        error_ = Texts::RenderEmptyName;
        return;
    }
    if (!render && names.size() > 2) {
        action_ = Action::Fail;
        error_ = Texts::tooManyArguments(names.mid(2));
        return;
    }
    action_ = render ? Action::Render : Action::Run;
    const QDir current(currentFolder);
    // An empty name stays empty: it means nothing was chosen.
    auto absolute = [&](const QString& name) {
        return name.isEmpty() ? QString() : QDir::cleanPath(current.absoluteFilePath(name));
    };
    if (render)
        output_ = absolute(names[2]);
    if (!names.isEmpty())
        background_ = absolute(names[0]);
    if (names.size() > 1)
        positions_ = absolute(names[1]);
}

// The parser says only that the line is wrong, and in English: the line is
// read again the parser's way to name the option at fault as it was typed.
// Unknown options are told first, as the parser does.
QString CommandLine::mistakeIn(const QStringList& arguments) const
{
    QStringList unknown;
    QString missingValue;
    QString unexpectedValue;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--"))
            break;  // names only from here on
        if (argument.size() < 2 || !argument.startsWith(QLatin1Char('-')))
            continue;
        const QString typed = argument.section(QLatin1Char('='), 0, 0);
        const QCommandLineOption* option = known(typed.mid(typed.startsWith(QLatin1String("--")) ? 2 : 1));
        const bool inlineValue = argument.size() > typed.size();
        if (!option) {
            if (!unknown.contains(typed))
                unknown << typed;
        } else if (!option->valueName().isEmpty() && !inlineValue) {
            // The value is the next argument, whatever it looks like.
            if (++i == arguments.size() && missingValue.isEmpty())
                missingValue = typed;
        } else if (option->valueName().isEmpty() && inlineValue && unexpectedValue.isEmpty()) {
            unexpectedValue = typed;
        }
    }
    if (!unknown.isEmpty())
        return Texts::unknownOptions(unknown);
    if (!missingValue.isEmpty())
        return Texts::missingOptionValue(missingValue);
    if (!unexpectedValue.isEmpty())
        return Texts::unexpectedOptionValue(unexpectedValue);
    return Texts::CommandLineMistake;
}

const QCommandLineOption* CommandLine::known(const QString& name) const
{
    for (const QCommandLineOption& option : options_) {
        if (option.names().contains(name))
            return &option;
    }
    return nullptr;
}

QString CommandLine::versionText() const
{
    return QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
}
