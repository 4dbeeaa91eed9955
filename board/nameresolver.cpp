#include "nameresolver.h"

#include <QDir>
#include <QFile>
#include <QStringTokenizer>

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// Longer paths and parts fail with ENAMETOOLONG: they aren't asked for.
constexpr qsizetype MaxPathBytes = PATH_MAX - 1;  // PATH_MAX counts the final NUL
constexpr qsizetype MaxPartBytes = NAME_MAX;

bool openable(const QByteArray& path)
{
    if (path.size() > MaxPathBytes)
        return false;
    qsizetype partStart = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (i - partStart > MaxPartBytes)
                return false;
            partStart = i + 1;
        }
    }
    return true;
}

int utf8Bytes(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

auto partsOf(QStringView path)
{
    return path.tokenize(u'/', Qt::SkipEmptyParts);
}

// A relative path that cleaning leaves as it is: no empty part (so no
// "//", no "/" first or last) and no "." or "..".
bool isClean(QStringView path)
{
    for (QStringView part : path.tokenize(u'/')) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    }
    return !path.isEmpty();
}

}  // namespace

qsizetype NameResolver::fewestBytes(QStringView name)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar unit = name[i];
        if (unit.unicode() < 0x80 || (unit.isSurrogate() && !unit.isHighSurrogate())) {
            ++bytes;
            continue;
        }
        char32_t c = unit.unicode();
        if (unit.isHighSurrogate()) {
            if (i + 1 == name.size() || !name[i + 1].isLowSurrogate()) {
                ++bytes;
                continue;
            }
            c = QChar::surrogateToUcs4(unit, name[++i]);
        }
        // Every character matching c regardless of case folds to what c
        // folds to; with Qt's tables the shortest of them is among these.
        bytes += std::min({utf8Bytes(c), utf8Bytes(QChar::toCaseFolded(c)), utf8Bytes(QChar::toUpper(c)),
                           utf8Bytes(QChar::toLower(c))});
    }
    return bytes;
}

NameResolver::NameResolver(QString appDir) : appDirPath_(QDir::cleanPath(appDir))
{
    if (appDirPath_.isEmpty())
        appDirPath_ = QStringLiteral(".");
    int at = top(appDirPath_.startsWith(QLatin1Char('/')));
    for (QStringView part : partsOf(appDirPath_)) {
        if (part != u".")
            at = part == u".." ? up(at) : child(at, part.toString());
    }
    appDir_ = at;
}

int NameResolver::top(bool absolute)
{
    int& top = absolute ? root_ : relativeStart_;
    if (top < 0) {
        top = int(places_.size());
        Place start;
        start.name = absolute ? QStringLiteral("/") : QString();
        start.bytes = start.name.size();
        places_.push_back(std::move(start));
    }
    return top;
}

int NameResolver::child(int parent, const QString& name)
{
    if (const auto known = places_[parent].below.constFind(name); known != places_[parent].below.constEnd())
        return *known;
    const Place& from = places_[parent];
    Place place;
    place.name = name;
    place.parent = parent;
    const bool separated = from.parent >= 0;  // "/" and "" need no "/" after them
    place.bytes = from.bytes + (separated ? 1 : 0) + QFile::encodeName(name).size();
    place.keptUp = name == QLatin1String("..");
    work_.characters += name.size();
    const int index = int(places_.size());
    places_.push_back(std::move(place));
    places_[parent].below.insert(name, index);
    return index;
}

// ".." undoes the part before it, as written: a link is not followed back.
int NameResolver::up(int from)
{
    const Place& here = places_[from];
    if (here.parent >= 0 && !here.keptUp)
        return here.parent;
    return child(from, QStringLiteral(".."));
}

QString NameResolver::pathOf(int at)
{
    std::vector<int> chain;
    for (int i = at; i >= 0; i = places_[i].parent)
        chain.push_back(i);
    QString path = places_[chain.back()].name;
    path.reserve(places_[at].bytes);
    for (auto i = chain.rbegin() + 1; i != chain.rend(); ++i) {
        if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += places_[*i].name;
    }
    work_.characters += path.size();
    return path.isEmpty() ? QStringLiteral(".") : path;
}

