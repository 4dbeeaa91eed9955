// What is handed over is destroyed on a pool thread, never on the caller's,
// and only once; what the caller keeps is an empty shell.

#include "offthreadfree.h"
#include "testing/boardtestmain.h"

#include <QHash>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// Tells where its contents went away, and how often.
struct Tracked {
    std::shared_ptr<std::atomic<QThread*>> where = std::make_shared<std::atomic<QThread*>>(nullptr);
    std::shared_ptr<std::atomic<int>> ends = std::make_shared<std::atomic<int>>(0);
    bool live = true;
    Tracked() = default;
    Tracked(Tracked&& other) noexcept : where(other.where), ends(other.ends), live(std::exchange(other.live, false)) {}
    Tracked& operator=(Tracked&&) = delete;
    ~Tracked()
    {
        if (!live)
            return;
        *where = QThread::currentThread();
        ++*ends;
    }
};

}  // namespace

class OffThreadFreeTest : public QObject {
    Q_OBJECT

private slots:
    void contentsGoOnAPoolThreadOnce();
};

void OffThreadFreeTest::contentsGoOnAPoolThreadOnce()
{
    Tracked tracked;
    const auto where = tracked.where;
    const auto ends = tracked.ends;
    QHash<int, QString> names;
    for (int i = 0; i < 1000; ++i)
        names.insert(i, QString::number(i));
    std::vector<Tracked> many(1);
    const auto manyWhere = many.front().where;
    freeOffThread(std::move(tracked), std::move(names), std::move(many));
    QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    QCOMPARE(ends->load(), 1);
    QVERIFY(where->load() != nullptr);
    QVERIFY(where->load() != QThread::currentThread());
    QVERIFY(manyWhere->load() != nullptr);
    QVERIFY(manyWhere->load() != QThread::currentThread());
}

BOARD_TEST_MAIN(OffThreadFreeTest)
#include "offthreadfree_test.moc"
