#include "aheadopener.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <unistd.h>
#include <utility>

namespace {
enum State : int { Pending, Opening, Done, Taken };
}

struct AheadOpener::Shared {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable done;
    std::deque<Handle> queue;
    int ready = 0;  // opened and not taken: descriptors held
    int maxAhead = 0;
    bool stopping = false;
    bool taking = false;  // the owner waits for a file being opened

    // One fewer held, under the mutex. Threads stopped by the bound wake
    // only once half of it is free again, and open on in a burst: waking
    // one for every file taken would cost more than the opening.
    bool release()
    {
        --ready;
        return ready == maxAhead / 2;
    }
};

struct AheadOpener::Slot {
    std::string path;
    std::size_t readUpTo = 0;
    std::shared_ptr<Shared> shared;
    std::atomic<int> state{Pending};
    OpenedFile file;

    ~Slot()
    {
        if (state.load() != Done)
            return;
        // Opened for a request that went away: its descriptor and its
        // place ahead go back.
        if (file.fd >= 0)
            close(file.fd);
        bool wake = false;
        {
            const std::lock_guard lock(shared->mutex);
            wake = shared->release();
        }
        if (wake)
            shared->work.notify_all();
    }
};

AheadOpener::AheadOpener(int threads, int maxAhead) : shared_(std::make_shared<Shared>()), threadCount_(threads)
{
    shared_->maxAhead = maxAhead;
}

AheadOpener::~AheadOpener()
{
    std::deque<Handle> left;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        left.swap(shared_->queue);
    }
    shared_->work.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

AheadOpener::Handle AheadOpener::submit(std::string path, std::size_t readUpTo)
{
    auto slot = std::make_shared<Slot>();
    slot->path = std::move(path);
    slot->readUpTo = readUpTo;
    slot->shared = shared_;
    if (threadCount_ <= 0)
        return slot;  // take() opens it
    bool wasEmpty = false;
    {
        const std::lock_guard lock(shared_->mutex);
        wasEmpty = shared_->queue.empty();
        shared_->queue.push_back(slot);
    }
    // Started with the first file: a service never used costs no threads.
    if (threads_.empty()) {
        for (int i = 0; i < threadCount_; ++i)
            threads_.emplace_back([this] { work(); });
    }
    // Threads wait only for an empty queue or for the bound.
    if (wasEmpty)
        shared_->work.notify_all();
    return slot;
}

OpenedFile AheadOpener::take(const Handle& handle)
{
    int expected = Pending;
    if (handle->state.compare_exchange_strong(expected, Taken) || expected == Taken)
        return openForDecoding(handle->path, handle->readUpTo);
    OpenedFile file;
    bool wake = false;
    {
        std::unique_lock lock(shared_->mutex);
        // One of ours is at it: one open away.
        shared_->taking = true;
        shared_->done.wait(lock, [&] { return handle->state.load() == Done; });
        shared_->taking = false;
        handle->state.store(Taken);
        wake = shared_->release();
        file = std::exchange(handle->file, OpenedFile{});
    }
    if (wake)
        shared_->work.notify_all();
    return file;
}

void AheadOpener::work()
{
    // Named apart from the thread that started it, for profiles and top.
    pthread_setname_np(pthread_self(), "file opener");
    Shared& shared = *shared_;
    while (true) {
        Handle slot;
        {
            std::unique_lock lock(shared.mutex);
            shared.work.wait(lock, [&] {
                return shared.stopping || (!shared.queue.empty() && shared.ready < shared.maxAhead);
            });
            if (shared.stopping)
                return;
            slot = std::move(shared.queue.front());
            shared.queue.pop_front();
            if (slot.use_count() == 1) {
                // Nobody wants it any more.
                lock.unlock();
                slot.reset();
                continue;
            }
            int expected = Pending;
            if (!slot->state.compare_exchange_strong(expected, Opening)) {
                lock.unlock();
                slot.reset();
                continue;
            }
            ++shared.ready;
        }
        OpenedFile file = openForDecoding(slot->path, slot->readUpTo);
        bool wake = false;
        {
            const std::lock_guard lock(shared.mutex);
            slot->file = std::move(file);
            slot->state.store(Done);
            wake = shared.taking;
        }
        if (wake)
            shared.done.notify_all();
        slot.reset();
    }
}
