#include "boardpicture.h"

#include "picturebox.h"
#include "safesave.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

namespace BoardPicture {

QImage of(const PictureBox& board)
{
    // The board's own pixels, worked out from its twips as the box places
    // itself: the widget may be shown zoomed, the picture never is.
    const TwipScale& scale = board.scale();
    const int left = scale.xToPixels(board.Left());
    const int top = scale.yToPixels(board.Top());
    const QSize size(scale.xToPixels(board.Left() + board.Width()) - left,
                     scale.yToPixels(board.Top() + board.Height()) - top);
    if (size.isEmpty())
        return QImage();
    // Opaque: the box fills its area before it paints, so an alpha channel
    // would only make the file larger.
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    QPainter painter(&image);
    board.paintBoard(painter, QRect(QPoint(0, 0), size), false);
    return image;
}

PosFileResult save(const QImage& image, const QString& fullPath)
{
    // Encoded in memory first: a picture that can't be encoded never
    // reaches the disk, and the file is then written in one safe step.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG")) {
        PosFileResult failed;
        failed.problem = PosFileProblem::WriteFailed;
        return failed;
    }
    return SaveFileSafely(QFile::encodeName(fullPath).toStdString(),
                          std::string_view(bytes.constData(), size_t(bytes.size())));
}

QString withPngSuffix(const QString& fullPath)
{
    if (!QFileInfo(fullPath).suffix().isEmpty())
        return fullPath;
    return fullPath + QStringLiteral(".png");
}

}  // namespace BoardPicture
