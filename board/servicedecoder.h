#pragma once
// The program's decoder: the decoding service's pool of sandboxed helpers.
// Started with the first request; ended at once by shutDown(), and started
// afresh by a request after that.

#include "picturesource.h"

#include <memory>

class ServiceDecoder : public PictureSource {
    Q_OBJECT
public:
    explicit ServiceDecoder(QString helperExecutable, QObject* parent = nullptr);
    ~ServiceDecoder() override;

    Ticket decodePicture(const PictureRequest& request) override;
    void holdRequests(bool hold) override;
    Ticket readPositions(const QString& path, std::size_t maxRecords) override;
    void cancel(Ticket ticket) override;
    void shutDown() override;

private:
    DecodingService& service();

    QString helperExecutable_;
    std::unique_ptr<DecodingService> service_;
};
