// imagepos-metafile-worker: renders metafiles for the program in a process
// of its own, so that a library crashing on a hostile file takes down only
// this helper. It reads requests on stdin and writes replies on stdout
// (workerprotocol.h) until stdin closes.

#include "metafilemessages.h"
#include "metafilerender.h"
#include "workerprotocol.h"

#include <QGuiApplication>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <csignal>
#include <unistd.h>

namespace {

// Far more than any picture needs, far less than the machine has.
constexpr rlim_t AddressSpaceLimit = rlim_t(1) << 30;
// CPU seconds one picture may use on top of those already used: a backstop
// for when the program is gone and nobody times the helper out.
constexpr rlim_t CpuSecondsPerPicture = 60;

bool readExactly(int fd, char* into, std::size_t length)
{
    while (length > 0) {
        const ssize_t got = ::read(fd, into, length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        length -= std::size_t(got);
    }
    return true;
}

bool writeAll(int fd, const char* from, std::size_t length)
{
    while (length > 0) {
        const ssize_t put = ::write(fd, from, length);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        from += put;
        length -= std::size_t(put);
    }
    return true;
}

// The rows go out straight from the image: a large picture is not copied.
bool writeReply(int fd, MetafileRenderResult result)
{
    if (result.ok() && result.image.isNull())
        result.error = MetafileMessage::cannotDraw();
    if (result.ok() && result.image.format() != QImage::Format_ARGB32_Premultiplied)
        result.image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const QImage& image = result.image;
    const QByteArray head = WorkerProtocol::encodeReplyHead(image, result.error);
    if (!writeAll(fd, head.constData(), std::size_t(head.size())))
        return false;
    if (!result.error.isEmpty())
        return true;
    for (int y = 0; y < image.height(); ++y) {
        if (!writeAll(fd, reinterpret_cast<const char*>(image.constScanLine(y)), std::size_t(image.width()) * 4))
            return false;
    }
    return true;
}

void setLimit(int resource, rlim_t soft)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0)
        return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? soft : std::min(soft, limit.rlim_max);
    setrlimit(resource, &limit);
}

void allowCpuForOnePicture()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const rlim_t used = rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
    setLimit(RLIMIT_CPU, used + CpuSecondsPerPicture);
}

// Qt and QtSvg complain about every broken file; the program only needs
// the reply. IMAGEPOS_METAFILE_WORKER_VERBOSE set in the environment lets
// the complaints through, for finding out why a picture fails.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg || qEnvironmentVariableIsSet("IMAGEPOS_METAFILE_WORKER_VERBOSE"))
        std::fprintf(stderr, "imagepos-metafile-worker: %s\n", qPrintable(message));
}

}  // namespace

int main(int argc, char** argv)
{
    setLimit(RLIMIT_CORE, 0);
    // Gone with the program, whatever way the program goes; and gone at
    // once if it went before that could be arranged.
    const pid_t program = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != program)
        return 0;

    // Replies get stdout to themselves: anything a library prints goes to
    // stderr instead.
    const int replies = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);

    // No display: the offscreen platform still has fonts from fontconfig.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    QGuiApplication application(argc, argv);
    // Set once fonts and plugins are loaded, which take their own share.
    setLimit(RLIMIT_AS, AddressSpaceLimit);

    while (true) {
        char countBytes[4];
        if (!readExactly(STDIN_FILENO, countBytes, 4))
            return 0;  // the program closed our input: done
        const quint32 count = qFromLittleEndian<quint32>(countBytes);
        if (count > WorkerProtocol::MaxRequestBytes)
            return 2;
        QByteArray body(qsizetype(count), Qt::Uninitialized);
        if (!readExactly(STDIN_FILENO, body.data(), count))
            return 0;

        allowCpuForOnePicture();
        MetafileRenderResult result{QImage(), MetafileMessage::tooLarge()};
        if (const auto request = WorkerProtocol::decodeRequestBody(body)) {
            body.clear();
            result = renderMetafile(request->metafile, request->pixels);
        }
        if (!writeReply(replies, std::move(result)))
            return 0;
    }
}
