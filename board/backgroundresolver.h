#pragma once
// Resolves picture names on a thread of its own, so that the stat and the
// folder listings thousands of names cost never hold up the window's
// thread. Names are resolved in the order given, by one resolver, so each
// folder is listed once; the answers come back on the owner's thread in
// that order, a few dozen at a time.

#include "nameresolver.h"

#include <QList>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class BackgroundResolver : public QObject {
    Q_OBJECT
public:
    struct Result {
        std::size_t id = 0;
        ResolvedName file;
    };

    explicit BackgroundResolver(QString appDir, QObject* parent = nullptr);
    // Stops at once: what wasn't resolved yet never is.
    ~BackgroundResolver() override;

    // Queues a name; its answer comes through resolved() with id.
    void resolve(std::size_t id, const QString& name);
    // Forgets every name not answered yet, those under way included.
    void cancel();

    // The most names answered together.
    static constexpr int MaxTogether = 64;

signals:
    void resolved(const QList<BackgroundResolver::Result>& results);

private:
    struct Asked {
        std::size_t id;
        QString name;
    };
    void work();
    void deliver(quint64 generation, QList<Result> results);

    NameResolver names_;  // the worker's alone
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Asked> queue_;
    quint64 generation_ = 0;  // a cancel starts a new one
    bool stopping_ = false;
    std::thread worker_;
};
