#pragma once
// What the program and its metafile helper process say to each other over
// the helper's stdin and stdout: one request, then one reply, each a 32-bit
// little-endian byte count followed by that many bytes.
//
//   request: width u32, height u32 (pixels wanted), the metafile's bytes
//   reply:   status u8 (0 rendered, 1 refused), width u32, height u32,
//            error length u32, error text (UTF-8), then, when rendered,
//            width × height × 4 bytes of ARGB32 premultiplied pixels,
//            top row first
//
// All integers little-endian.

#include "metafilecheck.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace WorkerProtocol {

inline constexpr quint32 MaxMetafileBytes = 256u * 1024 * 1024;
inline constexpr quint32 MaxRequestBytes = MaxMetafileBytes + 8;
inline constexpr quint32 MaxErrorBytes = 4096;
inline constexpr quint64 MaxReplyBytes = quint64(MaxRenderBytes) + 13 + MaxErrorBytes;

struct Request {
    QSize pixels;
    QByteArray metafile;
};

struct Reply {
    QImage image;   // null when refused
    QString error;  // empty when rendered
};

// The whole request, count included.
QByteArray encodeRequest(const QByteArray& metafile, QSize pixels);
// A request's bytes after the count; nullopt when they are not one.
std::optional<Request> decodeRequestBody(const QByteArray& body);

// The whole reply, count included: the image when error is empty.
QByteArray encodeReply(const QImage& image, const QString& error);
// The same without the pixel rows, for a sender that writes those straight
// from the image (a large one is not copied). image must be ARGB32
// premultiplied.
QByteArray encodeReplyHead(const QImage& image, const QString& error);

enum class ReplyState { Incomplete, Complete, Broken };
// Takes one whole reply off the front of buffer into reply. Incomplete
// while more bytes are due; Broken when the bytes can never be a reply.
ReplyState takeReply(QByteArray& buffer, Reply& reply);

}  // namespace WorkerProtocol
