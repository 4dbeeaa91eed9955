#include "decodingservice.h"

#include "aheadopener.h"
#include "descriptortable.h"
#include "decoderprotocol.h"
#include "decodelimits.h"
#include "fdpassing.h"
#include "fileopening.h"
#include "helperprocess.h"
#include "pixelslabs.h"
#include "positionsblob.h"
#include "requestsahead.h"
#include "sharedmemory.h"
#include "stagingring.h"
#include "tickettable.h"

#include <QPointer>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <sched.h>
#include <functional>
#include <iterator>
#include <mutex>
#include <unordered_set>
#include <optional>
#include <variant>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace DecoderProtocol;

// Enough to fill the machine, few enough that their start-up and fonts
// don't weigh on it.
constexpr int MaxHelpers = 16;
// Helpers served by one pool thread at most: past that, the thread that
// sends their requests, reads their replies and copies their staged
// results out is what the helpers wait for, so there are more; with more
// threads still, the threads weigh on a board of tiny pictures. On 15
// cores, five to a thread opened 2000 JPEGs in 103-113 ms (eight:
// 113-131) and 32767 GIFs in 213-224 (four: 241-251).
constexpr int MaxHelpersPerPoolThread = 5;
// Helpers whose staged results one thread keeps in memory put in place
// ahead: with one for every three, 2000 JPEGs on 15 cores opened in
// 138-165 ms, with one for every four in 170-195, every seven 206-223.
constexpr int HelpersPerSlabMapper = 3;
// Grants asked for in one request, besides the spare: a result takes one;
// a reader that can't fill the first takes a second. More are refused.
constexpr std::size_t MaxGrantsPerRequest = 3;
// A helper this long on one picture gets no more requests ahead of it.
constexpr std::chrono::milliseconds SlowAfter{100};
// Requests waiting per helper from which they go out in batches and ahead.
constexpr std::size_t LongQueuePerHelper = 4;
static_assert(MaxGrantBytes >= std::uint64_t(DecodeLimits::MaxPixelBytes));
// Answers handed out per event of the owner's thread: enough that a batch
// is worth its event, few enough that handling them stays short, however
// small or large the pictures (the window touches every pixel once).
constexpr std::size_t MaxAnswersPerEvent = 512;
// Requests held for one pool thread that go to it before the hold ends.
constexpr std::size_t HandOverHeldAt = 256;
constexpr qsizetype MaxPixelBytesPerEvent = 8 << 20;

struct Job {
    DecodingService::Ticket ticket = 0;
    Kind kind = Kind::Picture;
    PictureRequest picture;
    QString path;
    std::size_t maxRecords = 0;
    AheadOpener::Handle file;  // being opened ahead of its turn
    // Refused once as out of memory by a helper with a history: goes to a
    // fresh helper only, and its next refusal is the answer.
    bool onFreshHelper = false;
};

// A notifier may be the one whose signal is running: it goes once that is
// over.
void dispose(std::unique_ptr<QSocketNotifier>& notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier.release()->deleteLater();
}

struct Grant {
    int fd = -1;
    std::size_t bytes = 0;
};

void unmapShared(void* info)
{
    auto* mapping = static_cast<std::pair<void*, std::size_t>*>(info);
    munmap(mapping->first, mapping->second);
    delete mapping;
}

