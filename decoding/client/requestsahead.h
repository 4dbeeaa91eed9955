#pragma once
// How many requests one helper may hold ahead of its answers: the one it
// works on and some waiting in its socket, so that it never waits for this
// process between two, even while this process is busy with the others.
//
// Usual (16) always: what waits then, the files inline at their largest,
// stays well inside the kernel's default send buffer. A helper
// whose answers come quicker than one every QueuedWork / Usual gets more,
// up to Most (40), so that what waits for it is about QueuedWork of work:
// 16 tiny GIFs are 0.2 ms, less than this process may take to come back to a
// helper when the cores are few, and the helper then waits (on 2 cores,
// 32767 GIFs: a helper ran dry 620 times in an Open, against 260 with up
// to 40). Slow pictures keep Usual, so that the last of a board's don't
// wait behind one helper while others are idle. Past Usual, a packet more
// goes only while the packets not known to be read leave room in the
// socket's queue of ten (for a grant besides) and the bytes waiting, with
// one more packet at its largest, stay within SocketBytes.
//
// The caller sends a packet of requests only when they fit under limit(),
// and says what it sent and what was answered.

#include "decoderprotocol.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

class RequestsAhead {
public:
    static constexpr std::size_t Usual = 16;
    static constexpr std::size_t Most = 40;
    static constexpr std::chrono::microseconds QueuedWork{500};
    static constexpr std::size_t MostPackets = 8;
    static constexpr std::size_t SocketBytes = 160 * 1024;
    static_assert(Usual * (sizeof(DecoderProtocol::Request) + DecoderProtocol::MaxInlineFileBytes) <= SocketBytes);

    // A packet of that many bytes went.
    void sentPacket(std::size_t bytes)
    {
        ++packets_;
        bytes_ += bytes;
    }
    // The oldest request in flight was answered, `took` after it came to
    // the head of the queue; `bytes` and `opensPacket` as it was sent.
    // Replies come several to a packet: the first took the time of them
    // all, the others none; smoothed over a few packets, the pace is the
    // time a picture takes.
    void answered(std::size_t bytes, bool opensPacket, std::chrono::nanoseconds took)
    {
        bytes_ -= std::min(bytes, bytes_);
        if (opensPacket && packets_ > 0)
            --packets_;
        pace_ = pace_.count() == 0 ? took : pace_ + (took - pace_) / 16;
    }
    // Nothing is in flight any more: the helper is gone.
    void clear()
    {
        packets_ = 0;
        bytes_ = 0;
    }

    // The most requests in flight now, given how many are.
    std::size_t limit(std::size_t inFlight) const
    {
        if (pace_.count() <= 0)
            return Usual;
        const auto quick = std::size_t(std::chrono::nanoseconds(QueuedWork) / pace_);
        const std::size_t wanted = std::clamp(quick, Usual, Most);
        const bool socketHasRoom =
            packets_ < MostPackets && bytes_ + DecoderProtocol::MaxRequestPacketBytes <= SocketBytes;
        return socketHasRoom ? wanted : std::max(Usual, std::min(inFlight, wanted));
    }

    std::chrono::nanoseconds pace() const { return pace_; }
    std::size_t packets() const { return packets_; }
    std::size_t bytes() const { return bytes_; }

private:
    std::size_t packets_ = 0;
    std::size_t bytes_ = 0;
    std::chrono::nanoseconds pace_{0};
};
