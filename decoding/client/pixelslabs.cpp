#include "pixelslabs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// Slabs whose pictures are all gone, the last given back taken first. A
// thread of its own gives back to the system each kept KeptFor, and all
// once the PixelSlabs goes.
class PixelSlabs::Kept {
public:
    explicit Kept(std::chrono::milliseconds keptFor) : keptFor_(keptFor) {}
    ~Kept() { close(); }
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

    // A kept slab, or null.
    unsigned char* take()
    {
        const std::lock_guard lock(mutex_);
        if (slabs_.empty())
            return nullptr;
        unsigned char* base = slabs_.back().base;
        slabs_.pop_back();
        return base;
    }

    void giveBack(unsigned char* base)
    {
        {
            std::lock_guard lock(mutex_);
            if (!closed_ && slabs_.size() < MaxKeptBytes / SlabBytes) {
                slabs_.push_back(Freed{base, std::chrono::steady_clock::now()});
                if (!expiring_.joinable())
                    expiring_ = std::thread([this] { expire(); });
                return;
            }
        }
        munmap(base, SlabBytes);
    }

    // Gives back every slab kept and any given back later.
    void close()
    {
        std::vector<Freed> slabs;
        std::thread expiring;
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
            slabs.swap(slabs_);
            expiring.swap(expiring_);
        }
        wake_.notify_all();
        if (expiring.joinable())
            expiring.join();
        for (const Freed& slab : slabs)
            munmap(slab.base, SlabBytes);
    }

private:
    struct Freed {
        unsigned char* base;
        std::chrono::steady_clock::time_point at;
    };

    void expire()
    {
        pthread_setname_np(pthread_self(), "pixel slabs");
        std::unique_lock lock(mutex_);
        while (!closed_) {
            // The oldest first: the first kept are taken last.
            if (!slabs_.empty() && std::chrono::steady_clock::now() - slabs_.front().at >= keptFor_) {
                unsigned char* base = slabs_.front().base;
                slabs_.erase(slabs_.begin());
                lock.unlock();
                munmap(base, SlabBytes);
                lock.lock();
                continue;
            }
            if (slabs_.empty())
                wake_.wait_for(lock, keptFor_);
            else
                wake_.wait_until(lock, slabs_.front().at + keptFor_);
        }
    }

    const std::chrono::milliseconds keptFor_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Freed> slabs_;  // oldest first
    bool closed_ = false;
    std::thread expiring_;
};

struct PixelSlabs::Slab {
    unsigned char* base = nullptr;
    std::size_t used = 0;
    // One for each picture in it, one for the PixelSlabs still filling it.
    std::atomic<int> holders{1};
    std::shared_ptr<Kept> kept;

    static void release(void* slab)
    {
        auto* self = static_cast<Slab*>(slab);
        if (self->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            self->kept->giveBack(self->base);
            delete self;
        }
    }
};

