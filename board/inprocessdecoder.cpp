/*
 * Takes picture and position-file requests in the order asked, one per zero-delay timer shot. A
 * request only queues a job and returns its ticket; the answer comes later as a signal with that
 * ticket, so the caller can note the number first. Picture files are read whole into memory, then
 * metafiles go to a MetafileWorker and other formats to QImageReader. Each job blocks the event
 * loop while it runs.
 */
#include "inprocessdecoder.h"

#include "metafilecheck.h"
#include "metafileworker.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTimer>

InProcessDecoder::InProcessDecoder(QString metafileWorkerPath, QObject* parent)
    : PictureDecoder(parent), workerPath_(std::move(metafileWorkerPath))
{
}

// Defined here because the unique_ptr needs the complete MetafileWorker to delete it, and the
// header only declares that class.
InProcessDecoder::~InProcessDecoder() = default;

PictureDecoder::Ticket InProcessDecoder::decodePicture(const PictureRequest& request)
{
    jobs_.append(Job{next_, request, QString(), 0});
    schedule();
    return next_++;
}

PictureDecoder::Ticket InProcessDecoder::readPositions(const QString& path, std::size_t maxRecords)
{
    jobs_.append(Job{next_, PictureRequest{}, path, maxRecords});
    schedule();
    return next_++;
}

void InProcessDecoder::cancel(Ticket ticket)
{
    // Only a job still queued can be withdrawn; one that runOne() has taken out is still answered.
    jobs_.removeIf([ticket](const Job& job) { return job.ticket == ticket; });
}

void InProcessDecoder::shutDown()
{
    jobs_.clear();
    worker_.reset();
}

void InProcessDecoder::schedule()
{
    if (scheduled_ || jobs_.isEmpty())
        return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] { runOne(); });
}

void InProcessDecoder::runOne()
{
    scheduled_ = false;
    if (jobs_.isEmpty())
        return;
    const Job job = jobs_.takeFirst();
    // Booked before the work, so a slot that runs its own event loop doesn't hold up the jobs
    // left.
    schedule();
    if (!job.positions.isEmpty())
        emit positionsRead(job.ticket, ReadPosFile(QFile::encodeName(job.positions).toStdString(), job.maxRecords));
    else
        emit pictureDecoded(job.ticket, decode(job.picture));
}

DecodedPicture InProcessDecoder::decode(const PictureRequest& request)
{
    DecodedPicture result;
    QFile file(request.path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.failure = DecodeFailure::Unreadable;
        return result;
    }
    constexpr qint64 MaxFileBytes = 512LL * 1024 * 1024;
    // Read in pieces, never more than the bound, whatever size the file
    // claims.
    QByteArray bytes;
    char piece[65536];
    qint64 got = 0;
    while (bytes.size() <= MaxFileBytes && (got = file.read(piece, sizeof piece)) > 0)
        bytes.append(piece, got);
    // The loop still reads at the bound itself, so a file of exactly 536,870,912 bytes passes and
    // one byte more is TooLarge.
    if (bytes.size() > MaxFileBytes) {
        result.failure = DecodeFailure::TooLarge;
        return result;
    }
    if (bytes.isEmpty()) {
        // The loop ends alike on 0 at the end of the file and on -1 for an error; the file's error
        // state tells them apart.
        result.failure = file.error() == QFileDevice::NoError ? DecodeFailure::Empty : DecodeFailure::Unreadable;
        return result;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (sniffMetafile(std::span<const uint8_t>(data, size_t(bytes.size()))) != MetafileKind::NotMetafile) {
        // Made for the first metafile and kept for later ones until shutDown().
        if (!worker_)
            worker_ = std::make_unique<MetafileWorker>(workerPath_);
        const MetafileDecodeResult decoded = worker_->decode(bytes, request.twipsPerPixelX,
                                                             request.twipsPerPixelY, request.devicePixelRatio);
        if (!decoded.ok) {
            result.failure = DecodeFailure::Damaged;
            return result;
        }
        result.image = decoded.image;
        result.widthTwips = float(decoded.widthTwips);
        result.heightTwips = float(decoded.heightTwips);
        result.pixelSize = decoded.image.size();
        return result;
    }

    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (reader.format().isEmpty()) {
        result.failure = DecodeFailure::NotPicture;
        return result;
    }
    // Asked before the pixels are decoded, so a picture that states too large a size is refused
    // first: 8192 x 8192 just passes, 8193 x 8192 doesn't. The size stays in the result even when
    // decoding fails.
    const QSize size = reader.size();
    result.pixelSize = size;
    if (size.isValid() && (size.width() > 32767 || size.height() > 32767
                           || qint64(size.width()) * size.height() > 64LL * 1024 * 1024)) {
        result.failure = DecodeFailure::TooLarge;
        return result;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        result.failure = DecodeFailure::Damaged;
        return result;
    }
    if (image.hasAlphaChannel())
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // At 15 twips per pixel, an image 100 pixels wide becomes 1500 twips.
    result.widthTwips = float(image.width() * request.twipsPerPixelX);
    result.heightTwips = float(image.height() * request.twipsPerPixelY);
    result.pixelSize = image.size();
    result.image = std::move(image);
    return result;
}
