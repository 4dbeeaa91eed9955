#include "helperprocess.h"

#include "decoderprotocol.h"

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

}  // namespace

HelperProcess::~HelperProcess()
{
    kill();
    reap(true);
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
    // dup2 onto itself would keep close-on-exec: keep the child's end off 3.
    int childEnd = ends[1];
    if (childEnd == DecoderProtocol::HelperSocket) {
        childEnd = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
        close(ends[1]);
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
    // Whatever a library prints goes to the program's standard error.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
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
    if (spawned != 0) {
        close(ends[0]);
        pid_ = 0;
        return false;
    }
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
