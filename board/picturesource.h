#pragma once
// What the picture loader asks to have pictures and position files decoded:
// asynchronous, an answer per ticket through a signal, pictures in batches,
// never from inside the call that asked. The decoding service stands behind it in the program;
// tests put a scripted one there to decide when each answer comes.

#include "decodingservice.h"

#include <QObject>

class PictureSource : public QObject {
    Q_OBJECT
public:
    using Ticket = std::uint64_t;
    using QObject::QObject;

    // Every ticket given is above all given before.
    virtual Ticket decodePicture(const PictureRequest& request) = 0;
    virtual Ticket readPositions(const QString& path, std::size_t maxRecords) = 0;
    // A cancelled request gets no answer.
    virtual void cancel(Ticket ticket) = 0;
    // Requests made while held may go on to the decoding together when the
    // hold ends (nothing is lost or answered differently either way).
    virtual void holdRequests(bool hold) { Q_UNUSED(hold); }
    // Ends the decoding at once, helpers included: the window is closing.
    virtual void shutDown() = 0;

signals:
    // Pictures finished since the last batch, never none; a ticket cancelled
    // while an earlier answer of the same batch is handled is to be skipped.
    void picturesDecoded(const QList<DecodedAnswer>& answers);
    void positionsRead(PictureSource::Ticket ticket, const ReadPosResult& result);
};