namespace {

// Each picture starts on a cache line of its own.
constexpr std::size_t Alignment = 64;

// Null when there is no memory. Populated at once, one system call for
// the pages, where one thread maps slabs: a fault on the first write to
// each page costs more. Where several do, each page is written instead:
// populating holds the address space's lock for the whole slab, and
// several threads doing so at once keep every other thread's mmap
// waiting, while a fault holds only its own mapping's. Those slabs are
// shared, though no other process sees them: the kernel merges
// neighbouring private mappings into one, so that each new slab widened
// the mapping the other threads were writing pages into, and their faults
// then queued for the address space's lock with every mmap of the process;
// a shared mapping is never merged (2000 JPEGs on 15 cores: the pool's
// threads waited 135 ms on mmap in one Open, against under 5 ms). Shared
// pages cost more to populate, where one thread maps slabs (the same board
// on 2 cores: 535-578 ms against 463-491). In small pages: in huge ones,
// later slabs come faster, but those of a process's first large board far
// slower where the machine is virtual (2000 JPEGs in 743-803 ms against
// 210-229 ms, on 15 cores): there the host gives back the guest's free
// memory in huge-page blocks, the blocks a huge page is then taken from.
unsigned char* mapSlab(bool byWrites)
{
    void* base = mmap(nullptr, PixelSlabs::SlabBytes, PROT_READ | PROT_WRITE,
                      MAP_ANONYMOUS | (byWrites ? MAP_SHARED : MAP_PRIVATE | MAP_POPULATE), -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    if (byWrites) {
        const auto page = std::size_t(sysconf(_SC_PAGESIZE));
        for (std::size_t offset = 0; offset < PixelSlabs::SlabBytes; offset += page)
            static_cast<volatile unsigned char*>(base)[offset] = 0;
    }
    return static_cast<unsigned char*>(base);
}

}  // namespace

// Keeps slabs mapped ahead of the need, on one thread or several; asked
// for one, it hands over one it has and maps another. One ready at first;
// each time it has none when asked, one more (once until the next is
// handed over, however often it is asked meanwhile), up to one a thread
// and one besides: a board of large pictures takes a slab a millisecond
// from several threads, faster than one slab mapped ahead keeps up with,
// while a board of a few small ones shouldn't keep memory mapped for
// nothing.
class PixelSlabs::AheadMapper {
public:
    explicit AheadMapper(int threads) : maxStock_(std::size_t(threads) + 1)
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this, byWrites = threads > 1] {
                pthread_setname_np(pthread_self(), "pixel slabs");
                run(byWrites);
            });
    }
    ~AheadMapper()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
        for (unsigned char* slab : ready_)
            munmap(slab, SlabBytes);
    }
    // A slab mapped ahead, or null while none is ready (or none could be
    // mapped); another is mapped meanwhile.
    unsigned char* take()
    {
        unsigned char* slab = nullptr;
        {
            const std::lock_guard lock(mutex_);
            if (ready_.empty()) {
                if (!std::exchange(missed_, true))
                    stock_ = std::min(stock_ + 1, maxStock_);
            } else {
                slab = ready_.back();
                ready_.pop_back();
                missed_ = false;
            }
        }
        wake_.notify_one();
        return slab;
    }

private:
    void run(bool byWrites)
    {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return stopping_ || ready_.size() < stock_; });
            if (stopping_)
                return;
            lock.unlock();
            unsigned char* slab = mapSlab(byWrites);
            lock.lock();
            if (!slab) {
                // No memory now: the next take tries again.
                wake_.wait(lock);
                continue;
            }
            ready_.push_back(slab);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<unsigned char*> ready_;
    std::size_t stock_ = 1;
    bool missed_ = false;  // asked while none was ready, since the last handed over
    const std::size_t maxStock_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;  // started once the rest is set
};

PixelSlabs::PixelSlabs(int mappers, std::chrono::milliseconds keptFor)
    : kept_(std::make_shared<Kept>(keptFor)), mappers_(std::max(1, mappers))
{
}

PixelSlabs::~PixelSlabs()
{
    {
        const std::lock_guard lock(mutex_);
        if (current_)
            Slab::release(current_);
    }
    kept_->close();
}

QImage PixelSlabs::allocate(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0)
        return QImage();
    const std::size_t rowBytes = std::size_t(width) * 4;
    const std::size_t bytes = rowBytes * std::size_t(height);
    if (bytes > MaxPictureBytes)
        return QImage();
    const std::size_t taken = (bytes + Alignment - 1) / Alignment * Alignment;
    std::unique_lock lock(mutex_);
    if (!current_ || current_->used + taken > SlabBytes) {
        // A full slab is given back once its last picture goes.
        if (current_)
            Slab::release(std::exchange(current_, nullptr));
        // One kept from pictures gone, if any; else the first slab is
        // mapped here, and from the second on one is mapped ahead. While
        // none is ready, the picture takes memory of its own rather than
        // have every thread that wants one wait here while a slab is mapped.
        unsigned char* base = kept_->take();
        if (!base && !firstMapped_) {
            base = mapSlab(false);
            firstMapped_ = base != nullptr;
        } else if (!base) {
            if (!ahead_)
                ahead_ = std::make_unique<AheadMapper>(mappers_);
            base = ahead_->take();
            if (!base) {
                lock.unlock();
                return QImage(width, height, format);
            }
        }
        if (!base)
            return QImage();
        current_ = new Slab;
        current_->base = base;
        current_->kept = kept_;
    }
    Slab* const slab = current_;
    unsigned char* pixels = slab->base + slab->used;
    slab->used += taken;
    slab->holders.fetch_add(1, std::memory_order_relaxed);
    lock.unlock();
    QImage image(pixels, width, height, qsizetype(rowBytes), format, Slab::release, slab);
    if (image.isNull())
        Slab::release(slab);
    return image;
}