// Memory of a fixed size, for the helper to fill: sealed against
// shrinking and growing from the start, so that it can't pull pages from
// under a mapping of ours.
int createGrant(std::size_t bytes)
{
    const int fd = createSharedMemory("imagepos-picture", bytes);
    if (fd >= 0 && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The helper is done with the memory: seal it against writing (refused
// while the helper still maps it), then map it read-only here.
const uchar* mapFinished(const Grant& grant, std::size_t bytes)
{
    if (grant.bytes < bytes || fcntl(grant.fd, F_ADD_SEALS, F_SEAL_WRITE) != 0
        || !isSealedSharedMemory(grant.fd, bytes))
        return nullptr;
    void* address = mmap(nullptr, bytes == 0 ? 1 : bytes, PROT_READ, MAP_SHARED, grant.fd, 0);
    return address == MAP_FAILED ? nullptr : static_cast<const uchar*>(address);
}

// A helper's staging memory as this process maps it: writable, for the
// count of what was copied out.
class StagingMemory {
public:
    static constexpr std::size_t Bytes = StagingHeaderBytes + StagingPixelBytes;

    // Null when there is no memory for it: the helper then does without.
    static std::unique_ptr<StagingMemory> create()
    {
        const int fd = createGrant(Bytes);
        if (fd < 0)
            return nullptr;
        void* memory = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) {
            close(fd);
            return nullptr;
        }
        return std::unique_ptr<StagingMemory>(new StagingMemory(fd, static_cast<unsigned char*>(memory)));
    }
    ~StagingMemory()
    {
        munmap(memory_, Bytes);
        closeDescriptor();
    }
    StagingMemory(const StagingMemory&) = delete;
    StagingMemory& operator=(const StagingMemory&) = delete;

    int descriptor() const { return fd_; }
    // Once it went to the helper, which maps its own.
    void closeDescriptor()
    {
        if (fd_ >= 0)
            close(std::exchange(fd_, -1));
    }
    StagingReader& reader() { return reader_; }

private:
    StagingMemory(int fd, unsigned char* memory) : fd_(fd), memory_(memory), reader_(memory) {}
    int fd_;
    unsigned char* memory_;
    StagingReader reader_;
};

DecodedPicture failed(DecodeFailure failure, QSize pixelSize = QSize())
{
    DecodedPicture picture;
    picture.failure = failure;
    picture.pixelSize = pixelSize;
    return picture;
}

ReadPosResult positionsFailed(PosFileProblem problem, std::string detail)
{
    ReadPosResult result;
    result.status.problem = problem;
    result.status.detail = std::move(detail);
    return result;
}

// An answer on its way to the owner's thread.
struct Answer {
    DecodingService::Ticket ticket = 0;
    std::optional<DecodedPicture> picture;  // none for a position file
    ReadPosResult positions;
};

// What the owner's thread asks of the pool's thread.
struct Command {
    enum What { Request, Cancel, CancelAll } what = Request;
    Job job;  // its ticket is the one a Cancel names
};

// Between the owner's thread and one pool thread: each side posts one
// wake-up when it finds its queue empty, so that a burst of requests or
// answers costs one event, not one each.
struct Exchange {
    std::mutex mutex;
    std::vector<Command> commands;
    std::deque<Answer> answers;
    QList<qint64> helperIds;  // the live helpers, as the pool last saw them
};

// The helpers and their sockets, on the pool's own thread: sends the
// requests, opens their files (ahead, on threads of its own), reads and
// checks the replies, builds the pictures and hands the answers over.
struct HelperPool {
    using Ticket = DecodingService::Ticket;
    using Options = DecodingService::Options;

    struct InFlight {
        Job job;
        std::vector<Grant> grants;  // asked for in this request: grants 1 on
        bool cancelled = false;  // its answer is dropped
        std::size_t bytes = 0;     // its share of the packet it went in
        bool opensPacket = false;  // first in it: once answered, the packet was read
        void closeGrants()
        {
            for (const Grant& grant : grants)
                close(grant.fd);
            grants.clear();
        }
    };

    struct Helper {
        HelperProcess process;
        std::unique_ptr<QSocketNotifier> replies;
        std::unique_ptr<QSocketNotifier> exited;
        std::unique_ptr<QTimer> deadline;
        // Sent and not answered, in the order the helper takes them: the
        // first is the one it works on, the others wait in its socket.
        std::deque<InFlight> inFlight;
        // The memory the helper holds for its next result that needs
        // shared memory, grant 0 of its requests; -1 once it used it.
        Grant spare;
        // Where it puts results of middling size, over and over; sent with
        // its first request. Null when there was no memory for it.
        std::unique_ptr<StagingMemory> staging;
        bool killed = false;  // by us; waits only to be reaped
        // Since when the helper works on its present request, while the
        // deadline runs.
        std::chrono::steady_clock::time_point headSince;
        // Requests sent to it and answered: a helper that was sent
        // nothing yet is fresh, its memory untouched by any picture.
        std::size_t sent = 0;
        std::size_t answered = 0;
        // How many requests it may hold, from its pace and what waits in
        // its socket.
        RequestsAhead ahead;

        InFlight* head() { return inFlight.empty() ? nullptr : &inFlight.front(); }
        // Grant `index` of the request being answered, null for none.
        const Grant* grant(std::int32_t index)
        {
            if (index == 0)
                return spare.fd >= 0 ? &spare : nullptr;
            if (index < 0 || !head() || std::size_t(index) > head()->grants.size())
                return nullptr;
            return &head()->grants[std::size_t(index) - 1];
        }
        // The helper used its spare (or says so): it gets a fresh one with
        // its next request.
        void spareUsed()
        {
            if (spare.fd >= 0)
                close(spare.fd);
            spare = Grant{};
        }
        ~Helper()
        {
            for (InFlight& request : inFlight)
                request.closeGrants();
            spareUsed();
        }
    };

    Exchange& exchange;
    // Where the answers go: posted to the owner's thread.
    std::function<void()> wakeOwner;
    // The pool's thread's own object: its events run there.
    QObject home;
    Options options;  // helpers: this thread's share, at least one
    // Outlives the jobs, which may hold files it opened.
    AheadOpener opener;
    PixelSlabs& slabs;
    std::deque<Job> queue;
    // Tickets in the queue not cancelled since: a cancelled one is skipped
    // when its turn comes, so that cancelling thousands costs no search.
    std::unordered_set<Ticket> queued;
    std::vector<std::unique_ptr<Helper>> helpers;
    bool pumpScheduled = false;
    // Answers wait here until the pool's state is settled, then go over.
    std::vector<Answer> answers;
    // The packet of requests being put together.
    std::vector<char> requestPacket;
    // When the reply being handled was read: every answer is one, handled
    // as it is read.
    std::chrono::steady_clock::time_point replyReceivedAt;
    // One packet from a helper: the largest reply with its inline pixels.
    std::vector<std::uint64_t> packetBuffer =
        std::vector<std::uint64_t>((MaxReplyPacketBytes + 256) / sizeof(std::uint64_t) + 1);

    HelperPool(Exchange& shared, std::function<void()> wake, Options o, PixelSlabs& pixels)
        : exchange(shared), wakeOwner(std::move(wake)), options(std::move(o)), opener(options.openerThreads),
          slabs(pixels)
    {
    }

    ~HelperPool()
    {
        // Every helper at once, then reap them.
        for (const auto& helper : helpers) {
            helper->replies.reset();
            helper->exited.reset();
            helper->process.kill();
        }
        for (const auto& helper : helpers)
            helper->process.reap(true);
    }

    // What the owner asked since the last time, in the order asked.
    void takeCommands()
    {
        std::vector<Command> commands;
        {
            const std::lock_guard lock(exchange.mutex);
            commands.swap(exchange.commands);
        }
        for (Command& command : commands) {
            switch (command.what) {
            case Command::Request: enqueue(std::move(command.job)); break;
            case Command::Cancel: cancel(command.job.ticket); break;
            case Command::CancelAll: cancelAll(); break;
            }
        }
        pump();
        deliver();
    }

    void enqueue(Job job)
    {
        // A small picture file is read ahead too and goes inline; a
        // position file always goes as a descriptor.
        job.file = job.kind == Kind::Picture ? opener.submit(job.picture.path.toStdString(), MaxInlineFileBytes)
                                             : opener.submit(job.path.toStdString());
        queued.insert(job.ticket);
        queue.push_back(std::move(job));
    }

    // The next queued request not cancelled, at the queue's front; false
    // for none.
    bool skipCancelled()
    {
        while (!queue.empty() && !queued.contains(queue.front().ticket))
            queue.pop_front();
        return !queue.empty();
    }

    Job takeFront()
    {
        Job job = std::move(queue.front());
        queue.pop_front();
        queued.erase(job.ticket);
        return job;
    }

    void requeueFront(Job job)
    {
        queued.insert(job.ticket);
        queue.push_front(std::move(job));
    }

    void schedulePump()
    {
        if (pumpScheduled)
            return;
        pumpScheduled = true;
        QMetaObject::invokeMethod(
            &home, [this] {
                pumpScheduled = false;
                pump();
                deliver();
            },
            Qt::QueuedConnection);
    }

    // Hands what was answered to the owner's thread; the owner is woken
    // when it has none waiting, else it takes these with those.
    void deliver()
    {
        if (answers.empty())
            return;
        bool wake = false;
        {
            const std::lock_guard lock(exchange.mutex);
            wake = exchange.answers.empty();
            for (Answer& answer : answers)
                exchange.answers.push_back(std::move(answer));
        }
        answers.clear();
        if (wake)
            wakeOwner();
    }

    void publishHelpers()
    {
        QList<qint64> ids;
        for (const auto& helper : helpers) {
            if (!helper->killed)
                ids.append(helper->process.pid());
        }
        const std::lock_guard lock(exchange.mutex);
        exchange.helperIds = ids;
    }

    void answerPicture(const Job& job, DecodedPicture picture)
    {
        answers.push_back(Answer{job.ticket, std::move(picture), {}});
    }

    void answerPositions(const Job& job, ReadPosResult result)
    {
        answers.push_back(Answer{job.ticket, std::nullopt, std::move(result)});
    }

    void fail(const Job& job, DecodeFailure failure)
    {
        if (job.kind == Kind::Picture)
            answerPicture(job, failed(failure));
        else
            answerPositions(job, positionsFailed(PosFileProblem::ReadFailed, "the decoding helper failed"));
    }

    // A live helper with nothing in flight, if any.
    Helper* idleHelper()
    {
        for (const auto& helper : helpers) {
            if (!helper->killed && helper->inFlight.empty())
                return helper.get();
        }
        return nullptr;
    }

    // The helper with the fewest requests among those that can take a
    // packet's worth more; not one slow on its present request.
    Helper* helperWithRoomAhead()
    {
        Helper* best = nullptr;
        // The clock only for a helper that could take more: this runs for
        // every answer, and mostly none can.
        std::optional<std::chrono::steady_clock::time_point> now;
        for (const auto& helper : helpers) {
            const std::size_t inFlight = helper->inFlight.size();
            if (helper->killed || inFlight + MaxRequestsPerPacket > helper->ahead.limit(inFlight)
                || (best && inFlight >= best->inFlight.size()))
                continue;
            if (inFlight > 0) {
                if (!now)
                    now = std::chrono::steady_clock::now();
                if (*now - helper->headSince > SlowAfter)
                    continue;
            }
            best = helper.get();
        }
        return best;
    }

    int liveHelpers() const
    {
        int count = 0;
        for (const auto& helper : helpers)
            count += helper->killed ? 0 : 1;
        return count;
    }

    Helper* startHelper()
    {
        auto helper = std::make_unique<Helper>();
        QStringList arguments;
        if (options.helperMemoryMegabytes > 0)
            arguments << QStringLiteral("--memory-mb=%1").arg(options.helperMemoryMegabytes);
        // Helpers give way to this process's threads, which open their
        // files, send their requests and place what they decode: a helper
        // that preempts one of these only waits the sooner for its next
        // request.
        arguments << QStringLiteral("--yield");
        if (!helper->process.start(options.helperExecutable, arguments))
            return nullptr;
        Helper* raw = helper.get();
        helper->replies = std::make_unique<QSocketNotifier>(raw->process.socket(), QSocketNotifier::Read);
        QObject::connect(helper->replies.get(), &QSocketNotifier::activated, &home, [this, raw] {
            onReadable(raw);
            deliver();
        });
        helper->exited = std::make_unique<QSocketNotifier>(raw->process.pidfd(), QSocketNotifier::Read);
        QObject::connect(helper->exited.get(), &QSocketNotifier::activated, &home, [this, raw] {
            onExited(raw);
            deliver();
        });
        helper->deadline = std::make_unique<QTimer>();
        helper->deadline->setSingleShot(true);
        QObject::connect(helper->deadline.get(), &QTimer::timeout, &home, [this, raw] {
            if (onDeadline(raw))
                deliver();
        });
        helpers.push_back(std::move(helper));
        publishHelpers();
        return raw;
    }

    void pump()
    {
        while (skipCancelled()) {
            if (queue.front().onFreshHelper) {
                if (!sendToFreshHelper())
                    return;
                continue;
            }
            Helper* helper = idleHelper();
            if (!helper && liveHelpers() < options.helpers)
                helper = startHelper();
            // Batches and requests sent ahead pay off on long queues only.
            // On a short one a request goes to a free helper alone, so that
            // none waits behind a slow picture while another helper is free.
            const bool longQueue = queued.size() >= LongQueuePerHelper * std::size_t(options.helpers);
            // A busy helper gets more only once it can take a few at once,
            // and never while it is slow on the picture it works on.
            if (!helper && longQueue)
                helper = helperWithRoomAhead();
            if (!helper) {
                if (liveHelpers() == 0) {
                    // Not even one helper could start: nothing will.
                    const Job job = takeFront();
                    fail(job, DecodeFailure::HelperFailed);
                    continue;
                }
                return;
            }
            // A fair share each: a few requests must not all go to the
            // first helper while others stand idle.
            const std::size_t share =
                longQueue ? std::max<std::size_t>(1, queued.size() / std::size_t(options.helpers)) : 1;
            const std::size_t limit = helper->ahead.limit(helper->inFlight.size());
            const std::size_t room = limit > helper->inFlight.size() ? limit - helper->inFlight.size() : 0;
            if (room == 0)
                return;
            sendBatch(helper, std::min({MaxRequestsPerPacket, room, share}));
        }
    }

    // The request at the head of the queue, refused once, to a helper that
    // has served nothing: one started for it, or in place of an idle one.
    // False while every helper is busy; the next answer pumps again.
    bool sendToFreshHelper()
    {
        Helper* fresh = nullptr;
        for (const auto& helper : helpers) {
            if (!helper->killed && helper->sent == 0)
                fresh = helper.get();
        }
        if (!fresh && liveHelpers() >= options.helpers) {
            Helper* idle = idleHelper();
            if (!idle)
                return false;
            retire(idle, DecodeFailure::None);
        }
        if (!fresh)
            fresh = startHelper();
        if (!fresh) {
            // No helper to try it on: the refusal stands.
            const Job job = takeFront();
            fail(job, DecodeFailure::OutOfMemory);
            return true;
        }
        sendBatch(fresh, 1);
        return true;
    }

    // Sends up to `count` queued requests to the helper in one packet:
    // one system call and one wake-up of the helper for them all. Each
    // request is followed by its file's bytes when they came read.
    void sendBatch(Helper* helper, std::size_t count)
    {
        int fds[MaxRequestsPerPacket + 2];
        std::size_t jobBytes[MaxRequestsPerPacket];
        std::size_t descriptors = 0;
        requestPacket.clear();
        std::vector<Job> jobs;
        jobs.reserve(count);
        while (jobs.size() < count && skipCancelled()) {
            // One refused before waits for a fresh helper, unless this is one.
            if (queue.front().onFreshHelper && (helper->sent > 0 || !jobs.empty()))
                break;
            Job job = takeFront();
            OpenedFile file = opener.take(job.file);
            if (!file.ok()) {
                if (job.kind == Kind::Picture)
                    answerPicture(job, failed(file.failure));
                else
                    answerPositions(job, positionsFailed(PosFileProblem::CannotOpen, file.detail));
                continue;
            }
            Request request;
            request.kind = job.kind;
            request.id = job.ticket;
            request.twipsPerPixelX = job.picture.twipsPerPixelX;
            request.twipsPerPixelY = job.picture.twipsPerPixelY;
            request.devicePixelRatio = job.picture.devicePixelRatio;
            request.maxRecords = job.maxRecords;
            request.fileInline = file.inlined ? 1 : 0;
            request.fileBytes = file.inlined ? std::uint32_t(file.contents.size()) : 0;
            const std::size_t at = requestPacket.size();
            requestPacket.resize(at + sizeof request + request.fileBytes);
            std::memcpy(requestPacket.data() + at, &request, sizeof request);
            if (file.inlined)
                std::memcpy(requestPacket.data() + at + sizeof request, file.contents.data(), file.contents.size());
            else
                fds[descriptors++] = file.fd;
            jobBytes[jobs.size()] = sizeof request + request.fileBytes;
            jobs.push_back(std::move(job));
        }
        if (jobs.empty())
            return;
        const std::size_t files = descriptors;
        const auto closeFiles = [&] {
            for (std::size_t i = 0; i < files; ++i)
                close(fds[i]);
        };
        // Memory for a result too large to come inline goes ahead of the
        // need, so that such a result needs no round trip; the helper keeps
        // it until a result takes it.
        if (helper->spare.fd < 0) {
            const int memory = createGrant(std::size_t(MaxGrantBytes));
            if (memory < 0) {
                closeFiles();
                for (const Job& job : jobs)
                    fail(job, DecodeFailure::OutOfMemory);
                return;
            }
            helper->spare = Grant{memory, std::size_t(MaxGrantBytes)};
            fds[descriptors++] = memory;
        }
        // Each helper gets staging memory with its first request.
        if (helper->sent == 0 && !helper->staging) {
            helper->staging = StagingMemory::create();
            if (helper->staging) {
                const std::uint64_t bytes = StagingMemory::Bytes;
                std::memcpy(requestPacket.data() + offsetof(Request, stagingBytes), &bytes, sizeof bytes);
                fds[descriptors++] = helper->staging->descriptor();
            }
        }
        const bool sent = sendPacketWithDescriptors(helper->process.socket(), requestPacket.data(),
                                                    requestPacket.size(), fds, descriptors);
        closeFiles();
        if (helper->staging)
            helper->staging->closeDescriptor();
        for (std::size_t i = 0; i < jobs.size(); ++i)
            helper->inFlight.push_back(InFlight{std::move(jobs[i]), {}, false, jobBytes[i], i == 0});
        helper->ahead.sentPacket(requestPacket.size());
        helper->sent += jobs.size();
        if (helper->inFlight.size() == jobs.size())
            startDeadline(helper);
        if (!sent)
            retire(helper, DecodeFailure::HelperFailed);
    }

    // Kills a helper. The request it worked on fails with `why`; those
    // waiting behind it were never started and go back to the queue.
    void retire(Helper* helper, DecodeFailure why)
    {
        helper->process.kill();
        helper->killed = true;
        dispose(helper->replies);
        dropInFlight(helper, why);
        publishHelpers();
    }

    void dropInFlight(Helper* helper, DecodeFailure why)
    {
        helper->deadline->stop();
        helper->spareUsed();
        for (std::size_t i = helper->inFlight.size(); i-- > 0;) {
            InFlight& request = helper->inFlight[i];
            request.closeGrants();
            if (request.cancelled)
                continue;
            if (i == 0 && triesAgain(*helper, request.job, why)) {
                request.job.onFreshHelper = true;
                requeueFront(std::move(request.job));
            } else if (i == 0) {
                fail(request.job, why);
            } else {
                requeueFront(std::move(request.job));
            }
        }
        helper->inFlight.clear();
        helper->ahead.clear();
        schedulePump();
    }

    // Out of memory in a helper that served other requests before may be
    // its history: what earlier pictures left of its address space. A
    // fresh helper tries once more; one that refuses too has the answer.
    static bool triesAgain(const Helper& helper, const Job& job, DecodeFailure why)
    {
        return why == DecodeFailure::OutOfMemory && helper.answered > 0 && !job.onFreshHelper;
    }

    // The request at the head of a helper's queue starts its time. The
    // timer is armed once and left running while requests follow each
    // other; when it fires it looks at the head's age and waits on for the
    // rest. Stopped and started again for each picture, it cost a tenth of
    // the pool thread's time on a board of tiny ones.
    void startDeadline(Helper* helper,
                       std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now())
    {
        helper->headSince = now;
        if (!helper->deadline->isActive())
            helper->deadline->start(options.timeoutPerRequest);
    }

    // True when the helper was retired.
    bool onDeadline(Helper* helper)
    {
        if (helper->killed || helper->inFlight.empty())
            return false;
        const auto age = std::chrono::steady_clock::now() - helper->headSince;
        if (age < options.timeoutPerRequest) {
            const auto rest = std::chrono::ceil<std::chrono::milliseconds>(options.timeoutPerRequest - age);
            helper->deadline->start(std::max(rest, std::chrono::milliseconds(1)));
            return false;
        }
        retire(helper, DecodeFailure::TooSlow);
        return true;
    }

    void onExited(Helper* helper)
    {
        const int status = helper->process.reap(false);
        if (status == HelperProcess::StillRunning)
            return;
        DecodeFailure why = DecodeFailure::HelperFailed;
        if (status == HelperProcess::signalled(SIGXCPU))
            why = DecodeFailure::TooSlow;
        else if (status == ExitOutOfMemory)
            why = DecodeFailure::OutOfMemory;
        dropInFlight(helper, why);
        dispose(helper->exited);
        dispose(helper->replies);
        std::erase_if(helpers, [helper](const auto& h) { return h.get() == helper; });
        publishHelpers();
        schedulePump();
    }

    void onReadable(Helper* helper)
    {
        union Header {
            MemoryRequest memory;
            PictureReply picture;
            PositionsReply positions;
        };
        static_assert(alignof(Header) <= alignof(std::uint64_t));
        char* const buffer = reinterpret_cast<char*>(packetBuffer.data());
        const std::size_t capacity = packetBuffer.size() * sizeof(std::uint64_t);
        while (!helper->killed) {
            const ReceivedPacket received = receivePacket(helper->process.socket(), buffer, capacity);
            Header packet{};
            if (received.length > 0)
                std::memcpy(&packet, buffer, std::min(sizeof packet, std::size_t(received.length)));
            if (received.length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            // One clock reading for the answers of a packet, which came
            // together: up to eight small pictures.
            replyReceivedAt = std::chrono::steady_clock::now();
            if (received.fd >= 0)
                close(received.fd);  // a helper never sends descriptors
            if (received.length == 0) {
                // Gone: the exit notice says why.
                dispose(helper->replies);
                return;
            }
            const std::uint32_t magic = packet.memory.magic;
            const Kind kind = packet.memory.kind;
            InFlight* current = helper->head();
            const bool forThisJob = current && packet.memory.id == current->job.ticket;
            if (received.length < 0 || received.malformed || received.fd >= 0 || magic != Magic || !forThisJob) {
                retire(helper, DecodeFailure::HelperFailed);
                return;
            }
            if (kind == Kind::Memory && received.length == ssize_t(sizeof(MemoryRequest))) {
                grantMemory(helper, packet.memory);
            } else if (kind == Kind::Picture && current->job.kind == Kind::Picture
                       && wellFormedPictureReplies(buffer, std::size_t(received.length))) {
                if (!finishPictures(helper, buffer, std::size_t(received.length)))
                    return;
            } else if (kind == Kind::Positions && current->job.kind == Kind::Positions
                       && received.length == ssize_t(sizeof(PositionsReply))) {
                finishPositions(helper, packet.positions);
            } else {
                retire(helper, DecodeFailure::HelperFailed);
                return;
            }
        }
    }

    // A packet of picture replies as the protocol has them: each whole,
    // with the pixels it says, no more of them than allowed, none past the
    // end; a reply in a grant only alone.
    static bool wellFormedPictureReplies(const char* packet, std::size_t length)
    {
        std::size_t offset = 0, count = 0, pixels = 0;
        bool granted = false;
        while (offset < length) {
            PictureReply reply;
            if (length - offset < sizeof reply || ++count > MaxRepliesPerPacket)
                return false;
            std::memcpy(&reply, packet + offset, sizeof reply);
            offset += sizeof reply;
            if (reply.magic != Magic || reply.kind != Kind::Picture || reply.inlineBytes > length - offset)
                return false;
            offset += reply.inlineBytes;
            pixels += reply.inlineBytes;
            granted = granted || reply.grant != -1;
        }
        return pixels <= MaxInlinePixelBytes && (count == 1 || !granted);
    }

    // Each reply answers the request at the head, in turn, and goes
    // through every check. False once the helper is retired.
    bool finishPictures(Helper* helper, const char* packet, std::size_t length)
    {
        for (std::size_t offset = 0; offset < length && !helper->killed;) {
            PictureReply reply;
            std::memcpy(&reply, packet + offset, sizeof reply);
            offset += sizeof reply;
            const InFlight* current = helper->head();
            if (!current || current->job.ticket != reply.id || current->job.kind != Kind::Picture) {
                retire(helper, DecodeFailure::HelperFailed);
                return false;
            }
            finishPicture(helper, reply, packet + offset);
            offset += reply.inlineBytes;
        }
        return !helper->killed;
    }

    void grantMemory(Helper* helper, const MemoryRequest& request)
    {
        MemoryGrant grant;
        grant.id = request.id;
        grant.bytes = request.bytes;
        int fd = -1;
        std::vector<Grant>& grants = helper->head()->grants;
        // Refused past a few; asking on and on is a helper up to no good.
        if (grants.size() >= 4 * MaxGrantsPerRequest) {
            retire(helper, DecodeFailure::HelperFailed);
            return;
        }
        if (request.bytes <= MaxGrantBytes && grants.size() < MaxGrantsPerRequest)
            fd = createGrant(std::size_t(request.bytes));
        // Numbered even when refused, as the helper numbers it.
        grants.push_back(Grant{fd, fd >= 0 ? std::size_t(request.bytes) : 0});
        if (!sendPacket(helper->process.socket(), &grant, sizeof grant, fd))
            retire(helper, DecodeFailure::HelperFailed);
    }

    // The request is answered: the next in flight is the one now timed,
    // and the helper gets another to wait behind it.
    InFlight takeHead(Helper* helper, bool spareTaken)
    {
        if (spareTaken)
            helper->spareUsed();
        InFlight done = std::move(helper->inFlight.front());
        helper->inFlight.pop_front();
        ++helper->answered;
        const auto now = replyReceivedAt;
        helper->ahead.answered(done.bytes, done.opensPacket,
                               std::chrono::duration_cast<std::chrono::nanoseconds>(now - helper->headSince));
        done.closeGrants();
        if (!helper->inFlight.empty())
            startDeadline(helper, now);
        pump();
        return done;
    }

    void finishPicture(Helper* helper, const PictureReply& reply, const char* inlinePixels)
    {
        // Pixels come only with a picture.
        if (reply.failure >= std::uint32_t(DecodeFailureCount)
            || (reply.inlineBytes != 0 && reply.failure != std::uint32_t(DecodeFailure::None))) {
            retire(helper, DecodeFailure::HelperFailed);
            return;
        }
        DecodedPicture picture;
        picture.failure = DecodeFailure(reply.failure);
        if (reply.pixelWidth > 0 && reply.pixelHeight > 0)
            picture.pixelSize = QSize(reply.pixelWidth, reply.pixelHeight);
        const bool twipsSane = std::isfinite(reply.widthTwips) && std::isfinite(reply.heightTwips)
            && reply.widthTwips >= 0 && reply.heightTwips >= 0 && reply.widthTwips <= DecodeLimits::MaxTwips
            && reply.heightTwips <= DecodeLimits::MaxTwips;
        // A metafile may be drawn at a lower ratio than asked (it is over
        // the limits at its own size), never at a higher one.
        const double asked = helper->head()->job.picture.devicePixelRatio;
        const bool ratioSane = !reply.rendered
            || (std::isfinite(reply.pixelRatio) && reply.pixelRatio > 0 && reply.pixelRatio <= asked);
        if (!twipsSane || !ratioSane) {
            retire(helper, DecodeFailure::HelperFailed);
            return;
        }
        picture.widthTwips = reply.widthTwips;
        picture.heightTwips = reply.heightTwips;
        // What earlier pictures left in this helper may be the cause: it
        // makes way for a fresh one, which tries the picture once more.
        if (!helper->head()->cancelled && triesAgain(*helper, helper->head()->job, picture.failure)) {
            retire(helper, DecodeFailure::OutOfMemory);
            return;
        }
        if (picture.failure == DecodeFailure::None) {
            const QImage::Format format = QImage::Format(reply.format);
            const bool shapeSane = reply.width > 0 && reply.height > 0 && reply.width <= DecodeLimits::MaxSide
                && reply.height <= DecodeLimits::MaxSide
                && qint64(reply.width) * reply.height <= DecodeLimits::MaxPixels
                && qint64(reply.stride) == qint64(reply.width) * 4
                && (format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32);
            const std::size_t bytes = shapeSane ? std::size_t(reply.stride) * std::size_t(reply.height) : 0;
            if (!shapeSane) {
                retire(helper, DecodeFailure::HelperFailed);
                return;
            }
            if (reply.grant == -1) {
                // Inline: exactly the pixels, and only as many as may come
                // so; the packet's length was checked against inlineBytes.
                if (reply.inlineBytes != bytes || bytes > MaxInlinePixelBytes) {
                    retire(helper, DecodeFailure::HelperFailed);
                    return;
                }
                picture.image = slabs.allocate(reply.width, reply.height, format);
                if (picture.image.isNull() || std::size_t(picture.image.sizeInBytes()) != bytes) {
                    // Out of memory here: the helper is not to blame.
                    const InFlight done = takeHead(helper, reply.spareTaken != 0);
                    if (!done.cancelled)
                        answerPicture(done.job, failed(DecodeFailure::OutOfMemory, QSize(reply.width, reply.height)));
                    return;
                }
                std::memcpy(picture.image.bits(), inlinePixels, bytes);
            } else if (reply.grant == StagedGrant) {
                const unsigned char* pixels = helper->staging && reply.inlineBytes == 0
                    ? helper->staging->reader().pixels(reply.stagedOffset, bytes, reply.stagedEnd)
                    : nullptr;
                if (!pixels) {
                    retire(helper, DecodeFailure::HelperFailed);
                    return;
                }
                // Copied out at once, and the room given back, answered
                // or not.
                const bool wanted = !helper->head()->cancelled;
                if (wanted) {
                    picture.image = slabs.allocate(reply.width, reply.height, format);
                    if (picture.image.isNull())
                        picture.image = QImage(reply.width, reply.height, format);
                    if (!picture.image.isNull() && std::size_t(picture.image.sizeInBytes()) == bytes)
                        std::memcpy(picture.image.bits(), pixels, bytes);
                    else
                        picture.image = QImage();
                }
                helper->staging->reader().release(reply.stagedEnd);
                if (wanted && picture.image.isNull()) {
                    const InFlight done = takeHead(helper, reply.spareTaken != 0);
                    answerPicture(done.job, failed(DecodeFailure::OutOfMemory, QSize(reply.width, reply.height)));
                    return;
                }
            } else {
                const Grant* grant = reply.inlineBytes == 0 ? helper->grant(reply.grant) : nullptr;
                const uchar* pixels = grant ? mapFinished(*grant, bytes) : nullptr;
                if (!pixels) {
                    retire(helper, DecodeFailure::HelperFailed);
                    return;
                }
                picture.image = QImage(pixels, reply.width, reply.height, reply.stride, format, unmapShared,
                                       new std::pair<void*, std::size_t>(const_cast<uchar*>(pixels), bytes));
            }
            if (reply.rendered)
                picture.image.setDevicePixelRatio(reply.pixelRatio);
            picture.drawing = reply.rendered != 0;
            picture.pixelSize = picture.image.size();
        }
        const InFlight done = takeHead(helper, reply.spareTaken != 0 || reply.grant == 0);
        if (!done.cancelled)
            answerPicture(done.job, std::move(picture));
    }

    void finishPositions(Helper* helper, const PositionsReply& reply)
    {
        const Grant* grant = helper->grant(reply.grant);
        const bool sane = reply.problem <= std::uint32_t(PosFileProblem::WriteFailed) && grant
            && reply.blobBytes <= MaxGrantBytes && reply.recordCount <= helper->head()->job.maxRecords;
        const uchar* blob = sane ? mapFinished(*grant, std::size_t(reply.blobBytes)) : nullptr;
        if (!blob) {
            retire(helper, DecodeFailure::HelperFailed);
            return;
        }
        std::optional<ReadPosResult> result = decodePositionsBlob(
            std::string_view(reinterpret_cast<const char*>(blob), std::size_t(reply.blobBytes)), reply.recordCount);
        munmap(const_cast<uchar*>(blob), reply.blobBytes == 0 ? 1 : std::size_t(reply.blobBytes));
        if (!result) {
            retire(helper, DecodeFailure::HelperFailed);
            return;
        }
        result->status.problem = PosFileProblem(reply.problem);
        result->status.line = long(reply.line);
        result->status.recordIndex = reply.recordIndex;
        const InFlight done = takeHead(helper, reply.spareTaken != 0 || reply.grant == 0);
        if (!done.cancelled)
            answerPositions(done.job, std::move(*result));
    }

    void cancel(Ticket ticket)
    {
        std::erase_if(answers, [ticket](const Answer& answer) { return answer.ticket == ticket; });
        if (queued.erase(ticket) > 0)
            return;
        for (const auto& helper : helpers) {
            for (std::size_t i = 0; i < helper->inFlight.size(); ++i) {
                InFlight& request = helper->inFlight[i];
                if (request.job.ticket != ticket || request.cancelled)
                    continue;
                request.cancelled = true;
                // The work is of no use any more: the helper stops at once,
                // and a fresh one takes its place. One that waits behind
                // another is left to be ignored.
                if (i == 0)
                    retire(helper.get(), DecodeFailure::None);
                return;
            }
        }
    }

    void cancelAll()
    {
        queue.clear();
        queued.clear();
        for (const auto& helper : helpers) {
            if (helper->inFlight.empty())
                continue;
            for (InFlight& request : helper->inFlight)
                request.cancelled = true;
            retire(helper.get(), DecodeFailure::None);
        }
        // Answers found but not yet sent belong to cancelled requests too.
        answers.clear();
    }
};

// How many of the answers at the front join the batch of one event, which
// holds `count` answers and `bytes` of pixels so far (both updated): at
// least one in all.
std::size_t answersForOneEvent(const std::deque<Answer>& answers, std::size_t& count, qsizetype& bytes)
{
    std::size_t taking = 0;
    for (const Answer& answer : answers) {
        const qsizetype more = answer.picture ? answer.picture->image.sizeInBytes() : 0;
        if (count > 0 && (count == MaxAnswersPerEvent || bytes + more > MaxPixelBytesPerEvent))
            break;
        bytes += more;
        ++count;
        ++taking;
    }
    return taking;
}

// The pool's thread: the pool lives and ends on it, with every notifier
// and timer of the helpers.
class PoolThread : public QThread {
public:
    PoolThread(Exchange& exchange, std::function<void()> wakeOwner, DecodingService::Options options,
               PixelSlabs& slabs)
        : exchange_(exchange), wakeOwner_(std::move(wakeOwner)), options_(std::move(options)), slabs_(slabs)
    {
        setObjectName(QStringLiteral("decoding service"));
    }
    // The pool's own object, once the thread runs.
    QObject* start()
    {
        QThread::start();
        ready_.acquire();
        return pool_ ? &pool_->home : nullptr;
    }
    HelperPool* pool() const { return pool_; }

protected:
    void run() override
    {
        HelperPool pool(exchange_, std::move(wakeOwner_), std::move(options_), slabs_);
        pool_ = &pool;
        ready_.release();
        // Where the program didn't at its start: the wait falls here, on
        // no thread of the window's, before the first file is opened.
        DescriptorTable::reserve();
        exec();
        // The pool's destructor ends every helper at once.
    }

private:
    Exchange& exchange_;
    std::function<void()> wakeOwner_;
    DecodingService::Options options_;
    PixelSlabs& slabs_;
    HelperPool* pool_ = nullptr;
    QSemaphore ready_;
};

}  // namespace

// The owner's side: tickets, the requests passed on to the pool threads,
// the answers handed out.
struct DecodingService::Pool {
    // One pool thread with its helpers and its exchange; a ticket's
    // requests and cancels all go to the same one.
    struct Shard {
        Exchange exchange;
        std::unique_ptr<PoolThread> thread;
        QObject* home = nullptr;  // the pool's object, on its thread
        // Commands posted while requests are held, not handed over yet: a
        // batch of thousands takes the exchange's lock a few times, not
        // once for each, while the pool's thread takes that lock for every
        // reply it hands back.
        std::vector<Command> held;
    };

    DecodingService* q;
    Options options;
    // Outlives the pool threads, whose pictures are cut from it.
    PixelSlabs slabs;
    std::vector<std::unique_ptr<Shard>> shards;
    // Which thread each ticket goes to, by the ticket's place in this
    // cycle: every thread as often as it has helpers.
    std::vector<std::size_t> shardCycle;
    Ticket nextTicket = 1;
    int holds = 0;
    // A deliver() is posted and hasn't started: the pool threads wake the
    // owner's thread once between two, however many of them have answers,
    // so that each event of the owner's handles one batch.
    std::atomic<bool> deliverPosted{false};
    // Asked and neither answered nor cancelled: an answer for any other
    // ticket is dropped here, however far it got on the pool's side.
    TicketTable<std::monostate> pending;

    Pool(DecodingService* service, Options o)
        : q(service), options(clamped(std::move(o))), slabs(slabMappersFor(options.helpers))
    {
    }

    static Options clamped(Options o)
    {
        o.helpers = std::clamp(o.helpers, 1, MaxHelpers);
        return o;
    }

    ~Pool()
    {
        // Every thread told at once, so that all their helpers end together.
        for (const auto& shard : shards) {
            if (shard->thread)
                shard->thread->quit();
        }
        for (const auto& shard : shards) {
            if (shard->thread)
                shard->thread->wait();
        }
    }

    Shard& shardOf(Ticket ticket)
    {
        if (shards.empty())
            startThreads();
        return *shards[shardCycle[std::size_t(ticket % shardCycle.size())]];
    }

    Ticket submit(Job job)
    {
        job.ticket = nextTicket++;
        const Ticket ticket = job.ticket;
        pending.insert(ticket, {});
        post(shardOf(ticket), Command{Command::Request, std::move(job)});
        return ticket;
    }

    void cancel(Ticket ticket)
    {
        if (!pending.erase(ticket))
            return;  // answered already, or never asked
        Job named;
        named.ticket = ticket;
        post(shardOf(ticket), Command{Command::Cancel, std::move(named)});
    }

    void cancelAll()
    {
        if (pending.empty())
            return;
        pending.clear();
        for (const auto& shard : shards)
            post(*shard, Command{Command::CancelAll, {}});
    }

    void post(Shard& shard, Command command)
    {
        if (holds > 0 && shard.held.capacity() < HandOverHeldAt)
            shard.held.reserve(HandOverHeldAt);
        shard.held.push_back(std::move(command));
        // Held while requests are, until enough to keep the thread's
        // helpers busy has gathered.
        if (holds == 0 || shard.held.size() >= HandOverHeldAt)
            handOver(shard);
    }

    // The held commands, in the order posted, after any handed over before.
    void handOver(Shard& shard)
    {
        if (shard.held.empty())
            return;
        bool wake = false;
        {
            const std::lock_guard lock(shard.exchange.mutex);
            wake = shard.exchange.commands.empty();
            if (wake)
                shard.exchange.commands.swap(shard.held);
            else
                std::move(shard.held.begin(), shard.held.end(), std::back_inserter(shard.exchange.commands));
        }
        shard.held.clear();
        if (wake)
            wakePool(shard);
    }

    static void wakePool(Shard& shard)
    {
        if (!shard.home)
            return;
        HelperPool* pool = shard.thread->pool();
        QMetaObject::invokeMethod(shard.home, [pool] { pool->takeCommands(); }, Qt::QueuedConnection);
    }

    void hold(bool on)
    {
        holds = std::max(0, holds + (on ? 1 : -1));
        if (holds > 0)
            return;
        for (const auto& shard : shards)
            handOver(*shard);
    }

    // Started with the first request: a service never used costs no
    // thread. The helpers are shared out between the threads.
    void startThreads()
    {
        const int threads = poolThreadsFor(options.helpers);
        // Posted to the owner's thread. The service outlives the threads,
        // and what is still posted when it goes goes with it.
        const auto wakeOwner = [this] { postDeliver(); };
        for (int i = 0; i < threads; ++i) {
            auto shard = std::make_unique<Shard>();
            Options own = options;
            own.helpers = helpersOfThread(i, threads);
            shard->thread = std::make_unique<PoolThread>(shard->exchange, wakeOwner, own, slabs);
            shard->home = shard->thread->start();
            shards.push_back(std::move(shard));
        }
        // Each thread takes requests in proportion to its helpers, in
        // turn: shared out evenly instead, three helpers of one thread had
        // as much to do as four of another, and the board waited for them
        // (2000 JPEGs, 14 helpers on four threads: 165-171 pictures each
        // for the helpers of the threads of three, 115-133 for the others).
        for (int round = 0; shardCycle.size() < std::size_t(options.helpers); ++round) {
            for (int i = 0; i < threads; ++i) {
                if (helpersOfThread(i, threads) > round)
                    shardCycle.push_back(std::size_t(i));
            }
        }
    }

    int helpersOfThread(int thread, int threads) const
    {
        return options.helpers / threads + (thread < options.helpers % threads ? 1 : 0);
    }

    // One deliver() posted at a time, whichever thread asks.
    void postDeliver()
    {
        if (!deliverPosted.exchange(true))
            QMetaObject::invokeMethod(q, [this] { deliver(); }, Qt::QueuedConnection);
    }

    // Hands out what the pool threads finished: pictures in batches of at
    // most MaxAnswersPerEvent (and MaxPixelBytesPerEvent), position files
    // one by one, in the order each thread finished them. The receivers may
    // cancel, ask for more or delete the service, so nothing of the pool is
    // touched after one that deleted it, and each answer is checked against
    // the cancels made up to its batch.
    void deliver()
    {
        deliverPosted = false;
        std::deque<Answer> answers;
        std::size_t count = 0;
        qsizetype bytes = 0;
        bool more = false;
        for (const auto& shard : shards) {
            const std::lock_guard lock(shard->exchange.mutex);
            std::deque<Answer>& waiting = shard->exchange.answers;
            const std::size_t taking = answersForOneEvent(waiting, count, bytes);
            std::move(waiting.begin(), waiting.begin() + std::ptrdiff_t(taking), std::back_inserter(answers));
            waiting.erase(waiting.begin(), waiting.begin() + std::ptrdiff_t(taking));
            more = more || !waiting.empty();
        }
        // The rest in an event of its own, so that input and paints get
        // their turn between.
        if (more)
            postDeliver();
        QPointer<DecodingService> alive(q);
        while (alive && !answers.empty()) {
            if (!answers.front().picture) {
                Answer answer = std::move(answers.front());
                answers.pop_front();
                if (pending.erase(answer.ticket))
                    emit q->positionsRead(answer.ticket, answer.positions);
                continue;
            }
            QList<DecodedAnswer> batch;
            batch.reserve(qsizetype(answers.size()));
            while (!answers.empty() && answers.front().picture) {
                if (pending.erase(answers.front().ticket))
                    batch.append(DecodedAnswer{answers.front().ticket, std::move(*answers.front().picture)});
                answers.pop_front();
            }
            if (!batch.isEmpty())
                emit q->picturesDecoded(batch);
        }
    }
};

int DecodingService::poolThreadsFor(int helpers)
{
    return std::max(1, (helpers + MaxHelpersPerPoolThread - 1) / MaxHelpersPerPoolThread);
}

int DecodingService::slabMappersFor(int helpers)
{
    // A staged result costs less in all than one in fresh shared memory:
    // decoded into memory the helper wrote before, copied out into memory
    // this process puts in place ahead, on threads that do nothing else.
    // One such thread keeps up with a few helpers decoding JPEGs.
    return std::max(1, (helpers + HelpersPerSlabMapper - 1) / HelpersPerSlabMapper);
}

int DecodingService::helpersForCores(int cores)
{
    // A core left for the window's thread and the pool's; on one or two,
    // a helper fewer would halve the decoding or stop it. The helpers give
    // way to this process's threads anyway (startHelper).
    return cores <= 2 ? std::max(1, cores) : cores - 1;
}

int DecodingService::openerThreadsForCores(int cores)
{
    return cores <= 2 ? 0 : 2;
}

int DecodingService::usableCores()
{
    // The cores this process may run on: taskset and cgroups' cpusets
    // narrow them, and every helper started here inherits the same set.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return std::max(1, QThread::idealThreadCount());
}

int DecodingService::defaultHelperCount()
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("IMAGEPOS_DECODE_HELPERS", &ok);
    if (ok && wanted > 0)
        return std::min(wanted, MaxHelpers);
    return std::clamp(helpersForCores(usableCores()), 1, MaxHelpers);
}

DecodingService::DecodingService(Options options, QObject* parent)
    : QObject(parent), pool_(std::make_unique<Pool>(this, std::move(options)))
{
}

// The pool's thread goes first: its pool kills every helper at once.
DecodingService::~DecodingService() = default;

DecodingService::Ticket DecodingService::decodePicture(const PictureRequest& request)
{
    Job job;
    job.kind = Kind::Picture;
    job.picture = request;
    return pool_->submit(std::move(job));
}

DecodingService::Ticket DecodingService::readPositions(const QString& path, std::size_t maxRecords)
{
    Job job;
    job.kind = Kind::Positions;
    job.path = path;
    job.maxRecords = maxRecords;
    return pool_->submit(std::move(job));
}

void DecodingService::cancel(Ticket ticket)
{
    pool_->cancel(ticket);
}

void DecodingService::cancelAll()
{
    pool_->cancelAll();
}

void DecodingService::holdRequests(bool hold)
{
    pool_->hold(hold);
}

int DecodingService::pendingCount() const
{
    return int(pool_->pending.size());
}

QList<qint64> DecodingService::helperProcessIds() const
{
    QList<qint64> ids;
    for (const auto& shard : pool_->shards) {
        const std::lock_guard lock(shard->exchange.mutex);
        ids += shard->exchange.helperIds;
    }
    return ids;
}

int DecodingService::answersWaiting() const
{
    int waiting = 0;
    for (const auto& shard : pool_->shards) {
        const std::lock_guard lock(shard->exchange.mutex);
        waiting += int(shard->exchange.answers.size());
    }
    return waiting;
}
