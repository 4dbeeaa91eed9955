#pragma once
// A decoder whose answers the test decides: each request is held until the
// test lets it go (or answered on the next turn when nothing is held), with
// a solid picture of the size set for its file or the failure set for it.

#include "picturesource.h"

#include <QColor>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QList>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

class ScriptedDecoder : public PictureSource {
    Q_OBJECT
public:
    bool holding = false;
    QSize defaultSize{20, 20};
    QHash<QString, QSize> sizes;               // by file name
    QHash<QString, DecodedPicture> failures;   // by file name
    QStringList requested;                     // every file asked for, in order
    bool holdingPositions = false;
    int positionReads = 0;
    int cancels = 0;
    int shutDowns = 0;
    // When set, runs as each picture's pixels are freed, on the thread that
    // frees them.
    std::function<void()> pixelsFreed;

    Ticket decodePicture(const PictureRequest& request) override
    {
        const Ticket ticket = next_++;
        const QString file = QFileInfo(request.path).fileName();
        requested << file;
        held_.append({ticket, file});
        emit pictureRequested(file);
        if (!holding)
            QTimer::singleShot(0, this, [this, ticket] { release(ticket); });
        return ticket;
    }
    Ticket readPositions(const QString& path, std::size_t maxRecords) override
    {
        const Ticket ticket = next_++;
        ++positionReads;
        const auto answer = [this, ticket, path, maxRecords] {
            emit positionsRead(ticket, ReadPosFile(QFile::encodeName(path).toStdString(), maxRecords));
        };
        if (holdingPositions) {
            heldPositions_ = answer;
            heldPositionsTicket_ = ticket;
        }
        else
            QTimer::singleShot(0, this, answer);
        emit positionsRequested();
        return ticket;
    }
    // Answers a position file held back by holdingPositions.
    void releasePositions()
    {
        if (auto answer = std::exchange(heldPositions_, nullptr))
            answer();
    }
    void cancel(Ticket ticket) override
    {
        if (heldPositions_ && ticket == heldPositionsTicket_) {
            heldPositions_ = nullptr;
            ++cancels;
        }
        if (held_.removeIf([ticket](const auto& entry) { return entry.first == ticket; }) > 0)
            ++cancels;
    }
    void shutDown() override
    {
        ++shutDowns;
        heldPositions_ = nullptr;
        held_.clear();
    }

    int heldCount() const { return int(held_.size()); }
    // Answers the held request for file now.
    void releaseFile(const QString& file)
    {
        for (const auto& [ticket, name] : held_) {
            if (name == file) {
                release(ticket);
                return;
            }
        }
    }
    void releaseAll()
    {
        while (!held_.isEmpty())
            release(held_.first().first);
    }
    // Answers the held requests for these files in one batch, in this order.
    void releaseTogether(const QStringList& files)
    {
        QList<DecodedAnswer> batch;
        for (const QString& file : files) {
            for (const auto& [ticket, name] : held_) {
                if (name == file) {
                    batch.append(take(ticket));
                    break;
                }
            }
        }
        if (!batch.isEmpty())
            emit picturesDecoded(batch);
    }

signals:
    void pictureRequested(const QString& file);
    void positionsRequested();

private:
    void release(Ticket ticket)
    {
        const bool held = std::any_of(held_.cbegin(), held_.cend(), [ticket](const auto& entry) { return entry.first == ticket; });
        if (held)
            emit picturesDecoded({take(ticket)});
    }
    // The answer for a held ticket, no longer held.
    DecodedAnswer take(Ticket ticket)
    {
        QString file;
        held_.removeIf([&](const auto& entry) {
            if (entry.first != ticket)
                return false;
            file = entry.second;
            return true;
        });
        DecodedPicture answer = failures.value(file);
        if (!failures.contains(file)) {
            const QSize size = sizes.value(file, defaultSize);
            answer.image = pixelsFreed ? watchedImage(size) : QImage(size, QImage::Format_RGB32);
            answer.image.fill(QColor(0, 128, 0));
            answer.pixelSize = size;
        }
        return DecodedAnswer{ticket, answer};
    }

    QImage watchedImage(QSize size)
    {
        auto* pixels = new uchar[std::size_t(size.width()) * std::size_t(size.height()) * 4];
        auto* freed = new std::pair<uchar*, std::function<void()>>(pixels, pixelsFreed);
        return QImage(
            pixels, size.width(), size.height(), size.width() * 4, QImage::Format_RGB32,
            [](void* info) {
                auto* watched = static_cast<std::pair<uchar*, std::function<void()>>*>(info);
                delete[] watched->first;
                watched->second();
                delete watched;
            },
            freed);
    }

    QList<QPair<Ticket, QString>> held_;
    std::function<void()> heldPositions_;
    Ticket heldPositionsTicket_ = 0;
    Ticket next_ = 1;
};
