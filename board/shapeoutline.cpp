/*
 * Wraps a change to the frame's place, border or visibility between two readings of its pixel
 * rectangle, empty while hidden, and passes both to the picture box.
 */
#include "shapeoutline.h"

#include "picturebox.h"

template <typename Change>
void ShapeOutline::change(Change&& apply)
{
    const QRect before = visible_ ? pixelRect() : QRect();
    apply();
    box_.elementChanged(before, visible_ ? pixelRect() : QRect());
}

void ShapeOutline::move(float left, float top, float width, float height)
{
    change([&] {
        left_ = left;
        top_ = top;
        width_ = width;
        height_ = height;
    });
}

void ShapeOutline::setBorderWidth(int pixels)
{
    change([&] { borderWidth_ = pixels; });
}

void ShapeOutline::setVisible(bool visible)
{
    if (visible != visible_)
        change([&] { visible_ = visible; });
}

QRect ShapeOutline::pixelRect() const
{
    const TwipScale& scale = box_.scale();
    const int x = scale.xToPixels(left_);
    const int y = scale.yToPixels(top_);
    // Converting both edges and subtracting keeps the right and bottom edges where their own twip
    // positions fall, whatever rounding does to left and top.
    return QRect(x, y, scale.xToPixels(left_ + width_) - x, scale.yToPixels(top_ + height_) - y);
}
