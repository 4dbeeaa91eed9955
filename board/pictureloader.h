#pragma once
// Loads the picture files the commands name, through the decoder: the window
// itself never decodes. Answers come later, on the window's thread. A file
// is decoded once while it is unchanged on disk, however many names lead to
// it, and every element that shows it shares the pixels. All pictures held
// together stay within one budget of decoded pixels.

#include "nameresolver.h"
#include "picture.h"
#include "picturesource.h"
#include "tickettable.h"
#include "twips.h"

#include <QHash>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

struct PictureLoad {
    Picture picture;
    DecodeFailure failure = DecodeFailure::None;
    bool overBudget = false;  // decoded, but the board holds its budget of pixels already
    bool cancelled = false;   // the load was stopped before an answer came
    QSize pixelSize;          // the picture's size in pixels, when known
    bool ok() const { return failure == DecodeFailure::None && !overBudget && !cancelled; }
};

class PictureLoader : public QObject {
    Q_OBJECT
public:
    using Ticket = std::uint64_t;
    struct Answer {
        Ticket ticket = 0;
        PictureLoad load;
    };

    PictureLoader(QString appDir, TwipScale scale, qreal devicePixelRatio, PictureSource& decoder,
                  qint64 pixelBudget = defaultPixelBudget());

    // Starts loading an app-relative name, resolved with names; the answer
    // comes through loaded(), never from inside this call. The empty name
    // gives the empty picture.
    Ticket request(const QString& name, NameResolver& names);
    // The same for a name resolved already (file is what names.resolve(name)
    // gave): nothing is asked of the file system.
    Ticket request(const QString& name, const ResolvedName& file);
    // Requests made while one lives reach the decoder together when it
    // goes: one hand-over for a slice of thousands.
    class RequestBatch {
    public:
        explicit RequestBatch(PictureLoader& loader) : loader_(loader) { loader_.decoder_.holdRequests(true); }
        ~RequestBatch() { loader_.decoder_.holdRequests(false); }
        RequestBatch(const RequestBatch&) = delete;
        RequestBatch& operator=(const RequestBatch&) = delete;
    private:
        PictureLoader& loader_;
    };
    // Room for this many more files being decoded and kept, made once by a
    // command about to ask for thousands: the table of files then never
    // grows (and hashes every key again) in the middle of a load.
    void expect(qsizetype files);
    // Reads a position file through the decoder; the answer comes through
    // positionsRead().
    Ticket readPositions(const QString& path, std::size_t maxRecords);
    // A cancelled request gets no answer.
    void cancel(Ticket ticket);
    void cancelPositions(Ticket ticket);
    // The window is closing: every decode ends now.
    void shutDown();

    // A drawing shown now, drawn again at ratio (the screen's ratio times
    // the view's zoom): answered through loaded() like request(), with the
    // picture as it is when nothing better can be had. Within the budget.
    Ticket requestSharper(const Picture& shown, qreal ratio);

    // Forgets decoded pictures that no element shows any more.
    void releaseUnused();

    int decodeCount() const { return decodes_; }
    qint64 pixelBudget() const { return budget_; }
    qint64 pixelsHeld() const { return held_; }
    const QString& applicationDirectory() const { return appDir_; }

    // A quarter of the machine's memory in 4-byte pixels, at least one
    // largest picture and at most MaxBudgetPixels.
    static qint64 defaultPixelBudget();
    static constexpr qint64 MaxPixels = 64LL * 1024 * 1024;  // one picture
    static constexpr int MaxSide = 32767;
    static constexpr qint64 MaxBudgetPixels = 512LL * 1024 * 1024;  // 2 GiB of pixels

signals:
    void loaded(PictureLoader::Ticket ticket, const PictureLoad& load);
    // The same answers again, once for all that came together (a batch of
    // the decoder's, or those ready on one turn of the event loop), after
    // their loaded(): a receiver of thousands of answers works once a batch.
    void loadedTogether(const QList<PictureLoader::Answer>& answers);
    void positionsRead(PictureLoader::Ticket ticket, const ReadPosResult& result);

private:
    using FileKey = QPair<quint64, quint64>;  // device, inode
    // The tickets that wait for one decode, in the order asked: mostly
    // one, kept without a list.
    class Waiting {
    public:
        void add(Ticket ticket)
        {
            if (first_ == 0)
                first_ = ticket;
            else
                more_.append(ticket);
        }
        void remove(Ticket ticket)
        {
            if (ticket == first_)
                first_ = more_.isEmpty() ? 0 : more_.takeFirst();
            else
                more_.removeOne(ticket);
        }
        bool isEmpty() const { return first_ == 0; }
        qsizetype count() const { return first_ == 0 ? 0 : 1 + more_.size(); }
        Ticket at(qsizetype i) const { return i == 0 ? first_ : more_[i - 1]; }
    private:
        Ticket first_ = 0;  // tickets start at 1
        QList<Ticket> more_;
    };
    // One file on disk: its decoded picture, kept while it is unchanged,
    // and the decode under way, if any. An answer finds its file through
    // its ticket, without a look-up: entries never move while they live.
    struct FileEntry {
        FileKey key;
        QString path;  // to decode it, and to draw it again, sharper
        bool kept = false;
        FileStamp keptStamp;
        PictureLoad result;
        qint64 pixels = 0;
        bool decoding = false;
        FileStamp decodingStamp;
        PictureSource::Ticket decoderTicket = 0;
        Waiting waiting;
    };
    // A drawing drawn again with more pixels, held while something shows it.
    struct Sharper {
        Picture picture;
        qint64 pixels = 0;
        QString path;
        qreal ratio = 1;
    };

    void answerSoon(Ticket ticket, const PictureLoad& load);
    void answerReady();
    void picturesDecoded(const QList<DecodedAnswer>& answers);
    void pictureDecoded(PictureSource::Ticket decoderTicket, const DecodedPicture& decoded, QList<Answer>& together);
    PictureLoad admit(const DecodedPicture& decoded, qint64& pixels, qreal askedRatio);
    void sharperDecoded(PictureSource::Ticket decoderTicket, const DecodedPicture& decoded, QList<Answer>& together);
    bool sizeAgreesWithPixels(const DecodedPicture& decoded, qreal askedRatio) const;

    QString appDir_;
    TwipScale scale_;
    qreal devicePixelRatio_;
    PictureSource& decoder_;
    qint64 budget_;
    qint64 held_ = 0;
    FileEntry& entryFor(const FileKey& key);
    // Forgets a file kept for nothing and decoded by nobody.
    void dropIfIdle(FileEntry& entry);
    void recycle(FileEntry& entry);  // its place, for the next file

    // The files by key, a small table; the entries themselves in the order
    // first asked for, where they stay put, their places used again once
    // they are forgotten.
    QHash<FileKey, FileEntry*> files_;
    static constexpr std::size_t EntriesPerBlock = 256;
    std::vector<std::unique_ptr<FileEntry[]>> entryBlocks_;
    std::size_t usedInLastBlock_ = EntriesPerBlock;
    std::vector<FileEntry*> freeEntries_;
    TicketTable<FileEntry*> byDecoderTicket_;
    // Sharper drawings being decoded: the decoder's ticket, ours and the
    // picture shown meanwhile.
    QHash<PictureSource::Ticket, QPair<Ticket, Sharper>> sharpening_;
    QList<Sharper> sharper_;
    TicketTable<FileEntry*> waitingOn_;
    QList<Answer> ready_;  // answered on the next turn of the event loop
    bool readyScheduled_ = false;
    Ticket next_ = 1;
    int decodes_ = 0;
};
