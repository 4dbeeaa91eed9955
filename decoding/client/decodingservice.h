#pragma once
// The program's side of the decoding service: a pool of sandboxed helper
// processes that turn picture files into pixels and position files into
// records. The window's process never runs a decoder itself.
//
// Asynchronous: every request only queues and returns at once with a
// ticket. Threads of the service's own (one for every five helpers) open
// the files, talk to the helpers and build the pictures; the answer comes
// later as a signal, on the thread that owns the service, in the order the
// helpers finish; pictures come in batches, everything finished since the
// last one. A request cancelled before its batch goes out gets no answer
// (a receiver that cancels one while it works through a batch skips it).
// The pool starts with the first request, stays warm, and replaces a helper that died
// or ran out of time; such a helper fails only the request it held. A
// request refused as out of memory by a helper that had served others is
// tried once more on a fresh helper before the refusal is the answer.

#include "decodefailure.h"
#include "posfile.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

struct PictureRequest {
    QString path;  // a resolved path; opened read-only in this process
    double twipsPerPixelX = 15;
    double twipsPerPixelY = 15;
    qreal devicePixelRatio = 1;
};

struct DecodedPicture {
    DecodeFailure failure = DecodeFailure::None;
    // ARGB32 premultiplied or RGB32. A metafile is drawn at the
    // devicePixelRatio asked and has it set; a raster picture keeps its own
    // pixels at ratio 1, as the board shows them. Its pixels may live in
    // memory shared with the helper; the QImage keeps them mapped for as
    // long as any copy of it lives.
    QImage image;
    float widthTwips = 0;   // the picture's own size, when the file gives one
    float heightTwips = 0;
    QSize pixelSize;        // the size in pixels the picture has or asked for
    bool drawing = false;   // a metafile, drawn at a ratio: it can be drawn sharper
    bool ok() const { return failure == DecodeFailure::None; }
};

struct DecodedAnswer {
    std::uint64_t ticket = 0;
    DecodedPicture picture;
};

class DecodingService : public QObject {
    Q_OBJECT
public:
    using Ticket = std::uint64_t;

    struct Options {
        QString helperExecutable;  // the helper program, beside the window's
        int helpers = defaultHelperCount();
        std::chrono::milliseconds timeoutPerRequest{5000};
        // Address space each helper may use for decoding, on top of what
        // its start-up took; 0 for the built-in limit.
        int helperMemoryMegabytes = 0;
        // Threads that open and read files ahead for each pool thread;
        // with none, the pool thread opens each as it sends it.
        int openerThreads = openerThreadsForCores(usableCores());
    };

    // Helpers for the cores this process may use, capped;
    // IMAGEPOS_DECODE_HELPERS overrides.
    static int defaultHelperCount();
    static int helpersForCores(int cores);
    // The threads that talk to that many helpers, each to a share of them.
    static int poolThreadsFor(int helpers);
    // The threads that put in place the memory that many helpers' middling
    // results are copied into: each helper hands them back in staging
    // memory of its own, which this process copies them out of.
    static int slabMappersFor(int helpers);
    // The cores this process may run on (its affinity), at least 1.
    static int usableCores();
    // Two, or none on two cores or fewer: there every core is busy
    // through an Open anyway, and handing each file over to another
    // thread costs more than opening it (2 cores, 32767 GIFs: the
    // window's process took 8 % less CPU without them).
    static int openerThreadsForCores(int cores);

    explicit DecodingService(Options options, QObject* parent = nullptr);
    // Ends every helper at once: nothing waits for a decode to finish.
    ~DecodingService() override;

    Ticket decodePicture(const PictureRequest& request);
    Ticket readPositions(const QString& path, std::size_t maxRecords);

    void cancel(Ticket ticket);
    void cancelAll();
    // While held, requests queue without waking the service's thread; they
    // reach it together when the last hold ends: a slice of thousands of
    // requests costs one wake-up rather than many.
    void holdRequests(bool hold);
    // Requests sent or queued and not yet answered or cancelled.
    int pendingCount() const;
    // The helpers running now, for tests and diagnostics.
    QList<qint64> helperProcessIds() const;
    // Answers finished on the service's thread and not yet handed out, for
    // tests and diagnostics.
    int answersWaiting() const;

signals:
    // Never empty.
    void picturesDecoded(const QList<DecodedAnswer>& answers);
    void positionsRead(DecodingService::Ticket ticket, const ReadPosResult& result);

private:
    struct Pool;
    std::unique_ptr<Pool> pool_;
};
