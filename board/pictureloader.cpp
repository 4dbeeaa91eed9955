#include "pictureloader.h"

#include "offthreadfree.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <unistd.h>

PictureLoader::PictureLoader(QString appDir, TwipScale scale, qreal devicePixelRatio, PictureSource& decoder,
                             qint64 pixelBudget)
    : appDir_(std::move(appDir)),
      scale_(scale),
      devicePixelRatio_(devicePixelRatio),
      decoder_(decoder),
      budget_(pixelBudget)
{
    connect(&decoder_, &PictureSource::picturesDecoded, this, &PictureLoader::picturesDecoded);
    connect(&decoder_, &PictureSource::positionsRead, this,
            [this](PictureSource::Ticket ticket, const ReadPosResult& result) { emit positionsRead(ticket, result); });
}

qint64 PictureLoader::defaultPixelBudget()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return MaxPixels;
    const qint64 quarterInPixels = qint64(pages) * pageSize / 4 / 4;
    return std::clamp(quarterInPixels, MaxPixels, MaxBudgetPixels);
}

PictureLoader::Ticket PictureLoader::request(const QString& name, NameResolver& names)
{
    return request(name, name.isEmpty() ? ResolvedName{} : names.resolve(name));
}

PictureLoader::Ticket PictureLoader::request(const QString& name, const ResolvedName& file)
{
    const Ticket ticket = next_++;
    if (name.isEmpty()) {
        answerSoon(ticket, PictureLoad{});
        return ticket;
    }
    if (!file.found || !file.regularFile) {
        PictureLoad failed;
        failed.failure = file.found ? DecodeFailure::NotAFile : DecodeFailure::NotFound;
        answerSoon(ticket, failed);
        return ticket;
    }
    const FileKey key(file.stamp.device, file.stamp.inode);
    FileEntry& entry = entryFor(key);
    if (entry.kept && entry.keptStamp == file.stamp) {
        answerSoon(ticket, entry.result);
        return ticket;
    }
    if (!entry.decoding || !(entry.decodingStamp == file.stamp)) {
        if (entry.decoding) {
            // The file changed under a decode: its answer would be stale.
            decoder_.cancel(entry.decoderTicket);
            byDecoderTicket_.erase(entry.decoderTicket);
        }
        ++decodes_;
        PictureRequest asked{file.path, scale_.twipsPerPixelX(), scale_.twipsPerPixelY(), devicePixelRatio_};
        entry.decoding = true;
        entry.decodingStamp = file.stamp;
        entry.decoderTicket = decoder_.decodePicture(asked);
        entry.path = file.path;
        const bool ascending = byDecoderTicket_.insert(entry.decoderTicket, &entry);
        Q_ASSERT_X(ascending, "PictureLoader", "a picture source gave a ticket below an earlier one");
        Q_UNUSED(ascending);
    }
    entry.waiting.add(ticket);
    waitingOn_.insert(ticket, &entry);
    return ticket;
}

void PictureLoader::expect(qsizetype files)
{
    // Reserving costs the table's index, not its entries, which come as
    // they are filled.
    if (files_.capacity() < files_.size() + files)
        files_.reserve(files_.size() + files);
}

PictureLoader::FileEntry& PictureLoader::entryFor(const FileKey& key)
{
    FileEntry*& slot = files_[key];
    if (!slot) {
        if (freeEntries_.empty()) {
            if (usedInLastBlock_ == EntriesPerBlock) {
                entryBlocks_.push_back(std::make_unique<FileEntry[]>(EntriesPerBlock));
                usedInLastBlock_ = 0;
            }
            slot = &entryBlocks_.back()[usedInLastBlock_++];
        } else {
            slot = freeEntries_.back();
            freeEntries_.pop_back();
        }
        slot->key = key;
    }
    return *slot;
}

void PictureLoader::dropIfIdle(FileEntry& entry)
{
    if (entry.kept || entry.decoding)
        return;
    files_.remove(entry.key);
    recycle(entry);
}

void PictureLoader::recycle(FileEntry& entry)
{
    entry = FileEntry{};
    freeEntries_.push_back(&entry);
}

PictureLoader::Ticket PictureLoader::readPositions(const QString& path, std::size_t maxRecords)
{
    return decoder_.readPositions(path, maxRecords);
}

void PictureLoader::cancel(Ticket ticket)
{
    ready_.removeIf([ticket](const Answer& answer) { return answer.ticket == ticket; });
    const std::optional<FileEntry*> waitedOn = waitingOn_.take(ticket);
    if (!waitedOn)
        return;
    FileEntry& entry = **waitedOn;
    entry.waiting.remove(ticket);
    // Nobody else waits for this file: its decode can stop.
    if (entry.waiting.isEmpty()) {
        decoder_.cancel(entry.decoderTicket);
        byDecoderTicket_.erase(entry.decoderTicket);
        entry.decoding = false;
        dropIfIdle(entry);
    }
}

