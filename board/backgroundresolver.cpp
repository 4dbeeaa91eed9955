#include "backgroundresolver.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <pthread.h>

BackgroundResolver::BackgroundResolver(QString appDir, QObject* parent)
    : QObject(parent), names_(std::move(appDir)), worker_([this] { work(); })
{
}

BackgroundResolver::~BackgroundResolver()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_one();
    worker_.join();
}

void BackgroundResolver::resolve(std::size_t id, const QString& name)
{
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(Asked{id, name});
    }
    wake_.notify_one();
}

void BackgroundResolver::cancel()
{
    const std::lock_guard lock(mutex_);
    queue_.clear();
    ++generation_;
}

void BackgroundResolver::work()
{
    // Named apart from the window's thread, for profiles and top.
    pthread_setname_np(pthread_self(), "name resolver");
    for (;;) {
        std::vector<Asked> taken;
        quint64 generation = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            // A few at a time: the first requests go out while the rest are
            // still being resolved.
            while (!queue_.empty() && taken.size() < size_t(MaxTogether)) {
                taken.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            generation = generation_;
        }
        QList<Result> results;
        results.reserve(qsizetype(taken.size()));
        for (const Asked& asked : taken)
            results.append(Result{asked.id, asked.name.isEmpty() ? ResolvedName{} : names_.resolve(asked.name)});
        // Runs on the owner's thread; dropped there if the resolver is gone.
        QMetaObject::invokeMethod(
            this, [this, generation, results = std::move(results)] { deliver(generation, results); },
            Qt::QueuedConnection);
    }
}

void BackgroundResolver::deliver(quint64 generation, QList<Result> results)
{
    {
        const std::lock_guard lock(mutex_);
        if (generation != generation_)
            return;  // cancelled while they were resolved
    }
    emit resolved(results);
}
