// Stored names to files: as written first, then the Windows form folder by
// folder; names no system can open are never asked for, and the work a name
// costs grows with its length, never faster.

#include "nameresolver.h"

#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace {

// Whether every folder above dir can be listed: a walk from "/" needs it.
bool ancestorsListable(const QString& dir)
{
    for (QDir up(dir); up.cdUp();) {
        if (!QFileInfo(up.path()).isReadable())
            return false;
        if (up.isRoot())
            break;
    }
    return true;
}

int partsOf(const QString& path)
{
    return int(path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
}

}  // namespace

class NameResolverTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void namesResolveAsOnDisk_data();
    void namesResolveAsOnDisk();
    void aListedFolderAnswersWithoutAskingAgain();
    void namesNoSystemCanOpenAreNeverAsked_data();
    void namesNoSystemCanOpenAreNeverAsked();
    void aFolderTooLongToOpenIsNotListed();
    void workGrowsWithTheNameNotFaster_data();
    void workGrowsWithTheNameNotFaster();
    void fewestBytesOfMatchingNames_data();
    void fewestBytesOfMatchingNames();
    void fewestBytesIsNeverMoreThanAMatchingNameTakes();

private:
    QString app() const { return folder_.path(); }
    void file(const QString& name, const QByteArray& bytes)
    {
        QFile out(app() + QLatin1Char('/') + name);
        QVERIFY2(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size(), qPrintable(name));
    }

    QTemporaryDir folder_;
};

void NameResolverTest::initTestCase()
{
    QVERIFY(folder_.isValid());
    QVERIFY(QDir(app()).mkpath(QStringLiteral("Pieces/Inner")));
    file(QStringLiteral("Pieces/Knight.gif"), "K");
    file(QStringLiteral("Pieces/knight.gif"), "kk");
    file(QStringLiteral("odd\\name.gif"), "odd");
    file(QString(200, QLatin1Char('k')), "long");
    // Shortcut/.. is Pieces to the system, but the folder itself as written.
    QVERIFY(QFile::link(app() + QStringLiteral("/Pieces/Inner"), app() + QStringLiteral("/Shortcut")));
}

void NameResolverTest::namesResolveAsOnDisk_data()
{
    QTest::addColumn<QString>("stored");     // {app} stands for the application folder
    QTest::addColumn<QString>("expected");   // the file's path, or the name as written when missing
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("regularFile");
    QTest::addColumn<int>("calls");          // stat and opendir
    QTest::addColumn<bool>("walksFromRoot"); // one more listing per folder above the application's

    const QString knight = QStringLiteral("{app}/Pieces/Knight.gif");
    QTest::newRow("as written: one stat") << "Pieces/Knight.gif" << knight << true << true << 1 << false;
    QTest::newRow("absolute as written") << "{app}/Pieces/Knight.gif" << knight << true << true << 1 << false;
    QTest::newRow("backslashes") << "Pieces\\Knight.gif" << knight << true << true << 4 << false;
    QTest::newRow("other case: the first in sorted order")
        << "pieces\\KNIGHT.GIF" << knight << true << true << 4 << false;
    QTest::newRow("exact match wins over case match")
        << "Pieces/knight.gif" << "{app}/Pieces/knight.gif" << true << true << 1 << false;
    QTest::newRow("a backslash that is part of a Linux name")
        << "odd\\name.gif" << "{app}/odd\\name.gif" << true << true << 1 << false;
    QTest::newRow("missing: the name as written")
        << "pieces\\queen.gif" << "{app}/pieces\\queen.gif" << false << false << 3 << false;
    QTest::newRow("a folder is no file") << "PIECES" << "{app}/Pieces" << true << false << 3 << false;
    QTest::newRow("'..' as written") << "Pieces/../Pieces/Knight.gif" << knight << true << true << 1 << false;
    QTest::newRow("'.' and a doubled '/' as written")
        << "./Pieces//./Knight.gif" << knight << true << true << 1 << false;
    QTest::newRow("a '/' after the file") << "Pieces/Knight.gif/" << knight << true << true << 1 << false;
    QTest::newRow("'.' and '..' in the Windows form")
        << ".\\PIECES\\..\\pieces\\.\\KNIGHT.gif" << knight << true << true << 4 << false;
    QTest::newRow("'..' undoes the part before it, a link too")
        << "Shortcut\\..\\Knight.gif" << "{app}/Shortcut\\..\\Knight.gif" << false << false << 2 << false;
    QTest::newRow("'..' above the root, as written")
        << "/../../..{app}/Pieces/Knight.gif" << "/../../..{app}/Pieces/Knight.gif" << true << true << 1 << false;
    QTest::newRow("'..' above the root, other case")
        << "/../..{app}/pieces/KNIGHT.GIF" << "/../..{app}/Pieces/Knight.gif" << true << true << 4 << true;
}