void PictureLoader::cancelPositions(Ticket ticket)
{
    // A position file's ticket is the decoder's own.
    decoder_.cancel(ticket);
}

void PictureLoader::shutDown()
{
    ready_.clear();
    sharpening_.clear();
    for (auto it = files_.begin(); it != files_.end();) {
        FileEntry& entry = **it;
        entry.decoding = false;
        entry.waiting = {};
        if (entry.kept) {
            ++it;
        } else {
            it = files_.erase(it);
            recycle(entry);
        }
    }
    byDecoderTicket_.clear();
    waitingOn_.clear();
    decoder_.shutDown();
}

void PictureLoader::releaseUnused()
{
    // The pictures go on a pool thread: the last of tens of thousands
    // gives back their memory a slab at a time, which took the window's
    // thread 34 ms for a board of 32767 GIFs and 43 ms for 2000 JPEGs
    // when the next Open cleared it.
    std::vector<Picture> released;
    sharper_.removeIf([this, &released](const Sharper& sharper) {
        if (sharper.picture.useCount() > 1)
            return false;
        held_ -= sharper.pixels;
        released.push_back(sharper.picture);  // the last once the list lets go
        return true;
    });
    for (auto it = files_.begin(); it != files_.end();) {
        FileEntry& entry = **it;
        // The table itself holds one reference; no element holds another.
        if (entry.kept && entry.result.picture.useCount() <= 1) {
            held_ -= entry.pixels;
            entry.kept = false;
            released.push_back(std::move(entry.result.picture));
            entry.result = {};
            entry.pixels = 0;
        }
        // One being decoded stays: its ticket leads to it.
        if (entry.kept || entry.decoding) {
            ++it;
        } else {
            it = files_.erase(it);
            recycle(entry);
        }
    }
    if (!released.empty())
        freeOffThread(std::move(released));
}

void PictureLoader::answerSoon(Ticket ticket, const PictureLoad& load)
{
    ready_.append({ticket, load});
    if (readyScheduled_)
        return;
    readyScheduled_ = true;
    QTimer::singleShot(0, this, [this] { answerReady(); });
}

void PictureLoader::answerReady()
{
    readyScheduled_ = false;
    const auto answers = std::exchange(ready_, {});
    const QPointer<PictureLoader> alive(this);
    for (const Answer& answer : answers) {
        emit loaded(answer.ticket, answer.load);
        if (!alive)
            return;
    }
    emit loadedTogether(answers);
}

void PictureLoader::picturesDecoded(const QList<DecodedAnswer>& answers)
{
    // An answer may end the loader's owner; the rest of the batch is then nobody's.
    const QPointer<PictureLoader> alive(this);
    QList<Answer> together;
    together.reserve(answers.size());
    for (const DecodedAnswer& answer : answers) {
        pictureDecoded(answer.ticket, answer.picture, together);
        if (!alive)
            return;
    }
    if (!together.isEmpty())
        emit loadedTogether(together);
}

PictureLoader::Ticket PictureLoader::requestSharper(const Picture& shown, qreal ratio)
{
    const Ticket ticket = next_++;
    // The file a drawing came from: its cache entry, or the one it was
    // drawn again from.
    QString path;
    for (const FileEntry* file : std::as_const(files_)) {
        if (file->kept && file->result.picture.sharesWith(shown))
            path = file->path;
    }
    for (const Sharper& sharper : sharper_) {
        if (sharper.picture.sharesWith(shown))
            path = sharper.path;
    }
    PictureLoad asShown;
    asShown.picture = shown;
    if (!shown.isDrawing() || path.isEmpty()) {
        answerSoon(ticket, asShown);
        return ticket;
    }
    // At the ratio it was first drawn at, the cached drawing is the answer.
    if (ratio <= devicePixelRatio_ * (1 + 1e-9)) {
        for (const FileEntry* file : std::as_const(files_)) {
            if (file->kept && file->path == path && file->result.ok())
                asShown = file->result;
        }
        answerSoon(ticket, asShown);
        return ticket;
    }
    PictureRequest asked{path, scale_.twipsPerPixelX(), scale_.twipsPerPixelY(), ratio};
    sharpening_.insert(decoder_.decodePicture(asked), {ticket, Sharper{shown, 0, path, ratio}});
    return ticket;
}

