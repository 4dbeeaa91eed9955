#pragma once
// Resolves picture names on threads of its own, so that the stat and the
// folder listings thousands of names cost never hold up the window's
// thread. Each thread takes the next few dozen names in turn, with a
// resolver of its own (a folder is listed at most once per thread), and
// more threads start only while names wait; the answers come back on the
// owner's thread in the order asked, a few dozen at a time.

#include "nameresolver.h"

#include <QList>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class BackgroundResolver : public QObject {
    Q_OBJECT
public:
    struct Result {
        std::size_t id = 0;
        ResolvedName file;
    };

    explicit BackgroundResolver(QString appDir, QObject* parent = nullptr, int threads = defaultThreads());
    // Stops at once: what wasn't resolved yet never is.
    ~BackgroundResolver() override;

    struct Asked {
        std::size_t id;
        QString name;
    };
    // Queues a name; its answer comes through resolved() with id.
    void resolve(std::size_t id, const QString& name);
    // The same for many at once, in order: one hand-over to the threads,
    // which wake once for all of them instead of once for each name.
    void resolve(std::vector<Asked> names);
    // Forgets every name not answered yet, those under way included.
    void cancel();
    // Hands over now, through resolved(), what is resolved, in the order
    // asked, as the event loop would later: a long step on the owner's
    // thread gets the first pictures under way while it goes on.
    void deliverResolved();

    // The most names answered together.
    static constexpr int MaxTogether = 64;
    // One thread for every four cores, at most four: a stat is quick, and
    // the decoding needs the cores more.
    static int defaultThreads();
    static constexpr int MaxThreads = 4;

signals:
    void resolved(const QList<BackgroundResolver::Result>& results);

private:
    void startThread();
    void work(NameResolver& names);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Asked> queue_;
    quint64 generation_ = 0;  // a cancel starts a new one
    quint64 nextTurn_ = 0;    // of the next few names a thread takes
    bool stopping_ = false;
    // Turns resolved and not yet handed over, by turn, and the turn to
    // hand over next; one event at a time is posted for them.
    std::map<quint64, QList<Result>> finished_;
    quint64 deliverTurn_ = 0;
    bool deliveryPosted_ = false;
    const QString appDir_;
    const int maxThreads_;
    std::vector<std::unique_ptr<NameResolver>> names_;  // one for each thread, its alone
    std::vector<std::thread> workers_;                  // started as names come
};
