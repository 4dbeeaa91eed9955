// imagepos-decoder: decodes pictures and reads position files for the
// program, in a sandboxed process of its own, so that a hostile file can
// crash or hang only this helper and reach nothing else. It talks over its
// descriptor 3 (decoderprotocol.h) until the program closes the other end.

#include "decoderprotocol.h"
#include "decodefailure.h"
#include "decodelimits.h"
#include "fdpassing.h"
#include "picturedecoder.h"
#include "rasterreading.h"
#include "positionsblob.h"
#include "replybatch.h"
#include "posfile.h"
#include "sandbox.h"
#include "stagingring.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QLibraryInfo>
#include <QThreadPool>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <exception>
#include <optional>
#include <fcntl.h>
#include <malloc.h>
#include <new>
#include <utility>
#include <vector>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

namespace {

using namespace DecoderProtocol;

// CPU seconds one request may use: a backstop for when nobody times the
// helper out; the program's own time-out is far shorter.
constexpr rlim_t CpuSecondsPerRequest = 30;
// Address space on top of what Qt and the fonts take at start: the largest
// picture read, decoded and converted once.
constexpr rlim_t AddressSpaceForDecoding = rlim_t(1280) << 20;

[[noreturn]] void outOfMemory()
{
    _exit(ExitOutOfMemory);
}

void onTerminate()
{
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::bad_alloc&) {
            outOfMemory();
        } catch (...) {
        }
    }
    std::abort();
}

void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg || qEnvironmentVariableIsSet("IMAGEPOS_DECODER_VERBOSE"))
        std::fprintf(stderr, "imagepos-decoder: %s\n", qPrintable(message));
}

// Each request gets CpuSecondsPerRequest more of CPU time. Reading the
// process's CPU clock is a system call, so it is read again only once a
// quarter of a second has passed since the last time: meanwhile the
// process's threads can have used only a few seconds, well inside the
// margin; small pictures come by the thousand, and the limit is in whole
// seconds anyway.
void allowCpuForOneRequest()
{
    using Clock = std::chrono::steady_clock;
    constexpr auto LookEvery = std::chrono::milliseconds(250);
    static rlim_t lastSet = 0;
    static Clock::time_point lastLooked;
    static rlim_t hardLimit = [] {
        rlimit limit{};
        getrlimit(RLIMIT_CPU, &limit);
        return limit.rlim_max;
    }();
    const Clock::time_point now = Clock::now();
    if (lastSet != 0 && now - lastLooked < LookEvery)
        return;
    lastLooked = now;
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    const rlim_t wanted = rlim_t(used.tv_sec) + 1 + CpuSecondsPerRequest;
    const rlimit limit{hardLimit == RLIM_INFINITY ? wanted : std::min(wanted, hardLimit), hardLimit};
    if (limit.rlim_cur != lastSet && setrlimit(RLIMIT_CPU, &limit) == 0)
        lastSet = limit.rlim_cur;
}

// At most `bound` bytes and one more, so that a file over the bound is
// seen, whatever size it claims. The read starts in whatever room `bytes`
// kept from the file before: most files fit, and need neither an
// allocation nor the size the file claims.
enum class ReadOutcome { Read, TooLarge, Failed };
ReadOutcome readBounded(int fd, std::int64_t bound, QByteArray& bytes)
{
    bytes.resize(std::max<qsizetype>(bytes.capacity(), 4096));
    qsizetype used = 0;
    bool claimAsked = false;
    while (true) {
        if (used == bytes.size()) {
            if (used > bound)
                return ReadOutcome::TooLarge;
            // The size the file claims is only where to go on: one byte
            // more, so that the end is seen in one read when it is true.
            qsizetype next = used * 2;
            struct stat st {};
            if (!claimAsked && fstat(fd, &st) == 0 && st.st_size >= used)
                next = qsizetype(std::min<std::int64_t>(st.st_size, bound)) + 1;
            claimAsked = true;
            bytes.resize(std::min<qsizetype>(std::max(next, used + 1), bound + 1));
        }
        const ssize_t got = ::read(fd, bytes.data() + used, std::size_t(bytes.size() - used));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ReadOutcome::Failed;
        if (got == 0)
            break;
        used += got;
    }
    bytes.resize(used);
    return used > bound ? ReadOutcome::TooLarge : ReadOutcome::Read;
}

