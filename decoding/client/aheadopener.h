#pragma once
// Opens the files of queued requests on threads of its own, a little ahead
// of the pool's need, so that the owner's thread spends its time on the
// helpers' answers rather than on path lookups and checks. Files are
// opened in the order submitted, never more than a bounded number ahead
// (each one open holds a descriptor), and not at all once nobody wants
// them. With no threads, each file is opened when it is taken, on the
// taker's thread.

#include "fileopening.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

class AheadOpener {
public:
    struct Shared;
    struct Slot;
    using Handle = std::shared_ptr<Slot>;

    explicit AheadOpener(int threads = 2, int maxAhead = 128);
    // Waits for the threads, each at most one open away from done.
    ~AheadOpener();
    AheadOpener(const AheadOpener&) = delete;
    AheadOpener& operator=(const AheadOpener&) = delete;

    // readUpTo as openForDecoding takes it: a file no larger comes read.
    Handle submit(std::string path, std::size_t readUpTo = 0);
    // The file, opened now on this thread if no thread of ours got to it
    // yet; again if it was taken before (a request sent a second time).
    OpenedFile take(const Handle& handle);

private:
    void work();
    std::shared_ptr<Shared> shared_;
    int threadCount_;
    std::vector<std::thread> threads_;
};
