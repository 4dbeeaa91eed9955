/*
 * Turns a WMF or EMF file into a QImage by passing it to a helper process over stdin and reading
 * the pixels back from its stdout. decode() first refuses what it can judge itself, then
 * ensureRunning(), send() and receive() carry out one exchange, with a single deadline for sending
 * and receiving. They share process_, which is null when there is no helper to use, and received_,
 * the reply bytes not yet parsed. Requests and replies carry no matching number, so after a
 * time-out or a malformed reply the helper is stopped rather than reused.
 */
#include "metafileworker.h"

#include "metafilecheck.h"
#include "metafilemessages.h"
#include "workerprotocol.h"

#include <QDeadlineTimer>
#include <QProcess>

MetafileWorker::MetafileWorker(QString workerExecutablePath) : executable_(std::move(workerExecutablePath)) {}

MetafileWorker::~MetafileWorker()
{
    if (!process_ || process_->state() == QProcess::NotRunning)
        return;
    // The helper leaves when its input closes; a moment's grace, then no more.
    process_->closeWriteChannel();
    // With the further second stopWorker() may wait, destruction can block for about 1.5 s.
    if (!process_->waitForFinished(500))
        stopWorker();
}

qint64 MetafileWorker::workerProcessId() const
{
    return process_ && process_->state() != QProcess::NotRunning ? process_->processId() : 0;
}

void MetafileWorker::stopWorker()
{
    // Calling this with no helper is harmless, so failure paths need not check first.
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(1000);
    }
    process_.reset();
    received_.clear();
}

// Nothing here relies on an event loop: waitForFinished(0) makes QProcess look for an exit now,
// where state() alone could still say Running.
bool MetafileWorker::ensureRunning()
{
    // A helper that died since the last picture (killed, out of memory) is
    // noticed here, before a request is lost to it.
    if (process_ && (process_->state() == QProcess::NotRunning || process_->waitForFinished(0)))
        stopWorker();
    if (process_)
        return true;
    process_ = std::make_unique<QProcess>();
    // Its diagnostics go where the program's go; only replies come on stdout.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(executable_, QStringList());
    if (!process_->waitForStarted(int(timeout_.count()))) {
        process_.reset();
        return false;
    }
    // The first start leaves restartCount_ at 0 and the second makes it 1; a failed start counts
    // in neither.
    if (++startCount_ > 1)
        ++restartCount_;
    return true;
}

MetafileWorker::Delivery MetafileWorker::send(const QByteArray& request, const QDeadlineTimer& deadline)
{
    received_.clear();
    // write() only queues the bytes; the waits below push them into the pipe.
    process_->write(request);
    while (process_->bytesToWrite() > 0) {
        if (deadline.hasExpired())
            return Delivery::TimedOut;
        // A false return may only mean that time ran out, which the check at the top of the loop
        // then reports.
        if (!process_->waitForBytesWritten(int(deadline.remainingTime()))
            && (process_->state() == QProcess::NotRunning || process_->error() == QProcess::WriteError))
            return Delivery::HelperGone;
    }
    return Delivery::Delivered;
}

// Complete with the reply; Broken when the helper said something else;
// Incomplete when it died or the time ran out first.
WorkerProtocol::ReplyState MetafileWorker::receive(const QDeadlineTimer& deadline, WorkerProtocol::Reply& reply)
{
    while (true) {
        received_.append(process_->readAllStandardOutput());
        const WorkerProtocol::ReplyState state = WorkerProtocol::takeReply(received_, reply);
        // Output is read and parsed before the state is looked at, so a whole reply from a helper
        // that has just exited still counts.
        if (state != WorkerProtocol::ReplyState::Incomplete || process_->state() == QProcess::NotRunning
            || deadline.hasExpired())
            return state;
        process_->waitForReadyRead(int(deadline.remainingTime()));
    }
}

MetafileDecodeResult MetafileWorker::failAndStop(MetafileDecodeResult result, const QString& error)
{
    // A late reply from this helper would otherwise be read as the answer to the next picture.
    stopWorker();
    result.error = error;
    return result;
}

MetafileDecodeResult MetafileWorker::decode(const QByteArray& fileBytes, double twipsPerPixel, qreal devicePixelRatio)
{
    return decode(fileBytes, twipsPerPixel, twipsPerPixel, devicePixelRatio);
}

MetafileDecodeResult MetafileWorker::decode(const QByteArray& fileBytes, double twipsPerPixelX,
                                            double twipsPerPixelY, qreal devicePixelRatio)
{
    MetafileDecodeResult result;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(fileBytes.constData()),
                                         std::size_t(fileBytes.size()));
    if (sniffMetafile(bytes) == MetafileKind::NotMetafile) {
        result.error = MetafileMessage::notMetafile();
        return result;
    }
    const auto size = metafileSizeTwips(bytes);
    if (!size) {
        result.error = MetafileMessage::noSize();
        return result;
    }
    // Set before the remaining checks, so later failures still report the size.
    result.widthTwips = size->width;
    result.heightTwips = size->height;
    // For example, 1440 twips at 15 twips a pixel and a ratio of 2 give 192 pixels.
    const auto pixels = renderPixelSize(*size, twipsPerPixelX, twipsPerPixelY, devicePixelRatio);
    if (!pixels || quint64(fileBytes.size()) > WorkerProtocol::MaxMetafileBytes) {
        result.error = MetafileMessage::tooLarge();
        return result;
    }

    const QDeadlineTimer deadline(timeout_);
    const QByteArray request = WorkerProtocol::encodeRequest(fileBytes, QSize(pixels->width, pixels->height));
    // A helper that died before taking the whole request (killed while
    // idle) never saw the file: a fresh one gets it, once.
    Delivery delivery = Delivery::HelperGone;
    for (int attempt = 0; attempt < 2 && delivery == Delivery::HelperGone; ++attempt) {
        if (!ensureRunning()) {
            result.error = MetafileMessage::workerMissing();
            return result;
        }
        delivery = send(request, deadline);
        if (delivery == Delivery::HelperGone)
            stopWorker();
    }
    if (delivery == Delivery::HelperGone)
        return failAndStop(result, MetafileMessage::workerCrashed());
    if (delivery == Delivery::TimedOut)
        return failAndStop(result, MetafileMessage::workerTimedOut());
    // Counts requests handed over in full, whether or not a picture comes back.
    ++decodeCount_;

    WorkerProtocol::Reply reply;
    // From here nothing is resent: a helper that dies now may have died of this very file.
    switch (receive(deadline, reply)) {
    case WorkerProtocol::ReplyState::Complete: break;
    case WorkerProtocol::ReplyState::Broken: return failAndStop(result, MetafileMessage::workerGarbled());
    case WorkerProtocol::ReplyState::Incomplete:
        return failAndStop(result, process_->state() == QProcess::NotRunning ? MetafileMessage::workerCrashed()
                                                                               : MetafileMessage::workerTimedOut());
    }
    if (!received_.isEmpty())  // more than was asked for: not to be trusted
        return failAndStop(result, MetafileMessage::workerGarbled());
    // A refusal in a well-formed reply leaves the helper running for the next picture.
    if (!reply.error.isEmpty()) {
        result.error = reply.error;
        return result;
    }
    if (reply.image.size() != QSize(pixels->width, pixels->height))
        return failAndStop(result, MetafileMessage::workerGarbled());
    result.ok = true;
    result.image = std::move(reply.image);
    result.image.setDevicePixelRatio(devicePixelRatio);
    return result;
}
