/*
 * Forwards picture and position requests to a DecodingService that service() creates on demand,
 * and passes its results on as this object's own signals. Both request methods go through
 * service(), so either can start it.
 */
#include "servicedecoder.h"

ServiceDecoder::ServiceDecoder(QString helperExecutable, QObject* parent)
    : PictureSource(parent), helperExecutable_(std::move(helperExecutable))
{
}

ServiceDecoder::~ServiceDecoder() = default;

DecodingService& ServiceDecoder::service()
{
    if (!service_) {
        DecodingService::Options options;
        options.helperExecutable = helperExecutable_;
        service_ = std::make_unique<DecodingService>(options);
        // Connected anew for each service: destroying the old one in shutDown() also drops its
        // connections.
        connect(service_.get(), &DecodingService::picturesDecoded, this, &PictureSource::picturesDecoded);
        connect(service_.get(), &DecodingService::positionsRead, this,
                [this](DecodingService::Ticket ticket, const ReadPosResult& result) {
                    emit positionsRead(ticket, result);
                });
    }
    return *service_;
}

PictureSource::Ticket ServiceDecoder::decodePicture(const PictureRequest& request)
{
    return service().decodePicture(request);
}

// A hold creates the service if needed, so that it covers later requests; a release without one
// does nothing. shutDown() forgets the hold.
void ServiceDecoder::holdRequests(bool hold)
{
    // Before the first request there is nothing to hold.
    if (service_ || hold)
        service().holdRequests(hold);
}

PictureSource::Ticket ServiceDecoder::readPositions(const QString& path, std::size_t maxRecords)
{
    return service().readPositions(path, maxRecords);
}

void ServiceDecoder::cancel(Ticket ticket)
{
    // Tests the pointer directly, since service() would start one just to cancel.
    if (service_)
        service_->cancel(ticket);
}

void ServiceDecoder::shutDown()
{
    // Its destructor ends every helper without waiting for a decode.
    service_.reset();
}