// Room kept for the next picture file, at most: more would stay taken
// from the address space for decoding, and whether a picture fits would
// depend on the files before it.
constexpr qsizetype KeptFileBytes = 1 << 20;

void releaseLarge(QByteArray& bytes)
{
    if (bytes.capacity() > KeptFileBytes)
        bytes = QByteArray();
    else
        bytes.resize(0);
}

// A result's pages are populated in one call rather than a fault at the
// first write to each; not a large one's, which a bomb of a file may leave
// mostly unwritten, and so unallocated, on both sides.
constexpr std::size_t PopulatedMappingBytes = 4u << 20;

void* mapForWriting(int fd, std::size_t bytes)
{
    const int flags = MAP_SHARED | (bytes <= PopulatedMappingBytes ? MAP_POPULATE : 0);
    void* address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, fd, 0);
    return address == MAP_FAILED ? nullptr : address;
}

// Memory the program hands over for results; the program creates it,
// since a helper that may not write files cannot size one. Grant 0 of a
// request is the spare, when it was used; those asked for follow.
class Channel {
public:
    struct Incoming {
        Request request;
        int file = -1;         // its file's descriptor, or
        QByteArray contents;   // the file itself, when it came inline
        int spare = -1;
    };

    explicit Channel(int socket) : socket_(socket), replies_(socket) {}

    // The next request: one that came while a grant was awaited, or the
    // next packet. False when the program closed its end.
    bool nextRequest(Incoming& next)
    {
        while (early_.empty()) {
            // Nothing waits while the helper does.
            if (!replies_.flush())
                _exit(0);
            const ReceivedPacket packet = receive();
            if (packet.length == 0)
                return false;
            if (!takeRequests(packet))
                _exit(ExitProtocolError);
        }
        next = std::move(early_.front());
        early_.pop_front();
        return true;
    }

    // Asks the program for `bytes` of shared memory and maps it writable.
    // Null when refused.
    void* requestMemory(std::uint64_t id, std::size_t bytes)
    {
        if (spare_ >= 0 && bytes > 0 && bytes <= MaxGrantBytes) {
            // Used up once mapped: its pages are no longer all zeros.
            grants_[0].fd = std::exchange(spare_, -1);
            spareTaken_ = true;
            void* address = mapForWriting(grants_[0].fd, bytes);
            grants_[0].address = address;
            if (grants_[0].address)
                return grants_[0].address;
        }
        MemoryRequest request;
        request.id = id;
        request.bytes = bytes;
        if (!replyAlone(&request, sizeof request))
            _exit(0);
        // The program sends requests ahead of our answers: those that come
        // before the grant wait their turn.
        MemoryGrant grant;
        ReceivedPacket packet;
        while (true) {
            packet = receive();
            if (packet.length == 0)
                _exit(0);
            if (packet.length != ssize_t(sizeof grant)) {
                if (!takeRequests(packet))
                    _exit(ExitProtocolError);
                continue;
            }
            std::memcpy(&grant, buffer_, sizeof grant);
            break;
        }
        if (packet.malformed || grant.magic != Magic || grant.kind != Kind::Memory || grant.id != id
            || fdCount_ > 1)
            _exit(ExitProtocolError);
        packet.fd = fdCount_ == 1 ? fds_[0] : -1;
        // Counted even when refused or unmappable: the program numbers its
        // grants too.
        Grant& granted = grants_.emplace_back();
        if (packet.fd < 0)
            return nullptr;
        granted.fd = packet.fd;
        granted.address = mapForWriting(packet.fd, bytes);
        return granted.address;
    }

    // Where results of middling size go, once the program sent it.
    StagingWriter* staging() { return staging_ ? &*staging_ : nullptr; }

