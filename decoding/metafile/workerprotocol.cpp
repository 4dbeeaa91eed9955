/*
 * Frames metafile requests and replies as a byte count plus body, and parses them again.
 * encodeRequest writes the count, while decodeRequestBody expects it already stripped. encodeReply
 * converts the image and appends its rows to what encodeReplyHead builds. takeReply works on a
 * buffer that grows as bytes arrive, so it is called again after Incomplete.
 */
#include "workerprotocol.h"

#include <QtEndian>

#include <cstring>

namespace WorkerProtocol {

namespace {

void appendU32(QByteArray& out, quint32 value)
{
    const quint32 little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&little), 4);
}

quint32 u32At(const QByteArray& bytes, qsizetype offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

}  // namespace

QByteArray encodeRequest(const QByteArray& metafile, QSize pixels)
{
    QByteArray out;
    out.reserve(metafile.size() + 12);
    // The count leaves out its own four bytes: a 100-byte metafile gives a count of 108 in a
    // message of 112 bytes.
    appendU32(out, quint32(metafile.size() + 8));
    appendU32(out, quint32(pixels.width()));
    appendU32(out, quint32(pixels.height()));
    out.append(metafile);
    return out;
}

std::optional<Request> decodeRequestBody(const QByteArray& body)
{
    if (body.size() < 8)
        return std::nullopt;
    const quint32 width = u32At(body, 0);
    const quint32 height = u32At(body, 4);
    // The size is tested before it is narrowed to int, where 4294967295 would become -1.
    if (!isSaneRenderSize(width, height))
        return std::nullopt;
    return Request{QSize(int(width), int(height)), body.mid(8)};
}

QByteArray encodeReplyHead(const QImage& image, const QString& error)
{
    const bool rendered = error.isEmpty() && !image.isNull();
    // The cut is made in UTF-8 bytes, not characters, because takeReply refuses a text of more
    // than MaxErrorBytes bytes.
    const QByteArray text = rendered ? QByteArray() : error.toUtf8().left(MaxErrorBytes);
    const quint64 pixelBytes = rendered ? quint64(image.width()) * quint64(image.height()) * 4 : 0;
    QByteArray out;
    // Counts the pixels though they are not appended here: a 2 × 3 image gives 13 + 24 = 37, and
    // the sender still owes 24 bytes after this head.
    appendU32(out, quint32(13 + text.size() + pixelBytes));
    out.append(char(rendered ? 0 : 1));
    appendU32(out, rendered ? quint32(image.width()) : 0);
    appendU32(out, rendered ? quint32(image.height()) : 0);
    appendU32(out, quint32(text.size()));
    out.append(text);
    return out;
}

QByteArray encodeReply(const QImage& image, const QString& error)
{
    const bool rendered = error.isEmpty() && !image.isNull();
    const QImage pixels = rendered ? image.convertToFormat(QImage::Format_ARGB32_Premultiplied) : QImage();
    QByteArray out = encodeReplyHead(pixels, rendered ? QString() : error);
    const qsizetype rowBytes = qsizetype(pixels.width()) * 4;
    out.reserve(out.size() + rowBytes * pixels.height());
    // Copies rowBytes of each line rather than the image's stride, so that padding after a row
    // can't shift the next one.
    for (int y = 0; y < pixels.height(); ++y)
        out.append(reinterpret_cast<const char*>(pixels.constScanLine(y)), rowBytes);
    return out;
}

ReplyState takeReply(QByteArray& buffer, Reply& reply)
{
    if (buffer.size() < 4)
        return ReplyState::Incomplete;
    const quint64 count = u32At(buffer, 0);
    // Judged as soon as the count is there, so that an impossible one fails at once instead of
    // waiting for bytes that may never come.
    if (count < 13 || count > MaxReplyBytes)
        return ReplyState::Broken;
    if (quint64(buffer.size()) < 4 + count)
        return ReplyState::Incomplete;

    // Points into buffer without a copy, so buffer must stay unchanged until the text and pixels
    // have been read.
    const char* body = buffer.constData() + 4;
    const char status = body[0];
    const quint64 width = qFromLittleEndian<quint32>(body + 1);
    const quint64 height = qFromLittleEndian<quint32>(body + 5);
    const quint64 textBytes = qFromLittleEndian<quint32>(body + 9);
    if (textBytes > MaxErrorBytes || 13 + textBytes > count)
        return ReplyState::Broken;
    if (status == 1) {
        const QString error = QString::fromUtf8(body + 13, qsizetype(textBytes));
        if (width != 0 || height != 0 || 13 + textBytes != count || error.isEmpty())
            return ReplyState::Broken;
        reply = Reply{QImage(), error};
    } else {
        // The size test comes before the product, which could wrap 64 bits for arbitrary 32-bit
        // sides.
        if (status != 0 || textBytes != 0 || !isSaneRenderSize(qint64(width), qint64(height))
            || 13 + width * height * 4 != count)
            return ReplyState::Broken;
        QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return ReplyState::Broken;
        const qsizetype rowBytes = qsizetype(width) * 4;
        for (int y = 0; y < int(height); ++y)
            std::memcpy(image.scanLine(y), body + 13 + rowBytes * y, std::size_t(rowBytes));
        reply = Reply{std::move(image), QString()};
    }
    // Bytes after this reply stay for the next call. Incomplete and Broken return earlier, with
    // buffer and reply as they were.
    buffer.remove(0, qsizetype(4 + count));
    return ReplyState::Complete;
}

}  // namespace WorkerProtocol
