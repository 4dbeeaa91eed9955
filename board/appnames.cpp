#include "appnames.h"

#include "nameresolver.h"

#include <QCoreApplication>
#include <QDir>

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

QString resolve(const QString& appDir, const QString& name)
{
    return NameResolver(appDir).resolve(name).path;
}

}  // namespace AppNames
