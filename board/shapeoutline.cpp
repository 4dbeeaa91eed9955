#include "shapeoutline.h"

#include <QPainter>

ShapeOutline::ShapeOutline(const TwipScale& scale) : scale_(scale)
{
    // The frame only marks; clicks go to the picture beneath it.
    setAcceptedMouseButtons(Qt::NoButton);
    move(left_, top_, width_, height_);
}

void ShapeOutline::move(float left, float top, float width, float height)
{
    prepareGeometryChange();
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    setPos(scale_.xToPixels(left), scale_.yToPixels(top));
}

void ShapeOutline::setBorderWidth(int pixels)
{
    prepareGeometryChange();
    borderWidth_ = pixels;
}

QRectF ShapeOutline::outlineRect() const
{
    return QRectF(0, 0, scale_.xToPixels(left_ + width_) - scale_.xToPixels(left_),
                  scale_.yToPixels(top_ + height_) - scale_.yToPixels(top_));
}

QRectF ShapeOutline::boundingRect() const
{
    const qreal half = borderWidth_ / 2.0 + 1;
    return outlineRect().adjusted(-half, -half, half, half);
}

void ShapeOutline::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // The line runs inside the rectangle's edges, so the frame never reaches
    // past its own geometry.
    QPen pen(Qt::black, borderWidth_, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const qreal inset = borderWidth_ / 2.0;
    painter->drawRect(outlineRect().adjusted(inset, inset, -inset, -inset));
}
