#include "pixelslabs.h"

#include <atomic>
#include <sys/mman.h>

struct PixelSlabs::Slab {
    unsigned char* base = nullptr;
    std::size_t used = 0;
    // One for each picture in it, one for the PixelSlabs still filling it.
    std::atomic<int> holders{1};

    static void release(void* slab)
    {
        auto* self = static_cast<Slab*>(slab);
        if (self->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            munmap(self->base, SlabBytes);
            delete self;
        }
    }
};

namespace {

// Each picture starts on a cache line of its own.
constexpr std::size_t Alignment = 64;

}  // namespace

PixelSlabs::~PixelSlabs()
{
    if (current_)
        Slab::release(current_);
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
    if (!current_ || current_->used + taken > SlabBytes) {
        // Populated at once: one system call for the pages, rather than a
        // fault on the first write to each.
        void* base = mmap(nullptr, SlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (base == MAP_FAILED)
            return QImage();
        if (current_)
            Slab::release(current_);
        current_ = new Slab;
        current_->base = static_cast<unsigned char*>(base);
    }
    unsigned char* pixels = current_->base + current_->used;
    current_->used += taken;
    current_->holders.fetch_add(1, std::memory_order_relaxed);
    QImage image(pixels, width, height, qsizetype(rowBytes), format, Slab::release, current_);
    if (image.isNull())
        Slab::release(current_);
    return image;
}
