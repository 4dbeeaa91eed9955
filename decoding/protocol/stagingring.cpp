#include "stagingring.h"

#include "decoderprotocol.h"

#include <atomic>
#include <cstring>

namespace {

using namespace DecoderProtocol;

// Each result starts on a cache line of its own.
constexpr std::uint64_t Alignment = 64;

std::atomic_ref<std::uint64_t> copiedOut(unsigned char* memory)
{
    return std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(memory));
}

unsigned char* ring(unsigned char* memory)
{
    return memory + StagingHeaderBytes;
}

}  // namespace

unsigned char* StagingWriter::take(std::size_t bytes, std::uint64_t& offset)
{
    if (bytes == 0 || bytes > MaxStagedPictureBytes)
        return nullptr;
    const std::uint64_t taken = (std::uint64_t(bytes) + Alignment - 1) / Alignment * Alignment;
    std::uint64_t start = head_;
    // A result never wraps: the end of the ring it doesn't fit in is
    // skipped.
    if (start % StagingPixelBytes + taken > StagingPixelBytes)
        start += StagingPixelBytes - start % StagingPixelBytes;
    // A count from the program past what was taken means nothing is sure:
    // no room.
    const std::uint64_t done = copiedOut(memory_).load(std::memory_order_acquire);
    if (done > head_ || start + taken - done > StagingPixelBytes)
        return nullptr;
    head_ = start + taken;
    offset = start % StagingPixelBytes;
    unsigned char* room = ring(memory_) + offset;
    std::memset(room, 0, bytes);
    return room;
}

const unsigned char* StagingReader::pixels(std::uint64_t offset, std::size_t bytes, std::uint64_t end) const
{
    if (offset > StagingPixelBytes || bytes > StagingPixelBytes - offset || end <= released_
        || end - released_ > StagingPixelBytes)
        return nullptr;
    return ring(memory_) + offset;
}

void StagingReader::release(std::uint64_t end)
{
    if (end <= released_)
        return;
    released_ = end;
    copiedOut(memory_).store(end, std::memory_order_release);
}
