#include "imageelement.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>

ImageElement::ImageElement(int16_t index, const TwipScale& scale, ElementMouseSink& sink)
    : scale_(scale), sink_(sink), index_(index)
{
    // The whole rectangle takes the mouse, transparent pixels included, as a
    // picture control does; it is also the cheapest hit test.
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
}

void ImageElement::move(float left, float top)
{
    left_ = left;
    top_ = top;
    setPos(scale_.xToPixels(left), scale_.yToPixels(top));
}

void ImageElement::setPicture(const Picture& picture)
{
    prepareGeometryChange();
    picture_ = picture;
    if (picture.isEmpty()) {
        width_ = EmptyWidth;
        height_ = EmptyHeight;
    } else {
        width_ = picture.widthTwips();
        height_ = picture.heightTwips();
    }
    update();
}

QRectF ImageElement::boundingRect() const
{
    return QRectF(0, 0, scale_.xToPixels(width_), scale_.yToPixels(height_));
}

void ImageElement::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (picture_.isEmpty())
        return;
    painter->drawPixmap(boundingRect(), picture_.pixmap(), QRectF(picture_.pixmap().rect()));
}

static int16_t shiftState(Qt::KeyboardModifiers modifiers)
{
    int16_t shift = 0;
    if (modifiers & Qt::ShiftModifier)
        shift |= 1;
    if (modifiers & Qt::ControlModifier)
        shift |= 2;
    if (modifiers & Qt::AltModifier)
        shift |= 4;
    return shift;
}

static int16_t buttonValue(Qt::MouseButtons buttons)
{
    int16_t value = 0;
    if (buttons & Qt::LeftButton)
        value |= 1;
    if (buttons & Qt::RightButton)
        value |= 2;
    if (buttons & Qt::MiddleButton)
        value |= 4;
    return value;
}

enum { Press, Move, Release };

void ImageElement::report(QGraphicsSceneMouseEvent* event, int kind)
{
    // Item coordinates are pixels from the element's top-left corner, also
    // when the pointer has left the element: the scene keeps sending the
    // moves and the release to the item that took the press.
    const float x = scale_.xToTwips(event->pos().x());
    const float y = scale_.yToTwips(event->pos().y());
    const int16_t shift = shiftState(event->modifiers());
    switch (kind) {
    case Press:
        sink_.elementMouseDown(index_, buttonValue(event->button()), shift, x, y);
        break;
    case Move:
        sink_.elementMouseMove(index_, buttonValue(event->buttons()), shift, x, y);
        break;
    case Release:
        sink_.elementMouseUp(index_, buttonValue(event->button()), shift, x, y);
        break;
    }
}

void ImageElement::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();  // keeps the moves and the release coming to this element
    report(event, Press);
}

void ImageElement::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    report(event, Move);
}

void ImageElement::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    report(event, Release);
}