    // Which of this request's grants starts at `address`, -1 for none.
    int grantIndexOf(const void* address) const
    {
        for (std::size_t i = 0; i < grants_.size(); ++i) {
            if (grants_[i].address && grants_[i].address == address)
                return int(i);
        }
        return -1;
    }
    // Once every mapping of it is gone. Should one be left, the program's
    // own sealing fails and it refuses the result.
    void sealAgainstWriting(int grant)
    {
        if (grant >= 0 && std::size_t(grant) < grants_.size() && grants_[std::size_t(grant)].fd >= 0)
            fcntl(grants_[std::size_t(grant)].fd, F_ADD_SEALS, F_SEAL_WRITE);
    }
    // A spare that comes with a request replaces any held: the program
    // sends one only once it knows the last was used.
    void beginRequest(int spare)
    {
        if (spare >= 0) {
            if (spare_ >= 0)
                close(spare_);
            spare_ = spare;
        }
        grants_.assign(1, Grant{});
        spareTaken_ = false;
    }
    bool spareTaken() const { return spareTaken_; }
    void endRequest()
    {
        for (const Grant& grant : grants_) {
            if (grant.fd >= 0)
                close(grant.fd);
        }
        grants_.clear();
    }
    // A reply that may go with others: a picture's inline or a failure.
    void replySmall(const PictureReply& reply, const void* pixels = nullptr, std::size_t bytes = 0)
    {
        if (!replies_.add(reply, pixels, bytes))
            _exit(0);
    }
    // A packet of its own, after the replies that came before it.
    bool replyAlone(const void* packet, std::size_t length)
    {
        return replies_.flush() && sendPacket(socket_, packet, length, -1);
    }

private:
    struct Grant {
        int fd = -1;
        void* address = nullptr;
    };
    ReceivedPacket receive()
    {
        return receivePacketWithDescriptors(socket_, buffer_, sizeof buffer_, fds_, int(std::size(fds_)), fdCount_);
    }
    // A packet of requests, each with its file inline or as a descriptor,
    // and perhaps the spare.
    bool takeRequests(const ReceivedPacket& packet)
    {
        if (packet.malformed || packet.length <= 0)
            return false;
        // A packet that breaks a rule ends the helper, so what it added
        // before never runs.
        const std::size_t length = std::size_t(packet.length);
        const std::size_t first = early_.size();
        std::size_t offset = 0, descriptors = 0;
        while (offset < length) {
            Incoming incoming;
            if (length - offset < sizeof(Request) || early_.size() - first == MaxRequestsPerPacket)
                return false;
            std::memcpy(&incoming.request, buffer_ + offset, sizeof(Request));
            offset += sizeof(Request);
            const Request& request = incoming.request;
            if (request.magic != Magic || request.fileInline > 1)
                return false;
            if (request.fileInline) {
                if (request.kind != Kind::Picture || request.fileBytes > MaxInlineFileBytes
                    || request.fileBytes > length - offset)
                    return false;
                incoming.contents = QByteArray(buffer_ + offset, qsizetype(request.fileBytes));
                offset += request.fileBytes;
            } else {
                if (request.fileBytes != 0 || descriptors == std::size_t(fdCount_))
                    return false;
                incoming.file = fds_[descriptors++];
            }
            early_.push_back(std::move(incoming));
        }
        // Every descriptor is a request's file but for the spare and the
        // staging memory, last.
        std::size_t extra = std::size_t(fdCount_) - descriptors;
        if (const std::uint64_t staging = early_[first].request.stagingBytes; staging != 0) {
            if (staging_ || staging != StagingHeaderBytes + StagingPixelBytes || extra == 0)
                return false;
            const int fd = fds_[--fdCount_];
            --extra;
            void* memory = mmap(nullptr, staging, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            close(fd);
            if (memory == MAP_FAILED)
                return false;
            staging_.emplace(static_cast<unsigned char*>(memory));
        }
        if (extra > 1)
            return false;
        if (extra == 1)
            early_[first].spare = fds_[descriptors];
        return true;
    }

    int socket_;
    ReplyBatch replies_;
    // Requests received and not yet answered, in order.
    std::deque<Incoming> early_;
    alignas(Request) char buffer_[MaxRequestPacketBytes];
    int fds_[MaxRequestsPerPacket + 2];
    int fdCount_ = 0;
    int spare_ = -1;
    bool spareTaken_ = false;
    std::vector<Grant> grants_;
    std::optional<StagingWriter> staging_;
};

struct Unmap {
    void* address;
    std::size_t bytes;
};

void unmapPixels(void* info)
{
    auto* mapping = static_cast<Unmap*>(info);
    munmap(mapping->address, mapping->bytes);
    delete mapping;
}

// Fresh heap memory starts as zeros (M_PERTURB, set at start): what a
// reader leaves unwritten is the same on every run, never what the memory
// held. Qt's GIF reader clears its own picture and writes every pixel it
// hands over, yet allocates and frees tens of kilobytes of buffers and
// tables for each file, which zeroing and filling at every allocation and
// free made a quarter of a small GIF's decode: for a GIF the heap is left
// as it is.
constexpr int FreshMemoryFill = 0xff;  // zeros after malloc's inversion

class HeapZeroing {
public:
    static void start() { mallopt(M_PERTURB, FreshMemoryFill); }
    static bool on() { return on_; }
    // Off for the decode of `file` when its reader needs none.
    explicit HeapZeroing(const QByteArray& file) : off_(file.startsWith("GIF87a") || file.startsWith("GIF89a"))
    {
        if (off_) {
            mallopt(M_PERTURB, 0);
            on_ = false;
        }
    }
    ~HeapZeroing()
    {
        if (off_) {
            start();
            on_ = true;
        }
    }
    HeapZeroing(const HeapZeroing&) = delete;
    HeapZeroing& operator=(const HeapZeroing&) = delete;

private:
    const bool off_;
    static inline bool on_ = true;
};

void answerPicture(Channel& channel, Channel::Incoming& incoming)
{
    const Request& request = incoming.request;
    PictureReply reply;
    reply.id = request.id;
    static QByteArray bytes;
    ReadOutcome read = ReadOutcome::Read;
    if (incoming.file >= 0) {
        read = readBounded(incoming.file, DecodeLimits::MaxPictureFileBytes, bytes);
        close(incoming.file);
    } else {
        bytes = std::move(incoming.contents);
    }
    if (read != ReadOutcome::Read) {
        releaseLarge(bytes);
        reply.failure = std::uint32_t(read == ReadOutcome::TooLarge ? DecodeFailure::TooLarge : DecodeFailure::Unreadable);
        channel.endRequest();
        channel.replySmall(reply);
        return;
    }

    PictureDecodeParams params;
    params.twipsPerPixelX = request.twipsPerPixelX;
    params.twipsPerPixelY = request.twipsPerPixelY;
    params.devicePixelRatio = request.devicePixelRatio;
    // Results taken in the staging memory: a reader may take a second
    // picture to convert the first into.
    struct StagedRoom {
        const unsigned char* room;
        std::uint64_t offset;
    };
    std::vector<StagedRoom> stagedRooms;
    StagingWriter* const staging = channel.staging();
    const std::uint64_t stagingBefore = staging ? staging->end() : 0;
    const PixelAllocator allocate = [&](QSize size, QImage::Format format) -> QImage {
        const std::size_t rowBytes = std::size_t(size.width()) * 4;
        const std::size_t total = rowBytes * std::size_t(size.height());
        if (total <= MaxInlinePixelBytes) {
            // Goes back inline: memory of our own, all zeros like a fresh
            // grant, so that what a reader leaves unwritten is defined.
            QImage own(size, format);
            if (!HeapZeroing::on())
                own.fill(0);
            return own;
        }
        if (staging) {
            std::uint64_t offset = 0;
            if (unsigned char* room = staging->take(total, offset)) {
                stagedRooms.push_back({room, offset});
                return QImage(room, size.width(), size.height(), qsizetype(rowBytes), format);
            }
        }
        void* address = channel.requestMemory(request.id, total);
        if (!address)
            return QImage();
        // Unmapped when the last copy of the image goes, before the reply.
        return QImage(static_cast<uchar*>(address), size.width(), size.height(), qsizetype(rowBytes), format,
                      unmapPixels, new Unmap{address, total});
    };
    PictureDecodeResult result;
    {
        const HeapZeroing zeroing(bytes);
        result = decodePictureBytes(bytes, params, allocate);
    }
    releaseLarge(bytes);
    reply.failure = std::uint32_t(result.failure);
    reply.widthTwips = result.widthTwips;
    reply.heightTwips = result.heightTwips;
    reply.pixelWidth = result.pixelSize.width();
    reply.pixelHeight = result.pixelSize.height();
    reply.rendered = result.rendered ? 1 : 0;
    reply.pixelRatio = result.pixelRatio;
    const uchar* inlinePixels = nullptr;
    if (result.failure == DecodeFailure::None) {
        reply.width = result.image.width();
        reply.height = result.image.height();
        reply.stride = int(result.image.bytesPerLine());
        reply.format = std::uint32_t(result.image.format());
        reply.grant = channel.grantIndexOf(result.image.constBits());
        const std::size_t total = std::size_t(result.image.sizeInBytes());
        for (const StagedRoom& staged : stagedRooms) {
            if (staged.room == result.image.constBits()) {
                reply.grant = StagedGrant;
                reply.stagedOffset = staged.offset;
                reply.stagedEnd = staging->end();
            }
        }
        const bool elsewhere = reply.grant < 0 && reply.grant != StagedGrant;
        if (elsewhere && total <= MaxInlinePixelBytes) {
            inlinePixels = result.image.constBits();
            reply.inlineBytes = std::uint32_t(total);
        } else if (elsewhere) {
            reply.failure = std::uint32_t(DecodeFailure::OutOfMemory);
        }
    }
    reply.spareTaken = channel.spareTaken() ? 1 : 0;
    // Room the result didn't keep is free again.
    if (staging && (reply.grant != StagedGrant || reply.failure != std::uint32_t(DecodeFailure::None)))
        staging->rewind(stagingBefore);
    if (inlinePixels) {
        channel.replySmall(reply, inlinePixels, reply.inlineBytes);
        result.image = QImage();
        channel.endRequest();
        return;
    }
    // Every mapping must be gone before the sealing and the reply: the
    // kernel refuses to seal memory against writing while one is left.
    result.image = QImage();
    if (reply.failure != std::uint32_t(DecodeFailure::None)) {
        channel.endRequest();
        channel.replySmall(reply);
        return;
    }
    if (reply.grant != StagedGrant)
        channel.sealAgainstWriting(reply.grant);
    channel.endRequest();
    channel.replyAlone(&reply, sizeof reply);
}

void answerPositions(Channel& channel, const Request& request, int fileFd)
{
    PositionsReply reply;
    reply.id = request.id;
    QByteArray bytes;
    const ReadOutcome read = readBounded(fileFd, DecodeLimits::MaxPositionFileBytes, bytes);
    close(fileFd);
    ReadPosResult result;
    if (read == ReadOutcome::TooLarge) {
        result.status.problem = PosFileProblem::ReadFailed;
        result.status.detail = "the file is larger than 256 MiB";
    } else if (read == ReadOutcome::Failed) {
        result.status.problem = PosFileProblem::ReadFailed;
        result.status.detail = std::strerror(errno);
    } else {
        result = ReadPosText(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                             std::size_t(request.maxRecords));
    }
    bytes.clear();
    const std::string blob = encodePositionsBlob(result);
    reply.problem = std::uint32_t(result.status.problem);
    reply.line = result.status.line;
    reply.recordIndex = result.status.recordIndex;
    reply.recordCount = result.records.size();
    reply.blobBytes = blob.size();
    void* address = channel.requestMemory(request.id, blob.size());
    if (!address)
        _exit(ExitOutOfMemory);
    std::memcpy(address, blob.data(), blob.size());
    reply.grant = channel.grantIndexOf(address);
    munmap(address, blob.size());
    channel.sealAgainstWriting(reply.grant);
    reply.spareTaken = channel.spareTaken() ? 1 : 0;
    channel.endRequest();
    channel.replyAlone(&reply, sizeof reply);
}

}  // namespace

