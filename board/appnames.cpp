#include "appnames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace AppNames {

QString applicationDirectory()
{
    // applicationDirPath() follows /proc/self/exe, so a launcher that is a
    // symbolic link still finds the real application folder.
    return QCoreApplication::applicationDirPath();
}

QString toAppRelative(const QString& appDir, const QString& fullPath)
{
    if (fullPath.isEmpty())
        return QString();
    return QDir(appDir).relativeFilePath(QDir::cleanPath(fullPath));
}

static QString matchIgnoringCase(const QDir& dir, const QString& entry)
{
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDir::Name);
    for (const QString& candidate : names) {
        if (candidate.compare(entry, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return QString();
}

QString resolve(const QString& appDir, const QString& name)
{
    // The name exactly as given comes first: a backslash is an ordinary
    // character in a Linux file name.
    const QString exact = QDir::cleanPath(QDir(appDir).filePath(name));
    if (name.isEmpty() || QFileInfo::exists(exact))
        return exact;
    QString written = name;
    written.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString asWritten = QDir::cleanPath(QDir(appDir).filePath(written));
    if (QFileInfo::exists(asWritten))
        return asWritten;

    // Walk the path one part at a time, taking each part as written when it
    // exists and otherwise the entry that matches it regardless of case.
    const bool absolute = QDir::isAbsolutePath(written);
    QDir dir(absolute ? QStringLiteral("/") : appDir);
    const QStringList parts = written.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path = dir.absolutePath();
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        QString actual = part;
        if (part != QLatin1String(".") && part != QLatin1String("..")
            && !QFileInfo::exists(dir.filePath(part))) {
            actual = matchIgnoringCase(dir, part);
            if (actual.isEmpty())
                return exact;
        }
        path = QDir::cleanPath(dir.filePath(actual));
        if (i + 1 < parts.size())
            dir = QDir(path);
    }
    return path;
}

}  // namespace AppNames