void NameResolverTest::namesResolveAsOnDisk()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QFETCH(bool, found);
    QFETCH(bool, regularFile);
    QFETCH(int, calls);
    QFETCH(bool, walksFromRoot);
    if (walksFromRoot && !ancestorsListable(app()))
        QSKIP("a folder above the temporary folder can't be listed");
    stored.replace(QLatin1String("{app}"), app());
    expected.replace(QLatin1String("{app}"), app());
    if (walksFromRoot)
        calls += partsOf(app());

    NameResolver names(app());
    const ResolvedName file = names.resolve(stored);
    QCOMPARE(file.path, expected);
    QCOMPARE(file.found, found);
    QCOMPARE(file.regularFile, regularFile);
    QCOMPARE(names.work().fileSystemCalls, qint64(calls));
}

void NameResolverTest::aListedFolderAnswersWithoutAskingAgain()
{
    NameResolver names(app());
    // The first name asks for itself, then lists the application folder
    // and Pieces; every later one needs only the stat of its file.
    for (int i = 0; i < 20; ++i) {
        const ResolvedName file = names.resolve(i % 2 ? QStringLiteral("PIECES\\KNIGHT.GIF")
                                                      : QStringLiteral("pieces\\knight.GIF"));
        QCOMPARE(file.path, app() + QStringLiteral("/Pieces/Knight.gif"));
        QCOMPARE(file.stamp.size, std::int64_t(1));
    }
    QCOMPARE(names.foldersIndexed(), 2);
    QCOMPARE(names.work().fileSystemCalls, qint64(1 + 2 + 20));
    // Missing from a listed folder: known without asking.
    for (int i = 0; i < 20; ++i)
        QVERIFY(!names.resolve(QStringLiteral("Pieces/gone%1.gif").arg(i)).found);
    QCOMPARE(names.work().fileSystemCalls, qint64(1 + 2 + 20));
}

void NameResolverTest::namesNoSystemCanOpenAreNeverAsked_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("found");

    // Names app-relative, their paths counted from the folder's own.
    const int roomForName = 4095 - int(QFile::encodeName(app()).size()) - 1;
    // Parts of 199 bytes and a last one of 1 to 200, so cleaning takes nothing off.
    const QString part199 = QString(199, QLatin1Char('a')) + QLatin1Char('/');
    const auto nameOfBytes = [&](int bytes) {
        return part199.repeated((bytes - 1) / 200) + QString(bytes - (bytes - 1) / 200 * 200, QLatin1Char('b'));
    };
    const QString dotDot = QStringLiteral("../");
    QTest::newRow("60,000 parts of ../") << dotDot.repeated(60000) << false << false;
    QTest::newRow("120,000 parts of ../") << dotDot.repeated(120000) << false << false;
    QTest::newRow("2 MB in one part") << QString(2 << 20, QLatin1Char('a')) << false << false;
    QTest::newRow("2 MB of short parts") << QStringLiteral("abcdefg/").repeated(1 << 18) << false << false;
    QTest::newRow("2 MB of Windows parts") << QStringLiteral("abcdefg\\").repeated(1 << 18) << false << false;
    QTest::newRow("a path one byte over PATH_MAX") << nameOfBytes(roomForName + 1) << false << false;
    QTest::newRow("a path at PATH_MAX") << nameOfBytes(roomForName) << true << false;
    QTest::newRow("a part one byte over NAME_MAX") << QString(256, QLatin1Char('a')) << false << false;
    QTest::newRow("a part at NAME_MAX") << QString(255, QLatin1Char('a')) << true << false;
    QTest::newRow("a part over NAME_MAX after a folder on disk")
        << QStringLiteral("PIECES\\") + QString(256, QLatin1Char('a')) << false << false;
    // 棋 is 3 bytes in UTF-8 and has no other case.
    QTest::newRow("86 Chinese characters: 258 bytes") << QString(86, QChar(0x68CB)) << false << false;
    QTest::newRow("85 Chinese characters: 255 bytes") << QString(85, QChar(0x68CB)) << true << false;
    // The Kelvin sign is 3 bytes and matches "k", 1 byte, on disk.
    QTest::newRow("600 bytes of Kelvin signs match 200 bytes") << QString(200, QChar(0x212A)) << true << true;
}

