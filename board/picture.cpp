/*
 * Fills one block per decoded image for copies to point to, and draws the crossed box once, on
 * first request.
 */
#include "picture.h"

#include <QPainter>

Picture::Picture(QImage image, float widthTwips, float heightTwips, bool drawing)
{
    // Opacity and size are read before the move below empties image; a null image counts as not
    // opaque.
    const bool opaque = !image.isNull() && !image.hasAlphaChannel();
    const QSize shownSize = image.deviceIndependentSize().toSize();
    data_ = std::make_shared<Data>(Data{std::move(image), widthTwips, heightTwips, false, drawing, opaque, shownSize});
}

const QImage& Picture::image() const
{
    // Gives the empty picture an image that outlives the call, since a reference is returned.
    static const QImage none;
    return data_ ? data_->image : none;
}

Picture Picture::placeholder()
{
    // One placeholder for the whole process: thousands of broken entries in a
    // position file must not mean thousands of pixmaps.
    static const Picture shared = [] {
        const int side = 32;
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(255, 255, 255, 200));
        QPainter painter(&image);
        painter.setPen(QPen(QColor(200, 0, 0), 2));
        // The 2-wide pen centred on 1 and 31 covers 0 to 32, right to the image's edges.
        painter.drawRect(QRectF(1, 1, side - 2, side - 2));
        painter.drawLine(QPointF(1, 1), QPointF(side - 1, side - 1));
        painter.drawLine(QPointF(side - 1, 1), QPointF(1, side - 1));
        painter.end();
        Picture picture(image, PlaceholderTwips, PlaceholderTwips);
        // Allowed because the block was created non-const, and done before any copy shares it.
        std::const_pointer_cast<Data>(picture.data_)->placeholder = true;
        return picture;
    }();
    return shared;
}
