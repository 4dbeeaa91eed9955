#pragma once
// One helper process as the pool sees it: started with its end of a
// socket pair as descriptor 3 and nothing else open but /dev/null and the
// program's standard error, watched through a pidfd, killed at once.

#include <QString>
#include <QStringList>

#include <sys/types.h>

class HelperProcess {
public:
    HelperProcess() = default;
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;
    ~HelperProcess();

    bool start(const QString& executable, const QStringList& arguments);
    int socket() const { return socket_; }  // non-blocking
    int pidfd() const { return pidfd_; }    // readable once it has exited
    pid_t pid() const { return pid_; }
    void kill();

    // The exit code, signalled(n) for a signal, StillRunning when it has
    // not ended and block is false.
    static constexpr int StillRunning = -1;
    static constexpr int signalled(int signal) { return 1000 + signal; }
    int reap(bool block);

private:
    pid_t pid_ = 0;
    int socket_ = -1;
    int pidfd_ = -1;
    bool reaped_ = false;
    int status_ = StillRunning;
};