void NameResolverTest::namesNoSystemCanOpenAreNeverAsked()
{
    QFETCH(QString, name);
    QFETCH(bool, asked);
    QFETCH(bool, found);
    NameResolver names(app());
    const ResolvedName file = names.resolve(name);
    QCOMPARE(file.found, found);
    QCOMPARE(names.work().fileSystemCalls > 0, asked);
    if (!found)
        QCOMPARE(file.path, QDir::cleanPath(app() + QLatin1Char('/') + name));
    else
        QCOMPARE(file.path, app() + QLatin1Char('/') + QString(200, QLatin1Char('k')));
}

// A name can pass through a path longer than the system opens and come
// back with "..": the walk stops where it would have to list that path.
void NameResolverTest::aFolderTooLongToOpenIsNotListed()
{
    QString deepest = app();
    QString name;
    int levels = 0;
    while (QFile::encodeName(deepest).size() + 241 <= 4095) {
        const QString level(240, QLatin1Char('d'));
        deepest += QLatin1Char('/') + level;
        name += level.toUpper() + QLatin1Char('/');
        ++levels;
    }
    QVERIFY(QDir().mkpath(deepest));
    // A file whose path is over PATH_MAX: made and removed from its folder.
    const QByteArray leaf(255, 'f');
    const int folder = ::open(QFile::encodeName(deepest).constData(), O_DIRECTORY | O_RDONLY);
    QVERIFY(folder >= 0);
    const auto removeLeaf = qScopeGuard([&] {
        ::unlinkat(folder, leaf.constData(), 0);
        ::close(folder);
        QDir(app() + QLatin1Char('/') + QString(240, QLatin1Char('d'))).removeRecursively();
    });
    const int made = ::openat(folder, leaf.constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(made >= 0);
    ::close(made);

    name += QString::fromLatin1(leaf) + QStringLiteral("/x/") + QStringLiteral("../").repeated(levels + 2)
        + QStringLiteral("pieces/KNIGHT.GIF");
    NameResolver names(app());
    const ResolvedName file = names.resolve(name);
    QVERIFY(!file.found);
    QCOMPARE(file.path, app() + QStringLiteral("/pieces/KNIGHT.GIF"));
    // The name as written, then every folder down to the file's.
    QCOMPARE(names.work().fileSystemCalls, qint64(1 + levels + 1));
}

void NameResolverTest::workGrowsWithTheNameNotFaster_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("unit");  // repeated n, 2n and 4n times
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("found");

    QTest::newRow("../ beyond what opens") << "" << "../" << "" << 30000 << false;
    QTest::newRow("one long part") << "" << "a" << "" << 500000 << false;
    QTest::newRow("Windows parts walked")
        << "" << "PIECES\\..\\" << "pieces\\KNIGHT.GIF" << 20000 << true;
    QTest::newRow("case matched again and again")
        << "" << "PIECES/../" << "PIECES/KNIGHT.GIF" << 20000 << true;
    // Kept ".." parts and the whole path walked from the root, within what
    // opens: the steps that once rebuilt the path so far.
    const int room = (4095 - int(app().size()) - 30) / (3 * 4);
    QTest::newRow("'..' above the root walked")
        << "/" << "../" << app().mid(1) + QStringLiteral("/pieces/KNIGHT.GIF") << room << true;
}