NameResolver::Place& NameResolver::listed(int at)
{
    if (places_[at].listed)
        return places_[at];
    places_[at].listed = true;
    ++foldersIndexed_;
    ++work_.fileSystemCalls;
    // readdir alone: no stat per entry, so a folder of tens of thousands of
    // files is listed in a few milliseconds.
    const QString path = pathOf(at);
    Place& folder = places_[at];
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return folder;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        folder.entries.insert(name);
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

QString NameResolver::matchInFolder(int folder, const QString& entry)
{
    const Place& listedFolder = listed(folder);
    work_.characters += entry.size();
    if (listedFolder.entries.contains(entry))
        return entry;
    work_.characters += entry.size();
    return listedFolder.byFoldedName.value(entry.toCaseFolded());
}

// Whether a folder listed already says the file isn't there, which spares a
// stat that would fail.
bool NameResolver::knownMissing(const QString& exact)
{
    // No folder listed yet, the usual case for a board named as it is on
    // disk: nothing is known missing, and the walk to find out would cost
    // a third of resolving the name.
    if (foldersIndexed_ == 0)
        return false;
    work_.characters += exact.size();
    const qsizetype slash = exact.lastIndexOf(QLatin1Char('/'));
    const QString last = exact.mid(slash + 1);
    if (last.isEmpty() || last == QLatin1String("..") || last == QLatin1String("."))
        return false;
    const int start = slash < 0 ? relativeStart_ : root_;
    if (start < 0)
        return false;
    int at = start;
    for (QStringView part : partsOf(QStringView(exact).first(std::max<qsizetype>(slash, 0)))) {
        at = places_[at].below.value(part.toString(), -1);
        if (at < 0)
            return false;
    }
    return places_[at].listed && !places_[at].entries.contains(last);
}

bool NameResolver::statFile(const QString& path, ResolvedName& into)
{
    const QByteArray encoded = QFile::encodeName(path);
    work_.characters += path.size();
    if (!openable(encoded))
        return false;
    ++work_.fileSystemCalls;
    struct stat info {};
    if (::stat(encoded.constData(), &info) != 0)
        return false;
    into.path = path;
    into.found = true;
    into.regularFile = S_ISREG(info.st_mode);
    into.stamp = FileStamp{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino),
                           std::int64_t(info.st_mtim.tv_sec), std::int64_t(info.st_mtim.tv_nsec),
                           std::int64_t(info.st_size)};
    return true;
}

// The Windows form one part at a time, each part as written when its folder
// holds it and otherwise the entry that matches it regardless of case.
// Returns the place reached, or -1 when some part matches nothing.
int NameResolver::walk(const QString& written)
{
    int at = written.startsWith(QLatin1Char('/')) ? top(true) : appDir_;
    for (QStringView part : partsOf(written)) {
        work_.characters += part.size();
        if (part == u".")
            continue;
        const Place& here = places_[at];
        // Going below a path too long to open finds nothing; only a ".." that
        // undoes the part before it leads back.
        const bool goesBelow = part != u".." || here.parent < 0 || here.keptUp;
        if (goesBelow && here.bytes > MaxPathBytes)
            return -1;
        if (part == u"..") {
            at = up(at);
            continue;
        }
        const QString actual = matchInFolder(at, part.toString());
        if (actual.isEmpty())
            return -1;
        at = child(at, actual);
    }
    return at;
}

ResolvedName NameResolver::resolve(const QString& name)
{
    ResolvedName result;
    const auto within = [this](const QString& written) {
        work_.characters += appDirPath_.size() + written.size();
        if (written.startsWith(QLatin1Char('/')))
            return QDir::cleanPath(written);
        // A name with nothing to clean is put after the application's
        // folder as it stands: most names, without cleaning's own pass.
        if (isClean(written) && appDirPath_.startsWith(QLatin1Char('/')) && appDirPath_.size() > 1)
            return appDirPath_ + QLatin1Char('/') + written;
        return QDir::cleanPath(appDirPath_ + QLatin1Char('/') + written);
    };
    const QString exact = within(name);
    result.path = exact;
    if (name.isEmpty())
        return result;

    // The name exactly as given comes first: a backslash is an ordinary
    // character in a Linux file name. A folder listed already answers
    // without a stat that would fail.
    if (!knownMissing(exact) && statFile(exact, result))
        return result;

    QString written = name;
    written.replace(QLatin1Char('\\'), QLatin1Char('/'));
    work_.characters += 2 * written.size();
    // Before any folder is listed: whatever matches the name regardless of
    // case is at least this long, so a name over the limits is missing.
    const QString cleaned = written == name ? exact : within(written);
    work_.characters += cleaned.size() + written.size();
    if (fewestBytes(cleaned) > MaxPathBytes)
        return result;
    for (QStringView part : partsOf(written)) {
        if (fewestBytes(part) > MaxPartBytes)
            return result;
    }
    const int reached = walk(written);
    if (reached >= 0)
        statFile(pathOf(reached), result);
    return result;
}
