#include "imageelement.h"

#include "picturebox.h"

ImageElement::ImageElement(PictureBox& box, int16_t index) : box_(&box), index_(index)
{
    pixelRect_ = computePixelRect();
}

template <typename Change>
void ImageElement::change(Change&& apply, bool newPixels)
{
    const QRect before = visible_ ? pixelRect_ : QRect();
    apply();
    pixelRect_ = computePixelRect();
    const QRect after = visible_ ? pixelRect_ : QRect();
    box_->elementPlaced(index_, before, after);
    box_->elementChanged(before, after, newPixels);
}

void ImageElement::move(float left, float top)
{
    change([&] {
        left_ = left;
        top_ = top;
    });
}

void ImageElement::setPicture(const Picture& picture)
{
    // Another picture of the same size covers the same rectangle, yet the
    // screen must show it.
    const bool newPixels = !picture.sharesWith(picture_);
    change(
        [&] {
            picture_ = picture;
            width_ = picture.isEmpty() ? EmptyWidth : picture.widthTwips();
            height_ = picture.isEmpty() ? EmptyHeight : picture.heightTwips();
        },
        newPixels);
}

void ImageElement::setVisible(bool visible)
{
    if (visible != visible_)
        change([&] { visible_ = visible; });
}

QRect ImageElement::computePixelRect() const
{
    const TwipScale& scale = box_->scale();
    const int x = scale.xToPixels(left_);
    const int y = scale.yToPixels(top_);
    return QRect(x, y, scale.xToPixels(width_), scale.yToPixels(height_));
}
