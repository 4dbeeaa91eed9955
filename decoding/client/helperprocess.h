#pragma once
// One helper process as the pool sees it: started with its end of a
// socket pair as descriptor 3 and nothing else open but /dev/null and a
// pipe for its standard output and error, watched through a pidfd, killed
// at once. What it writes to the pipe goes to the program's log line by
// line, named after the helper and its number ("imagepos-decoder 3: ...");
// it is read on the thread that started it, a bounded amount per event,
// and what is left when the helper ends is read then.

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <memory>

class HelperProcess {
public:
    HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;
    ~HelperProcess();

    bool start(const QString& executable, const QStringList& arguments);
    int socket() const { return socket_; }  // non-blocking
    int pidfd() const { return pidfd_; }    // readable once it has exited
    pid_t pid() const { return pid_; }
    // 1, 2, 3... in the order helpers were started by this program.
    int number() const { return number_; }
    void kill();

    // The exit code, signalled(n) for a signal, StillRunning when it has
    // not ended and block is false.
    static constexpr int StillRunning = -1;
    static constexpr int signalled(int signal) { return 1000 + signal; }
    int reap(bool block);

private:
    struct OutputLog;
    std::unique_ptr<OutputLog> output_;
    int number_ = 0;
    pid_t pid_ = 0;
    int socket_ = -1;
    int pidfd_ = -1;
    bool reaped_ = false;
    int status_ = StillRunning;
};
