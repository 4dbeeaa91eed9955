#pragma once
// Decodes in the window's process, one request per turn of the event loop,
// until the decoding service takes over.

#include "picturedecoder.h"

#include <QList>
#include <memory>

class MetafileWorker;

class InProcessDecoder : public PictureDecoder {
    Q_OBJECT
public:
    explicit InProcessDecoder(QString metafileWorkerPath, QObject* parent = nullptr);
    ~InProcessDecoder() override;

    Ticket decodePicture(const PictureRequest& request) override;
    Ticket readPositions(const QString& path, std::size_t maxRecords) override;
    void cancel(Ticket ticket) override;
    void shutDown() override;

private:
    struct Job {
        Ticket ticket = 0;
        PictureRequest picture;
        QString positions;
        std::size_t maxRecords = 0;
    };
    void schedule();
    void runOne();
    DecodedPicture decode(const PictureRequest& request);

    QString workerPath_;
    std::unique_ptr<MetafileWorker> worker_;
    QList<Job> jobs_;
    Ticket next_ = 1;
    bool scheduled_ = false;
};