void NameResolverTest::workGrowsWithTheNameNotFaster()
{
    QFETCH(QString, before);
    QFETCH(QString, unit);
    QFETCH(QString, after);
    QFETCH(int, n);
    QFETCH(bool, found);
    if (before.startsWith(QLatin1Char('/')) && !ancestorsListable(app()))
        QSKIP("a folder above the temporary folder can't be listed");
    QVERIFY(n > 10);

    std::map<int, NameResolver::Work> work;
    for (int times : {n, 2 * n, 4 * n}) {
        NameResolver names(app());
        const QString name = before + unit.repeated(times) + after;
        QCOMPARE(names.resolve(name).found, found);
        work[times] = names.work();
        // Never more than a few passes over the name.
        QVERIFY2(work[times].characters < (16 + partsOf(app())) * (name.size() + app().size()),
                 qPrintable(QStringLiteral("%1 for %2").arg(work[times].characters).arg(name.size())));
    }
    // Asking the system doesn't grow with the repeats.
    QCOMPARE(work[2 * n].fileSystemCalls, work[n].fileSystemCalls);
    QCOMPARE(work[4 * n].fileSystemCalls, work[n].fileSystemCalls);
    // Twice the repeats, twice the added work: work growing with the square
    // of the length would add four times as much.
    const qint64 first = work[2 * n].characters - work[n].characters;
    const qint64 second = work[4 * n].characters - work[2 * n].characters;
    QVERIFY(first > 0);
    QVERIFY2(second * 10 <= first * 22, qPrintable(QStringLiteral("%1 then %2").arg(first).arg(second)));
}

void NameResolverTest::fewestBytesOfMatchingNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("bytes");
    QTest::newRow("ASCII") << "Knight.gif" << 10;
    QTest::newRow("Kelvin sign: k") << QString(QChar(0x212A)) << 1;
    QTest::newRow("long s: s") << QString(QChar(0x017F)) << 1;
    QTest::newRow("e acute") << QString(QChar(0x00E9)) << 2;
    QTest::newRow("a with stroke: its capital is shorter") << QString(QChar(0x2C65)) << 2;
    QTest::newRow("Chinese") << QString(QChar(0x68CB)) << 3;
    QTest::newRow("Deseret: outside the first plane") << QString::fromUcs4(U"\U00010400", 1) << 4;
    QTest::newRow("a lone half of a pair") << QString(QChar(0xD800)) << 1;
}

void NameResolverTest::fewestBytesOfMatchingNames()
{
    QFETCH(QString, name);
    QFETCH(int, bytes);
    QCOMPARE(NameResolver::fewestBytes(name), qsizetype(bytes));
}

// Over every character: no character matching it regardless of case takes
// fewer bytes than the bound says, so no name that could match is skipped;
// and a character with no other case counts its own length.
void NameResolverTest::fewestBytesIsNeverMoreThanAMatchingNameTakes()
{
    const auto isCharacter = [](char32_t c) { return c < 0xD800 || c >= 0xE000; };
    const auto bytesOf = [](char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; };
    std::vector<qint8> shortestByFolded(0x110000, 4);
    for (char32_t c = 0; c < 0x110000; ++c) {
        if (isCharacter(c)) {
            qint8& shortest = shortestByFolded[QChar::toCaseFolded(c)];
            shortest = std::min<qint8>(shortest, bytesOf(c));
        }
    }
    for (char32_t c = 0; c < 0x110000; ++c) {
        if (!isCharacter(c))
            continue;
        const qsizetype bound = NameResolver::fewestBytes(QChar::fromUcs4(c));
        const char32_t folded = QChar::toCaseFolded(c);
        if (bound > shortestByFolded[folded])
            QFAIL(qPrintable(QStringLiteral("U+%1 matches a shorter character").arg(uint(c), 4, 16, QLatin1Char('0'))));
        const bool caseless = folded == c && QChar::toUpper(c) == c && QChar::toLower(c) == c;
        if (caseless && bound != bytesOf(c))
            QFAIL(qPrintable(QStringLiteral("U+%1 has no other case").arg(uint(c), 4, 16, QLatin1Char('0'))));
    }
}

QTEST_GUILESS_MAIN(NameResolverTest)
#include "nameresolver_test.moc"
