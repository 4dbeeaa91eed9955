#pragma once
// Both ends of a helper's staging memory (decoderprotocol.h): the helper
// writes results round a ring of pixels, the program copies each out and
// says how far it got. Neither end trusts the other with more than its
// own pictures: every place the helper names is checked against the ring,
// and a program that says too much or too little only makes the helper
// take grants instead.

#include <cstddef>
#include <cstdint>

class StagingWriter {
public:
    // `memory`: the whole staging memory, header first, mapped writable.
    explicit StagingWriter(unsigned char* memory) : memory_(memory) {}

    // Room for `bytes` where the program is done, cleared, so that what a
    // reader leaves unwritten is defined; null when there is none, or the
    // result is too large for the ring. `offset` is where it starts in the
    // ring, for the reply.
    unsigned char* take(std::size_t bytes, std::uint64_t& offset);
    // The ring's count once everything taken so far is copied out: the
    // reply's stagedEnd.
    std::uint64_t end() const { return head_; }
    // Gives back what was taken since `end` was that value: room for a
    // result that failed, or that went elsewhere.
    void rewind(std::uint64_t end) { head_ = end; }

private:
    unsigned char* memory_;
    std::uint64_t head_ = 0;  // bytes of the ring taken since the start
};

class StagingReader {
public:
    // `memory`: the whole staging memory, header first, mapped writable:
    // the program writes the header.
    explicit StagingReader(unsigned char* memory) : memory_(memory) {}

    // The `bytes` pixels a reply says start at `offset`, or null when they
    // don't lie within the ring or `end` is not past what was copied out.
    const unsigned char* pixels(std::uint64_t offset, std::size_t bytes, std::uint64_t end) const;
    // Copied out: the helper may write there again.
    void release(std::uint64_t end);

private:
    unsigned char* memory_;
    std::uint64_t released_ = 0;
};
