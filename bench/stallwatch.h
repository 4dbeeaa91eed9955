#pragma once
// Where the window's thread is when its event loop stalls: a watch thread
// that, while the loop has not ticked for longer than a threshold, sends the
// window's thread a signal every 10 ms, and the handler writes that
// thread's stack to standard error. For profiling only (the bench turns it
// on with BOARD_BENCH_STALL_STACKS=MS); the names come from the program's
// exported symbols, c++filt makes them readable.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <execinfo.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

class StallWatch {
public:
    explicit StallWatch(int thresholdMs) : thresholdMs_(thresholdMs), watched_(pthread_self())
    {
        // backtrace() loads its unwinder on first use: not in the handler.
        void* warm[4];
        backtrace(warm, 4);
        struct sigaction action {};
        action.sa_handler = &StallWatch::writeStack;
        action.sa_flags = SA_RESTART;
        sigaction(SIGUSR2, &action, nullptr);
        tick();
        watcher_ = std::thread([this] { watch(); });
    }
    ~StallWatch()
    {
        stop_ = true;
        watcher_.join();
        signal(SIGUSR2, SIG_DFL);
    }
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    // From the watched thread's event loop.
    void tick() { lastTick_ = now(); }

private:
    static long long now()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static void writeStack(int)
    {
        void* frames[48];
        const int count = backtrace(frames, 48);
        static const char mark[] = "--- stalled at\n";
        if (write(STDERR_FILENO, mark, sizeof mark - 1) < 0)
            return;
        backtrace_symbols_fd(frames, count, STDERR_FILENO);
    }
    void watch()
    {
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const long long stalled = now() - lastTick_;
            if (stalled > thresholdMs_)
                pthread_kill(watched_, SIGUSR2);
        }
    }

    const int thresholdMs_;
    const pthread_t watched_;
    std::atomic<long long> lastTick_{0};
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};
