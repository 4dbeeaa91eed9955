#pragma once
// The program's side of metafile decoding. libwmf and the EMF record
// player are not meant for hostile files in the program, so pictures are rendered in a long-lived
// helper process (imagepos-metafile-worker, beside the program) and only
// pixels come back. A crash, a garbled reply or a time-out there costs that
// one picture: the helper is killed, and started afresh for the next.
//
// decode() blocks until the picture is back or the time-out passes, so it
// suits the GUI thread: a few milliseconds per picture once the helper runs,
// never longer than the time-out. Not thread-safe; one instance per thread.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <chrono>
#include <memory>

#include "workerprotocol.h"

class QDeadlineTimer;
class QProcess;

struct MetafileDecodeResult {
    bool ok = false;
    QImage image;  // its devicePixelRatio set to the ratio asked for
    // The picture's own size; filled in whenever the file gives one, even
    // when rendering then fails.
    double widthTwips = 0;
    double heightTwips = 0;
    QString error;  // a short phrase for the user when !ok
};

class MetafileWorker {
public:
    explicit MetafileWorker(QString workerExecutablePath);
    MetafileWorker(const MetafileWorker&) = delete;
    MetafileWorker& operator=(const MetafileWorker&) = delete;
    ~MetafileWorker();

    // Renders fileBytes (a WMF or EMF, judged by content) at its own size:
    // round(twips / twipsPerPixel × devicePixelRatio) pixels a side. The
    // size is read and checked here, so a file that is not a metafile or
    // would be too large never reaches the helper.
    MetafileDecodeResult decode(const QByteArray& fileBytes, double twipsPerPixel, qreal devicePixelRatio);
    MetafileDecodeResult decode(const QByteArray& fileBytes, double twipsPerPixelX, double twipsPerPixelY,
                                qreal devicePixelRatio);

    // How long one picture may take, starting the helper included; 5 s
    // unless set.
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // The helper's process id, 0 while none runs.
    qint64 workerProcessId() const;
    // Pictures sent to the helper, and helpers started after the first.
    int decodeCount() const { return decodeCount_; }
    int restartCount() const { return restartCount_; }

private:
    enum class Delivery { Delivered, HelperGone, TimedOut };

    bool ensureRunning();
    Delivery send(const QByteArray& request, const QDeadlineTimer& deadline);
    WorkerProtocol::ReplyState receive(const QDeadlineTimer& deadline, WorkerProtocol::Reply& reply);
    void stopWorker();
    MetafileDecodeResult failAndStop(MetafileDecodeResult result, const QString& error);

    QString executable_;
    std::chrono::milliseconds timeout_{5000};
    std::unique_ptr<QProcess> process_;
    QByteArray received_;
    int decodeCount_ = 0;
    int startCount_ = 0;
    int restartCount_ = 0;
};
