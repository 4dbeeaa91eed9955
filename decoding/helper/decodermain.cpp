// imagepos-decoder: decodes pictures and reads position files for the
// program, in a sandboxed process of its own, so that a hostile file can
// crash or hang only this helper and reach nothing else. It talks over its
// descriptor 3 (decoderprotocol.h) until the program closes the other end.

#include "decoderprotocol.h"
#include "decodefailure.h"
#include "decodelimits.h"
#include "fdpassing.h"
#include "picturedecoder.h"
#include "positionsblob.h"
#include "posfile.h"
#include "sandbox.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QLibraryInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <malloc.h>
#include <new>
#include <utility>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

void allowCpuForOneRequest()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    rlimit limit{};
    getrlimit(RLIMIT_CPU, &limit);
    const rlim_t wanted = rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1 + CpuSecondsPerRequest;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_CPU, &limit);
}

// At most `bound` bytes and one more, so that a file over the bound is
// seen, whatever size it claims.
enum class ReadOutcome { Read, TooLarge, Failed };
ReadOutcome readBounded(int fd, std::int64_t bound, QByteArray& bytes)
{
    bytes.clear();
    // The size the file claims is only where to start: one byte more, so
    // that the end is seen in one read when the claim is true.
    struct stat st {};
    const qsizetype claimed = fstat(fd, &st) == 0 && st.st_size > 0 ? qsizetype(std::min<std::int64_t>(st.st_size, bound)) : 0;
    bytes.resize(std::max<qsizetype>(claimed + 1, 4096));
    qsizetype used = 0;
    while (true) {
        if (used == bytes.size()) {
            if (used > bound)
                return ReadOutcome::TooLarge;
            bytes.resize(std::min<qsizetype>(used * 2, bound + 1));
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

// Memory the program hands over for one request's result; the program
// creates it, since a helper that may not write files cannot size one.
class Channel {
public:
    explicit Channel(int socket) : socket_(socket) {}

    // Asks the program for `bytes` of shared memory and maps it writable.
    // Null when refused.
    void* requestMemory(std::uint64_t id, std::size_t bytes)
    {
        if (firstGrant_ >= 0) {
            // The memory that came with the request, while unused.
            const int fd = std::exchange(firstGrant_, -1);
            void* address = bytes <= MaxGrantBytes ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                                    : MAP_FAILED;
            close(fd);
            addresses_.push_back(address == MAP_FAILED ? nullptr : address);
            if (address != MAP_FAILED)
                return address;
        }
        MemoryRequest request;
        request.id = id;
        request.bytes = bytes;
        if (!sendPacket(socket_, &request, sizeof request, -1))
            _exit(0);
        MemoryGrant grant;
        const ReceivedPacket packet = receivePacket(socket_, &grant, sizeof grant);
        if (packet.length == 0)
            _exit(0);
        if (packet.malformed || packet.length != ssize_t(sizeof grant) || grant.magic != Magic || grant.id != id) {
            if (packet.fd >= 0)
                close(packet.fd);
            _exit(ExitProtocolError);
        }
        if (packet.fd < 0)
            return nullptr;
        void* address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, packet.fd, 0);
        close(packet.fd);
        // Counted even when it failed: the program numbers its grants too.
        addresses_.push_back(address == MAP_FAILED ? nullptr : address);
        return address == MAP_FAILED ? nullptr : address;
    }

    // Which of this request's grants starts at `address`, -1 for none.
    int grantIndexOf(const void* address) const
    {
        for (std::size_t i = 0; i < addresses_.size(); ++i) {
            if (addresses_[i] && addresses_[i] == address)
                return int(i);
        }
        return -1;
    }
    void beginRequest(int firstGrant) { firstGrant_ = firstGrant; }
    void endRequest()
    {
        addresses_.clear();
        if (firstGrant_ >= 0)
            close(std::exchange(firstGrant_, -1));
    }
    int socket() const { return socket_; }

private:
    int socket_;
    int firstGrant_ = -1;
    std::vector<void*> addresses_;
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

void answerPicture(Channel& channel, const Request& request, int fileFd)
{
    PictureReply reply;
    reply.id = request.id;
    QByteArray bytes;
    const ReadOutcome read = readBounded(fileFd, DecodeLimits::MaxPictureFileBytes, bytes);
    close(fileFd);
    if (read != ReadOutcome::Read) {
        reply.failure = std::uint32_t(read == ReadOutcome::TooLarge ? DecodeFailure::TooLarge : DecodeFailure::Unreadable);
        channel.endRequest();
        sendPacket(channel.socket(), &reply, sizeof reply, -1);
        return;
    }

    PictureDecodeParams params;
    params.twipsPerPixelX = request.twipsPerPixelX;
    params.twipsPerPixelY = request.twipsPerPixelY;
    params.devicePixelRatio = request.devicePixelRatio;
    const PixelAllocator allocate = [&](QSize size, QImage::Format format) -> QImage {
        const std::size_t rowBytes = std::size_t(size.width()) * 4;
        const std::size_t total = rowBytes * std::size_t(size.height());
        void* address = channel.requestMemory(request.id, total);
        if (!address)
            return QImage();
        // Unmapped when the last copy of the image goes, before the reply.
        return QImage(static_cast<uchar*>(address), size.width(), size.height(), qsizetype(rowBytes), format,
                      unmapPixels, new Unmap{address, total});
    };
    PictureDecodeResult result = decodePictureBytes(bytes, params, allocate);
    bytes.clear();
    reply.failure = std::uint32_t(result.failure);
    reply.widthTwips = result.widthTwips;
    reply.heightTwips = result.heightTwips;
    reply.pixelWidth = result.pixelSize.width();
    reply.pixelHeight = result.pixelSize.height();
    reply.rendered = result.rendered ? 1 : 0;
    if (result.failure == DecodeFailure::None) {
        reply.width = result.image.width();
        reply.height = result.image.height();
        reply.stride = int(result.image.bytesPerLine());
        reply.format = std::uint32_t(result.image.format());
        reply.grant = channel.grantIndexOf(result.image.constBits());
        if (reply.grant < 0)
            reply.failure = std::uint32_t(DecodeFailure::OutOfMemory);
    }
    // Every mapping must be gone before the reply: the program seals the
    // memory against writing, which the kernel refuses while one is left.
    result.image = QImage();
    channel.endRequest();
    sendPacket(channel.socket(), &reply, sizeof reply, -1);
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
    munmap(address, blob.size());
    reply.grant = 0;
    channel.endRequest();
    sendPacket(channel.socket(), &reply, sizeof reply, -1);
}

}  // namespace

int main(int argc, char** argv)
{
    // Gone with the program, whatever way the program goes.
    const pid_t program = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != program)
        return 0;
    std::set_new_handler(outOfMemory);
    std::set_terminate(onTerminate);
    // Every fresh allocation starts as zeros: a reader that leaves part of
    // a damaged picture unwritten shows black or transparent there, the
    // same on every run, never what the memory held before.
    mallopt(M_PERTURB, 0xff);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    QGuiApplication application(argc, argv);
    // Loaded now, while the files they come from can still be opened.
    setReaderAllocationLimit();
    QImageReader::supportedImageFormats();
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
        Request request;
        const ReceivedPacket packet = receivePacket(HelperSocket, &request, sizeof request, 2);
        if (packet.length == 0)
            return 0;  // the program closed its end: done
        if (packet.length != ssize_t(sizeof request) || packet.malformed || request.magic != Magic || packet.fd < 0
            || packet.secondFd < 0)
            return ExitProtocolError;
        allowCpuForOneRequest();
        channel.beginRequest(packet.secondFd);
        if (request.kind == Kind::Picture)
            answerPicture(channel, request, packet.fd);
        else if (request.kind == Kind::Positions)
            answerPositions(channel, request, packet.fd);
        else
            return ExitProtocolError;
    }
}
