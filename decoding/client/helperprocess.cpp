#include "helperprocess.h"

#include "decoderprotocol.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QDebug>
#include <QFileInfo>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

int pidfdOpen(pid_t pid)
{
    return int(syscall(SYS_pidfd_open, pid, 0));
}

// dup2 onto itself would keep close-on-exec, and an earlier step of the
// spawn would overwrite 0 to 3: a descriptor the child gets moves above.
int offStandardSlots(int fd)
{
    if (fd < 0 || fd > DecoderProtocol::HelperSocket)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return moved;
}

// Enough for any diagnostic; a longer line is cut, not split, so that a
// helper can't make lines that look like someone else's.
constexpr qsizetype MaxLineBytes = 1000;
// Per event on the window's thread: a chatty helper waits for the next.
constexpr std::size_t BytesPerEvent = 16 * 1024;
// What a helper that has ended can have left in its pipe, and more.
constexpr std::size_t BytesAtEnd = 256 * 1024;

std::atomic<int> helpersStarted{0};

}  // namespace

struct HelperProcess::OutputLog {
    int fd;
    QString name;          // "imagepos-decoder 3"
    QByteArray ownPrefix;  // "imagepos-decoder: ", as the helper starts its lines
    QByteArray line;
    bool cutting = false;  // the rest of a line already logged in part
    std::unique_ptr<QSocketNotifier> notifier;

    OutputLog(int readEnd, const QString& program, int number)
        : fd(readEnd), name(QStringLiteral("%1 %2").arg(program).arg(number)), ownPrefix(program.toUtf8() + ": ")
    {
        // Without an event loop on this thread, the pipe is read at the end.
        if (!QAbstractEventDispatcher::instance())
            return;
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] {
            if (!read(BytesPerEvent))
                notifier->setEnabled(false);
        });
    }

    ~OutputLog()
    {
        notifier.reset();
        read(BytesAtEnd);
        if (!line.isEmpty())
            log(false);
        close(fd);
    }

    // At most `limit` bytes of what is there now; false at the end of it.
    bool read(std::size_t limit)
    {
        char buffer[4096];
        while (limit > 0) {
            const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, limit));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return errno == EAGAIN;
            if (got == 0)
                return false;
            take(buffer, std::size_t(got));
            limit -= std::size_t(got);
        }
        return true;
    }

    void take(const char* data, std::size_t size)
    {
        for (const char* end = data + size; data < end; ++data) {
            if (*data == '\n') {
                if (!cutting)
                    log(false);
                cutting = false;
                line.clear();
            } else if (!cutting) {
                line.append(*data);
                if (line.size() == MaxLineBytes) {
                    log(true);
                    cutting = true;
                    line.clear();
                }
            }
        }
    }

    // The text is the helper's, hostile maybe: no control character of it
    // reaches the terminal the log goes to.
    void log(bool cut)
    {
        QByteArrayView bytes(line);
        if (bytes.startsWith(ownPrefix))
            bytes = bytes.sliced(ownPrefix.size());
        QString text = QString::fromUtf8(bytes);
        for (QChar& c : text) {
            const char16_t u = c.unicode();
            if ((u < 0x20 && u != '\t') || (u >= 0x7f && u < 0xa0))
                c = u'?';
        }
        if (cut)
            text += QStringLiteral("…");
        qWarning().noquote() << name + QStringLiteral(": ") + text;
    }
};

HelperProcess::HelperProcess() = default;

HelperProcess::~HelperProcess()
{
    kill();
    reap(true);
    // Gone now: what it wrote last is all in the pipe.
    output_.reset();
    if (socket_ >= 0)
        close(socket_);
    if (pidfd_ >= 0)
        close(pidfd_);
}

bool HelperProcess::start(const QString& executable, const QStringList& arguments)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    const int childEnd = offStandardSlots(ends[1]);
    int output[2] = {-1, -1};
    if (childEnd < 0 || pipe2(output, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(ends[0]);
        close(childEnd);
        return false;
    }
    // The helper's end does not block either: past what the pipe holds,
    // its diagnostics are lost, never its work held up by them.
    const int childOutput = offStandardSlots(output[1]);
    if (childOutput < 0) {
        close(ends[0]);
        close(childEnd);
        close(output[0]);
        return false;
    }

    const std::string program = executable.toStdString();
    std::vector<std::string> words{program};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Whatever the helper or a library prints comes to the program's log.
    posix_spawn_file_actions_adddup2(&actions, childOutput, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childOutput, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childEnd, DecoderProtocol::HelperSocket);
    posix_spawn_file_actions_addclosefrom_np(&actions, DecoderProtocol::HelperSocket + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Signals the program blocks or ignores are the helper's own business.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(childEnd);
    close(childOutput);
    if (spawned != 0) {
        close(ends[0]);
        close(output[0]);
        pid_ = 0;
        return false;
    }
    number_ = ++helpersStarted;
    output_ = std::make_unique<OutputLog>(output[0], QFileInfo(executable).fileName(), number_);
    socket_ = ends[0];
    fcntl(socket_, F_SETFL, fcntl(socket_, F_GETFL) | O_NONBLOCK);
    pidfd_ = pidfdOpen(pid_);
    if (pidfd_ < 0) {
        kill();
        reap(true);
        return false;
    }
    fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
    return true;
}

void HelperProcess::kill()
{
    if (pid_ > 0 && !reaped_)
        ::kill(pid_, SIGKILL);
}

int HelperProcess::reap(bool block)
{
    if (pid_ <= 0 || reaped_)
        return status_;
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0)
        return StillRunning;
    reaped_ = true;
    if (got < 0)
        status_ = signalled(SIGKILL);
    else if (WIFEXITED(status))
        status_ = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        status_ = signalled(WTERMSIG(status));
    return status_;
}
