#include "appnames.h"

#include "nameresolver.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace AppNames {

QString applicationDirectory()
{
    // applicationDirPath() follows /proc/self/exe, so a launcher that is a
    // symbolic link still finds the real application folder.
    return QCoreApplication::applicationDirPath();
}

// Copies the samples of appDir into a fresh folder beside target, then
// renames it to target, so a start that is cut short never leaves half the
// samples behind as if they were all.
static bool copySamples(const QString& appDir, const QString& target)
{
    const QFileInfo targetInfo(target);
    if (!QDir().mkpath(targetInfo.absolutePath()))
        return false;
    QTemporaryDir staging(targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName()
                          + QStringLiteral("-XXXXXX"));
    if (!staging.isValid())
        return false;
    const QDir from(appDir);
    QDirIterator it(appDir, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        if (file.isExecutable())
            continue;
        const QString relative = from.relativeFilePath(file.absoluteFilePath());
        const QString copy = QDir(staging.path()).filePath(relative);
        if (!QDir().mkpath(QFileInfo(copy).absolutePath()) || !QFile::copy(file.absoluteFilePath(), copy))
            return false;
        // The installed samples are read-only; the user's copies are theirs.
        QFile::setPermissions(copy, QFile::permissions(copy) | QFile::WriteOwner | QFile::WriteUser);
    }
    // QTemporaryDir makes its folder private; the board folder is an
    // ordinary one.
    QFile::setPermissions(staging.path(), QFile::permissions(staging.path()) | QFile::ReadGroup
                                              | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    if (!QDir().rename(staging.path(), target))
        return false;
    staging.setAutoRemove(false);
    return true;
}

QString boardDirectory(const QString& appDir, const QString& userFolder)
{
    // access(2): a read-only mount counts as read-only for root as well.
    return boardDirectory(appDir, userFolder, QFileInfo(appDir).isWritable());
}

QString boardDirectory(const QString& appDir, const QString& userFolder, bool appDirWritable)
{
    if (appDirWritable || userFolder.isEmpty())
        return appDir;
    const QFileInfo user(userFolder);
    if (user.isDir())
        return user.absoluteFilePath();
    if (user.exists() || !copySamples(appDir, user.absoluteFilePath()))
        return appDir;
    return user.absoluteFilePath();
}

// Qt reads the documents folder from user-dirs.dirs only; the variable of
// the same name in the environment comes first, as a user who sets it for
// one start expects. Its value may start with $HOME, as in the file.
static QString documentsFolder()
{
    QString named = qEnvironmentVariable("XDG_DOCUMENTS_DIR");
    const QString home = QStringLiteral("$HOME");
    if (named == home || named.startsWith(home + QLatin1Char('/')))
        named = QDir::homePath() + named.mid(home.size());
    if (QDir::isAbsolutePath(named))
        return QDir::cleanPath(named);
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString userBoardFolder()
{
    const QString documents = documentsFolder();
    if (documents.isEmpty())
        return QString();
    return QDir(documents).filePath(QStringLiteral("imagepos"));
}

QString toAppRelative(const QString& appDir, const QString& fullPath)
{
    if (fullPath.isEmpty())
        return QString();
    return QDir(appDir).relativeFilePath(QDir::cleanPath(fullPath));
}

QString resolve(const QString& appDir, const QString& name)
{
    return NameResolver(appDir).resolve(name).path;
}

}  // namespace AppNames
