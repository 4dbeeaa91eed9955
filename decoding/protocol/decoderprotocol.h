#pragma once
// What the program and its decoding helpers say to each other: one packet
// each way per request, over a SOCK_SEQPACKET socket pair, the helper's end
// as its descriptor 3. A request carries the file as a read-only descriptor
// (SCM_RIGHTS): the helper never sees a path. A picture's pixels and a
// position file's records come back in memfds the program creates and
// seals against writing once the helper is done; the program checks every
// field before it trusts any.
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
};

// Every request comes with the file and with grant 0: a memfd of
// MaxGrantBytes, sealed against shrinking and growing, sparse (only the
// pages written take memory), enough for any result. The helper maps of it
// what it needs. Should it need more memory, it asks with a MemoryRequest,
// and the program answers with a MemoryGrant, with a memfd of exactly that
// size or, refused, without one. Grants are numbered from 0 in each
// request.
inline constexpr std::uint64_t MaxGrantBytes = (256ULL + 16) << 20;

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

// The pixels are in grant `grant` when failure is None: height rows of stride bytes,
// format a QImage::Format (ARGB32 premultiplied or RGB32).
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
    std::uint32_t rendered = 0;  // 1 for a metafile drawn at the ratio asked
};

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
};

// Exit codes of a helper that gave up, so the program can name the cause.
inline constexpr int ExitOutOfMemory = 3;
inline constexpr int ExitSandboxFailed = 4;
inline constexpr int ExitProtocolError = 5;

}  // namespace DecoderProtocol
