// Names resolved on the resolver's own threads: the same answers a resolver
// on the caller's thread gives, in the order asked, on the caller's thread;
// a cancel drops what wasn't answered; going away mid-work is safe.

#include "backgroundresolver.h"
#include "testing/boardtestmain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

namespace {

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("p") != 1)
        qFatal("could not write %s", qPrintable(path));
}

}  // namespace

class BackgroundResolverTest : public QObject {
    Q_OBJECT

private slots:
    void answersAsOnTheCallersThread_data();
    void answersAsOnTheCallersThread();
    void deliveredOnRequestInOrderAndOnce();
    void cancelDropsWhatWasNotAnswered();
    void goingAwayWhileBusyIsSafe();
};

void BackgroundResolverTest::answersAsOnTheCallersThread_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::newRow("as written") << QStringList{"pics/a.gif", "pics/b.gif"};
    QTest::newRow("Windows forms") << QStringList{"PICS\\A.GIF", "Pics\\b.Gif", "pics/B.gif"};
    QTest::newRow("missing and empty") << QStringList{"pics/none.gif", "", "nowhere/a.gif", "pics"};
    QStringList many;
    for (int i = 0; i < 12 * BackgroundResolver::MaxTogether + 5; ++i)
        many << QStringLiteral("pics/%1.gif").arg(i % 7 == 0 ? QStringLiteral("A") : QStringLiteral("b"));
    QTest::newRow("more than go together") << many;
}

void BackgroundResolverTest::answersAsOnTheCallersThread()
{
    QFETCH(QStringList, names);
    QTemporaryDir folder;
    touch(folder.filePath(QStringLiteral("pics/a.gif")));
    touch(folder.filePath(QStringLiteral("pics/b.gif")));

    NameResolver here(folder.path());
    // One thread, and several taking turns, whose answers may be ready out
    // of order; the names handed over one by one, and all at once.
    for (const auto& [threads, together] : {std::pair{1, false}, std::pair{BackgroundResolver::MaxThreads, false},
                                            std::pair{1, true}, std::pair{BackgroundResolver::MaxThreads, true}}) {
        BackgroundResolver background(folder.path(), nullptr, threads);
        QList<BackgroundResolver::Result> answers;
        bool elsewhere = false;
        connect(&background, &BackgroundResolver::resolved, this,
                [&](const QList<BackgroundResolver::Result>& results) {
                    elsewhere |= QThread::currentThread() != thread();
                    answers += results;
                });
        std::vector<BackgroundResolver::Asked> all;
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (together)
                all.push_back({std::size_t(i), names[i]});
            else
                background.resolve(std::size_t(i), names[i]);
        }
        background.resolve(std::move(all));
        QTRY_COMPARE(answers.size(), names.size());
        QVERIFY(!elsewhere);

        for (qsizetype i = 0; i < names.size(); ++i) {
            QCOMPARE(answers[i].id, std::size_t(i));
            const ResolvedName expected = names[i].isEmpty() ? ResolvedName{} : here.resolve(names[i]);
            QCOMPARE(answers[i].file.found, expected.found);
            QCOMPARE(answers[i].file.path, expected.path);
            QCOMPARE(answers[i].file.regularFile, expected.regularFile);
            QVERIFY(answers[i].file.stamp == expected.stamp);
        }
    }
}

// A long step on the owner's thread takes the answers itself, the event
// loop not running: the same order, and the events that come later hand
// over nothing a second time.
void BackgroundResolverTest::deliveredOnRequestInOrderAndOnce()
{
    QTemporaryDir folder;
    touch(folder.filePath(QStringLiteral("pics/a.gif")));
    BackgroundResolver background(folder.path(), nullptr, BackgroundResolver::MaxThreads);
    QList<std::size_t> ids;
    connect(&background, &BackgroundResolver::resolved, this, [&](const QList<BackgroundResolver::Result>& results) {
        for (const BackgroundResolver::Result& result : results) {
            QVERIFY(result.file.found);
            ids.append(result.id);
        }
    });
    const int n = 12 * BackgroundResolver::MaxTogether + 5;
    for (int i = 0; i < n; ++i)
        background.resolve(std::size_t(i), QStringLiteral("pics/a.gif"));
    QElapsedTimer waited;
    waited.start();
    while (ids.size() < n && waited.elapsed() < 10000) {
        background.deliverResolved();
        QThread::msleep(1);
    }
    QCOMPARE(ids.size(), n);
    for (int i = 0; i < n; ++i)
        QCOMPARE(ids[i], std::size_t(i));
    QTest::qWait(50);
    QCOMPARE(ids.size(), n);
}

void BackgroundResolverTest::cancelDropsWhatWasNotAnswered()
{
    QTemporaryDir folder;
    touch(folder.filePath(QStringLiteral("a.gif")));
    BackgroundResolver background(folder.path(), nullptr, BackgroundResolver::MaxThreads);
    int answered = 0;
    connect(&background, &BackgroundResolver::resolved, this,
            [&](const QList<BackgroundResolver::Result>& results) { answered += int(results.size()); });
    for (int i = 0; i < 1000; ++i)
        background.resolve(std::size_t(i), QStringLiteral("a.gif"));
    // Nothing reaches this thread before its event loop turns: all of them
    // are dropped, those resolved already included.
    background.cancel();
    // After the cancel the resolver answers again.
    background.resolve(5000, QStringLiteral("a.gif"));
    QList<BackgroundResolver::Result> last;
    connect(&background, &BackgroundResolver::resolved, this,
            [&](const QList<BackgroundResolver::Result>& results) { last = results; });
    QTRY_VERIFY(!last.isEmpty());
    QCOMPARE(answered, 1);
    QCOMPARE(last.size(), 1);
    QCOMPARE(last[0].id, std::size_t(5000));
    QVERIFY(last[0].file.found);
}

void BackgroundResolverTest::goingAwayWhileBusyIsSafe()
{
    QTemporaryDir folder;
    touch(folder.filePath(QStringLiteral("a.gif")));
    int answered = 0;
    {
        BackgroundResolver background(folder.path(), nullptr, BackgroundResolver::MaxThreads);
        connect(&background, &BackgroundResolver::resolved, this,
                [&](const QList<BackgroundResolver::Result>& results) { answered += int(results.size()); });
        for (int i = 0; i < 20000; ++i)
            background.resolve(std::size_t(i), QStringLiteral("A.GIF"));
    }
    // Answers under way when it went are never delivered.
    QCoreApplication::processEvents();
    QCOMPARE(answered, 0);
}

BOARD_TEST_MAIN(BackgroundResolverTest)
#include "backgroundresolver_test.moc"