int main(int argc, char** argv)
{
    // Gone with the program, whatever way the program goes.
    const pid_t program = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != program)
        return 0;
    // Asked to give way to the program's threads: a batch thread never
    // preempts one that wakes, so the program's threads run as soon as
    // they have work, yet the helpers keep their share of the machine
    // against other programs, and their time-outs hold as before.
    // First, so that every thread of the helper starts so.
    for (int i = 1; i < argc; ++i) {
        const sched_param normal{};
        if (std::strcmp(argv[i], "--yield") == 0)
            sched_setscheduler(0, SCHED_BATCH, &normal);
    }
    std::set_new_handler(outOfMemory);
    std::set_terminate(onTerminate);
    // Every fresh allocation starts as zeros: a reader that leaves part of
    // a damaged picture unwritten shows black or transparent there, the
    // same on every run, never what the memory held before.
    HeapZeroing::start();
    // A heap that keeps its top between requests: without this, every
    // picture grows it and gives it back, two costly changes of the
    // address space each time. Large buffers still come from and go back
    // to the system at once.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
    mallopt(M_TOP_PAD, 1 << 20);
    // Qt converts and scales large pictures on worker threads, which live
    // on between requests. Each thread that allocates would get a heap of
    // its own, 64 MiB of address space reserved for good: a dozen threads
    // woken by earlier pictures would take most of the limit below, and
    // whether a picture fits would depend on what came before it. The
    // workers allocate little; they share the one heap.
    mallopt(M_ARENA_MAX, 1);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    QGuiApplication application(argc, argv);
    // Their stacks too stay as long as they do: 8 MiB of address space
    // each by default, where Qt's conversion loops need a few kilobytes.
    QThreadPool::globalInstance()->setStackSize(512 << 10);
    // Loaded now, while the files they come from can still be opened.
    setReaderAllocationLimit();
    QImageReader::supportedImageFormats();
    RasterReading::preload();
    QFontDatabase::families();

    rlim_t addressSpace = RLIM_INFINITY;
    {
        FILE* status = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (status && std::fscanf(status, "%lu", &pages) == 1)
            addressSpace = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + AddressSpaceForDecoding;
        if (status)
            std::fclose(status);
    }
    for (int i = 1; i < argc; ++i) {
        // For tests: a smaller limit on top of what start-up took.
        if (std::strncmp(argv[i], "--memory-mb=", 12) == 0 && addressSpace != RLIM_INFINITY)
            addressSpace = addressSpace - AddressSpaceForDecoding + (rlim_t(std::atol(argv[i] + 12)) << 20);
    }

    SandboxOptions sandbox;
    sandbox.readablePaths = renderingReadPaths({QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()});
    sandbox.keptDescriptors = {HelperSocket};
    sandbox.addressSpaceBytes = addressSpace;
    const SandboxReport entered = enterSandbox(sandbox);
    if (!entered.ok) {
        std::fprintf(stderr, "imagepos-decoder: no sandbox (%s)\n", entered.error.c_str());
        return ExitSandboxFailed;
    }

    Channel channel(HelperSocket);
    while (true) {
        Channel::Incoming next;
        if (!channel.nextRequest(next))
            return 0;  // the program closed its end: done
        allowCpuForOneRequest();
        channel.beginRequest(next.spare);
        if (next.request.kind == Kind::Picture)
            answerPicture(channel, next);
        else if (next.request.kind == Kind::Positions)
            answerPositions(channel, next.request, next.file);
        else
            return ExitProtocolError;
    }
}
