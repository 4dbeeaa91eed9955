#include "backgroundresolver.h"

#include "decodingservice.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <iterator>
#include <pthread.h>

int BackgroundResolver::defaultThreads()
{
    return std::clamp(DecodingService::usableCores() / 4, 1, MaxThreads);
}

BackgroundResolver::BackgroundResolver(QString appDir, QObject* parent, int threads)
    : QObject(parent), appDir_(std::move(appDir)), maxThreads_(std::clamp(threads, 1, MaxThreads))
{
    startThread();
}

void BackgroundResolver::startThread()
{
    names_.push_back(std::make_unique<NameResolver>(appDir_));
    workers_.emplace_back([this, &names = *names_.back()] { work(names); });
}

BackgroundResolver::~BackgroundResolver()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void BackgroundResolver::resolve(std::size_t id, const QString& name)
{
    std::vector<Asked> one;
    one.push_back(Asked{id, name});
    resolve(std::move(one));
}

void BackgroundResolver::resolve(std::vector<Asked> names)
{
    if (names.empty())
        return;
    std::size_t waiting = 0;
    {
        const std::lock_guard lock(mutex_);
        std::move(names.begin(), names.end(), std::back_inserter(queue_));
        waiting = queue_.size();
    }
    // Another thread only for more than a turn of names each: a command
    // that asks for one picture starts one.
    while (workers_.size() < std::size_t(maxThreads_) && waiting > workers_.size() * std::size_t(MaxTogether))
        startThread();
    // Each waiting thread takes a turn of names at a time.
    if (waiting > std::size_t(MaxTogether))
        wake_.notify_all();
    else
        wake_.notify_one();
}

void BackgroundResolver::cancel()
{
    const std::lock_guard lock(mutex_);
    queue_.clear();
    ++generation_;
    // Every turn taken so far is dropped: the next one is delivered first.
    deliverTurn_ = nextTurn_;
    finished_.clear();
}

void BackgroundResolver::work(NameResolver& names)
{
    // Named apart from the window's thread, for profiles and top.
    pthread_setname_np(pthread_self(), "name resolver");
    for (;;) {
        std::vector<Asked> taken;
        quint64 generation = 0;
        quint64 turn = 0;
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
            turn = nextTurn_++;
        }
        QList<Result> results;
        results.reserve(qsizetype(taken.size()));
        for (const Asked& asked : taken)
            results.append(Result{asked.id, asked.name.isEmpty() ? ResolvedName{} : names.resolve(asked.name)});
        bool post = false;
        {
            const std::lock_guard lock(mutex_);
            if (generation != generation_)
                continue;  // cancelled while they were resolved
            finished_.emplace(turn, std::move(results));
            post = !std::exchange(deliveryPosted_, true);
        }
        // Runs on the owner's thread; dropped there if the resolver is gone.
        if (post)
            QMetaObject::invokeMethod(this, [this] { deliverResolved(); }, Qt::QueuedConnection);
    }
}

void BackgroundResolver::deliverResolved()
{
    // In the order asked: a turn resolved before an earlier one waits for it.
    std::vector<QList<Result>> ready;
    quint64 generation = 0;
    {
        const std::lock_guard lock(mutex_);
        deliveryPosted_ = false;
        generation = generation_;
        for (auto next = finished_.begin(); next != finished_.end() && next->first == deliverTurn_;
             next = finished_.erase(next)) {
            ready.push_back(std::move(next->second));
            ++deliverTurn_;
        }
    }
    const QPointer<BackgroundResolver> alive(this);
    for (const QList<Result>& results : ready) {
        emit resolved(results);
        // Gone, or cancelled by whoever took these: nothing more.
        if (!alive || generation != generation_)
            return;
    }
}
