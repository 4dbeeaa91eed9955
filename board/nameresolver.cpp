#include "nameresolver.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

static bool statFile(const QString& path, ResolvedName& into)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    into.path = path;
    into.found = true;
    into.regularFile = S_ISREG(info.st_mode);
    into.stamp = FileStamp{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino),
                           std::int64_t(info.st_mtim.tv_sec), std::int64_t(info.st_mtim.tv_nsec),
                           std::int64_t(info.st_size)};
    return true;
}

NameResolver::NameResolver(QString appDir) : appDir_(std::move(appDir)) {}

NameResolver::Folder& NameResolver::folder(const QString& path)
{
    Folder& folder = folders_[path];
    if (folder.listed)
        return folder;
    folder.listed = true;
    // readdir alone: no stat per entry, so a folder of tens of thousands of
    // files is listed in a few milliseconds.
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return folder;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        folder.entries.insert(name, true);
        const QString folded = name.toCaseFolded();
        auto known = folder.byFoldedName.find(folded);
        // The first in sorted order, so the choice doesn't depend on the
        // order the file system happens to list.
        if (known == folder.byFoldedName.end())
            folder.byFoldedName.insert(folded, name);
        else if (name < *known)
            *known = name;
    }
    ::closedir(dir);
    return folder;
}

QString NameResolver::matchInFolder(const QString& folderPath, const QString& entry)
{
    Folder& listed = folder(folderPath);
    if (listed.entries.contains(entry))
        return entry;
    return listed.byFoldedName.value(entry.toCaseFolded());
}

ResolvedName NameResolver::resolve(const QString& name)
{
    ResolvedName result;
    const QString exact = QDir::cleanPath(QDir(appDir_).filePath(name));
    result.path = exact;
    if (name.isEmpty())
        return result;

    // The name exactly as given comes first: a backslash is an ordinary
    // character in a Linux file name. A folder listed already answers
    // without a stat that would fail.
    const qsizetype slash = exact.lastIndexOf(QLatin1Char('/'));
    const QString exactFolder = slash <= 0 ? QStringLiteral("/") : exact.left(slash);
    auto known = folders_.constFind(exactFolder);
    const bool exactKnownMissing =
        known != folders_.constEnd() && !known->entries.contains(exact.mid(slash + 1));
    if (!exactKnownMissing && statFile(exact, result))
        return result;

    // Walk the Windows form one part at a time, taking each part as written
    // when its folder holds it and otherwise the entry that matches it
    // regardless of case.
    QString written = name;
    written.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool absolute = QDir::isAbsolutePath(written);
    QString path = absolute ? QStringLiteral("/") : QDir::cleanPath(appDir_);
    const QStringList parts = written.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String("..")) {
            path = QDir::cleanPath(path + QLatin1Char('/') + part);
            continue;
        }
        const QString actual = matchInFolder(path, part);
        if (actual.isEmpty())
            return result;
        path = path == QLatin1String("/") ? path + actual : path + QLatin1Char('/') + actual;
    }
    statFile(path, result);
    return result;
}
