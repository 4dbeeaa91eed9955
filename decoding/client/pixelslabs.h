#pragma once
// Memory for the pixels of small pictures, taken in slabs of many: one
// mapping for dozens of pictures instead of an allocation each, which on a
// thread of its own grows the heap a page at a time. A slab whose last
// picture is gone, on whatever thread that is, is kept for the next
// pictures a while (KeptFor, at most MaxKeptBytes of them), then goes back
// to the system: putting a fresh slab's pages in place costs about a
// microsecond a page, and a board opened after another was cleared needs
// as many again. Safe to share between threads. The next slab is mapped,
// and its pages put in place, on a thread of its own while the present
// one fills: a board of thousands of small pictures fills a slab every few
// milliseconds, and mapping it where the pixels are copied would cost that
// thread a quarter of its time. Boards of large pictures fill one faster
// than one thread maps them: there may be several such threads.

#include <QImage>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>

class PixelSlabs {
public:
    static constexpr std::chrono::milliseconds KeptFor{5000};
    static constexpr std::size_t MaxKeptBytes = 512u << 20;

    // `mappers`: the threads that map slabs ahead, at least one.
    explicit PixelSlabs(int mappers = 1, std::chrono::milliseconds keptFor = KeptFor);
    PixelSlabs(const PixelSlabs&) = delete;
    PixelSlabs& operator=(const PixelSlabs&) = delete;
    // Waits for the slab being mapped ahead, if any, and unmaps it and
    // those kept; slabs whose pictures live on go when they do.
    ~PixelSlabs();

    // A picture of 32-bit pixels, rows of width * 4 bytes, in a slab; null
    // when no memory could be had or it is over MaxPictureBytes.
    QImage allocate(int width, int height, QImage::Format format);

    static constexpr std::size_t SlabBytes = 4u << 20;
    static constexpr std::size_t MaxPictureBytes = SlabBytes / 16;

    struct Slab;

private:
    class Kept;
    class AheadMapper;
    std::shared_ptr<Kept> kept_;
    std::mutex mutex_;  // over the slab being filled and the mapper's start
    Slab* current_ = nullptr;
    bool firstMapped_ = false;
    int mappers_;
    std::unique_ptr<AheadMapper> ahead_;  // started with the second slab
};