void PictureLoader::sharperDecoded(PictureSource::Ticket decoderTicket, const DecodedPicture& decoded,
                                   QList<Answer>& together)
{
    const auto [ticket, asked] = sharpening_.take(decoderTicket);
    PictureLoad load;
    load.picture = asked.picture;
    qint64 pixels = 0;
    // Anything short of a sharper drawing of the same size within the
    // budget leaves the picture as it is shown.
    const PictureLoad drawn = decoded.drawing ? admit(decoded, pixels, asked.ratio) : PictureLoad{};
    if (drawn.ok() && drawn.picture.widthTwips() == asked.picture.widthTwips()
        && drawn.picture.heightTwips() == asked.picture.heightTwips()) {
        sharper_.append(Sharper{drawn.picture, pixels, asked.path, asked.ratio});
        held_ += pixels;
        load.picture = drawn.picture;
    }
    together.append({ticket, load});
    emit loaded(ticket, load);
}

void PictureLoader::pictureDecoded(PictureSource::Ticket decoderTicket, const DecodedPicture& decoded,
                                   QList<Answer>& together)
{
    if (sharpening_.contains(decoderTicket)) {
        sharperDecoded(decoderTicket, decoded, together);
        return;
    }
    const std::optional<FileEntry*> decodedFor = byDecoderTicket_.take(decoderTicket);
    if (!decodedFor)
        return;  // cancelled after it was sent
    FileEntry& entry = **decodedFor;

    // Still decoding while admitted: making room may forget what is kept
    // of this file, but not the entry.
    qint64 pixels = 0;
    const PictureLoad load = admit(decoded, pixels, devicePixelRatio_);
    const Waiting waiting = std::exchange(entry.waiting, {});
    entry.decoding = false;
    // A picture over the budget isn't kept: once pictures are released it
    // may well fit. One kept of an older version of the file gives way.
    if (!load.overBudget) {
        if (entry.kept)
            held_ -= entry.pixels;
        entry.kept = true;
        entry.keptStamp = entry.decodingStamp;
        entry.result = load;
        entry.pixels = pixels;
        held_ += pixels;
    } else {
        dropIfIdle(entry);
    }
    const QPointer<PictureLoader> alive(this);
    for (qsizetype i = 0; i < waiting.count(); ++i) {
        const Ticket ticket = waiting.at(i);
        waitingOn_.erase(ticket);
        together.append({ticket, load});
        emit loaded(ticket, load);
        if (!alive)
            return;
    }
}

bool PictureLoader::sizeAgreesWithPixels(const DecodedPicture& decoded, qreal askedRatio) const
{
    // Raster pictures come at ratio 1; a drawing at the ratio asked, or
    // lower when it is over the limits at its own size.
    const double ratio = decoded.image.devicePixelRatio();
    if (!(ratio > 0) || ratio > std::max<qreal>(1, askedRatio) * (1 + 1e-9))
        return false;
    // A size given beside the pixels must be theirs, to within the rounding
    // of the drawing's size to whole pixels: a few pixels claiming to cover
    // kilometres would make the board and the window that large.
    const auto agrees = [ratio](float twips, int pixels, double twipsPerPixel) {
        if (twips == 0)
            return true;  // none given: the size is taken from the pixels
        const double expected = double(twips) / twipsPerPixel * ratio;
        return std::isfinite(expected) && std::abs(expected - pixels) <= 1.0;
    };
    return agrees(decoded.widthTwips, decoded.image.width(), scale_.twipsPerPixelX())
           && agrees(decoded.heightTwips, decoded.image.height(), scale_.twipsPerPixelY());
}

PictureLoad PictureLoader::admit(const DecodedPicture& decoded, qint64& pixels, qreal askedRatio)
{
    PictureLoad load;
    load.failure = decoded.failure;
    load.pixelSize = !decoded.pixelSize.isEmpty() ? decoded.pixelSize : decoded.image.size();
    if (!decoded.ok())
        return load;
    if (decoded.image.isNull()) {
        load.failure = DecodeFailure::HelperFailed;
        return load;
    }
    if (!sizeAgreesWithPixels(decoded, askedRatio)) {
        load.failure = DecodeFailure::HelperFailed;
        return load;
    }
    pixels = qint64(decoded.image.width()) * decoded.image.height();
    if (held_ + pixels > budget_) {
        releaseUnused();
        if (held_ + pixels > budget_) {
            load.overBudget = true;
            load.pixelSize = decoded.image.size();
            return load;
        }
    }
    const float width = decoded.widthTwips > 0 ? decoded.widthTwips : scale_.xToTwips(decoded.image.width());
    const float height = decoded.heightTwips > 0 ? decoded.heightTwips : scale_.yToTwips(decoded.image.height());
    // Shown from the memory the helper wrote: no copy of the pixels, and
    // no look at them here.
    load.picture = Picture(decoded.image, width, height, decoded.drawing);
    return load;
}
