#pragma once
// What the program and its decoding helpers say to each other: packets of
// requests one way and packets of replies the other, over a SOCK_SEQPACKET
// socket pair, the helper's end as its descriptor 3. A request carries its
// file as a read-only descriptor (SCM_RIGHTS), or a small picture file's
// bytes themselves: the helper never sees a path. A small picture's pixels
// come back in the reply packet itself; middling ones in the helper's
// staging memory, which the program copies them out of; large ones in
// memfds the program creates, sealed against writing once the helper is
// done. The program checks every field before it trusts any.
//
// Plain structs of fixed size: both ends are the same build of the same
// program on the same machine.

#include <cstdint>

namespace DecoderProtocol {

inline constexpr std::uint32_t Magic = 0x31445049;  // "IPD1"

// The helper's end of the socket.
inline constexpr int HelperSocket = 3;

enum class Kind : std::uint32_t { Picture = 1, Positions = 2, Memory = 3 };

struct Request {
    std::uint32_t magic = Magic;
    Kind kind = Kind::Picture;
    std::uint64_t id = 0;
    double twipsPerPixelX = 15;
    double twipsPerPixelY = 15;
    double devicePixelRatio = 1;
    std::uint64_t maxRecords = 0;
    // 1: the file's bytes follow this request in the packet, fileBytes of
    // them; 0: the file comes as a descriptor.
    std::uint32_t fileInline = 0;
    std::uint32_t fileBytes = 0;
    // Non-zero in the first request a helper gets: the size of its staging
    // memory (below), which comes as the packet's last descriptor.
    std::uint64_t stagingBytes = 0;
};

// A packet from the program holds one to MaxRequestsPerPacket requests,
// each followed by its file's bytes when they come inline, and the
// descriptors of the others' files, in the same order; the spare, when it
// comes, is one descriptor more, after them, and the staging memory, when
// it comes, the last. Every request comes with its file.
inline constexpr std::size_t MaxRequestsPerPacket = 8;

// A picture file of at most this many bytes comes inline: for the small
// pictures of a board, passing, installing and closing a descriptor in
// both processes costs more than the few bytes. Small enough that the
// requests waiting in a helper's socket stay well inside the kernel's
// default send buffer (212992 bytes): at most 16 of them (the pool's
// bound) of at most this size each, 128 KiB in all.
inline constexpr std::uint32_t MaxInlineFileBytes = 8 * 1024;
inline constexpr std::size_t MaxRequestPacketBytes = MaxRequestsPerPacket * (sizeof(Request) + MaxInlineFileBytes);

// While the helper holds no spare
// memory, the request also brings one: a memfd of MaxGrantBytes, sealed
// against shrinking and growing, sparse (only the pages written take
// memory), enough for any result. The helper keeps the spare across
// requests until a result needs shared memory, maps of it what it needs,
// and says in its reply that it took it (spareTaken); the next request
// brings another. Should it need memory without a spare, or more, it asks
// with a MemoryRequest, and the program answers with a MemoryGrant, with a
// memfd of exactly that size or, refused, without one. Grant 0 is the spare
// the helper held; those asked for are numbered from 1 in each request.
// The helper seals the grant that holds its result against writing once
// its mappings are gone, so that the cost of sealing falls on it; the
// program seals it again, which costs nothing when it is done, and checks.
inline constexpr std::uint64_t MaxGrantBytes = (256ULL + 16) << 20;

// Pixels of at most this many bytes come inline, right after the
// PictureReply in the same packet, instead of in a grant: copying a few
// kilobytes costs less than creating, sealing and mapping memory, and a
// board of tens of thousands of small pictures would otherwise hold as
// many mappings. Well below the socket's buffer, so that one packet holds
// them.
inline constexpr std::uint32_t MaxInlinePixelBytes = 64 * 1024;

// A packet from the helper holds a MemoryRequest, a PositionsReply, a
// PictureReply whose pixels are in a grant, or one to MaxRepliesPerPacket
// PictureReplys that need no memory of the program's (inline pixels, or a
// failure), each followed by its inline pixels, in the order the requests
// came, with at most MaxInlinePixelBytes of pixels in all: replies to
// small pictures travel together. A reply waits at most MaxReplyDelayMs for
// others to go with it, and none waits while the helper waits for work.
inline constexpr std::size_t MaxRepliesPerPacket = 8;
inline constexpr int MaxReplyDelayMs = 2;

struct MemoryRequest {
    std::uint32_t magic = Magic;
    Kind kind = Kind::Memory;
    std::uint64_t id = 0;
    std::uint64_t bytes = 0;
};

struct MemoryGrant {
    std::uint32_t magic = Magic;
    Kind kind = Kind::Memory;
    std::uint64_t id = 0;
    std::uint64_t bytes = 0;
};

// When failure is None, the pixels are height rows of stride bytes, format
// a QImage::Format (ARGB32 premultiplied or RGB32): inline (grant -1,
// inlineBytes of them after the reply), staged (grant StagedGrant), or in
// grant `grant`.
struct PictureReply {
    std::uint32_t magic = Magic;
    Kind kind = Kind::Picture;
    std::uint64_t id = 0;
    std::uint32_t failure = 0;  // a DecodeFailure
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
    std::uint32_t format = 0;
    float widthTwips = 0;
    float heightTwips = 0;
    std::int32_t pixelWidth = 0;  // the size it has or asked for, also on failure
    std::int32_t pixelHeight = 0;
    std::int32_t grant = -1;
    std::uint32_t rendered = 0;  // 1 for a metafile, drawn at pixelRatio
    double pixelRatio = 0;       // at most the ratio asked
    std::uint32_t spareTaken = 0;  // 1 when the helper used up its spare
    std::uint32_t inlineBytes = 0;
    std::uint64_t stagedOffset = 0;
    std::uint64_t stagedEnd = 0;
};

// Results too large to come inline and at most MaxStagedPictureBytes
// come back in the helper's staging memory, which it writes over and over:
// fresh shared memory costs a page fault and a cleared page for every
// 4 KiB, more than decoding a picture of a few hundred kilobytes, where
// memory written before costs nothing more. The program copies each such
// result out into memory of its own as soon as the reply comes. The
// staging memory is a memfd of StagingHeaderBytes + StagingPixelBytes the
// program creates, sealed against shrinking and growing, and sends with
// the helper's first request. The header's first eight bytes are written
// by the program alone: how many bytes of the ring of pixels it has copied
// out so far, counting from the start, an atomic the helper reads. The
// helper writes results one after the other round the ring, only where
// the program is done, and where there is no room it takes a grant
// instead: it never waits for the program. A staged reply has grant
// StagedGrant; stagedOffset is where its pixels start in the ring, and
// stagedEnd what the count of bytes copied out is once they are.
// The ring holds eight results of 256 KiB: with a pool thread serving
// every four helpers, one of half again as many opened 2000 JPEGs no
// faster (110-130 ms against 112-118 on 15 cores) and took 5 % more
// memory.
inline constexpr std::uint64_t StagingHeaderBytes = 4096;
inline constexpr std::uint64_t StagingPixelBytes = 2u << 20;
inline constexpr std::uint64_t MaxStagedPictureBytes = 512u << 10;
inline constexpr std::int32_t StagedGrant = -2;

// The largest packet a helper sends.
inline constexpr std::size_t MaxReplyPacketBytes = MaxRepliesPerPacket * sizeof(PictureReply) + MaxInlinePixelBytes;

// The detail text and the records (positionsblob.h) are in grant `grant`,
// blobBytes long.
struct PositionsReply {
    std::uint32_t magic = Magic;
    Kind kind = Kind::Positions;
    std::uint64_t id = 0;
    std::uint32_t problem = 0;  // a PosFileProblem
    std::int32_t recordIndex = -1;
    std::int64_t line = 0;
    std::uint64_t blobBytes = 0;
    std::uint64_t recordCount = 0;
    std::int32_t grant = -1;
    std::uint32_t spareTaken = 0;
};

// Exit codes of a helper that gave up, so the program can name the cause.
inline constexpr int ExitOutOfMemory = 3;
inline constexpr int ExitSandboxFailed = 4;
inline constexpr int ExitProtocolError = 5;

}  // namespace DecoderProtocol
