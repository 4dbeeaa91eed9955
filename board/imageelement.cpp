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
    const bool drawnBefore = visible_ && !picture_.isEmpty();
    const bool hadPicture = !picture_.isEmpty();
    apply();
    pixelRect_ = computePixelRect();
    const QRect after = visible_ ? pixelRect_ : QRect();
    box_->elementPlaced(index_, before, after);
    // The box may show a first picture later, on top of the rest.
    if (!hadPicture && !picture_.isEmpty() && box_->holdFirstPicture(index_))
        return;
    // Without a picture nothing of it is drawn: the board repaints only
    // where a picture was or is.
    const bool drawnAfter = visible_ && !picture_.isEmpty();
    if (drawnBefore || drawnAfter)
        box_->elementChanged(drawnBefore ? before : QRect(), drawnAfter ? after : QRect(), newPixels);
}

void ImageElement::move(float left, float top)
{
    change([&] {
        left_ = left;
        top_ = top;
    });
}

void ImageElement::showAt(float left, float top)
{
    change([&] {
        left_ = left;
        top_ = top;
        visible_ = true;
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
