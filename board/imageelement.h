#pragma once
// One element of the Image1 control array: shows its picture at the picture's
// own size at Left, Top (twips, relative to the inside of the picture box).
// Elements are plain values kept and painted by their picture box, not
// widgets or scene items, so that tens of thousands of them cost a few dozen
// bytes each and a drag repaints only what it touches.

#include "picture.h"

#include <QRect>
#include <cstdint>

class PictureBox;

class ImageElement {
public:
    // An element without a picture keeps this size, the size element 0 has
    // when the window is created, so it can still be clicked and framed.
    static constexpr float EmptyWidth = 855;
    static constexpr float EmptyHeight = 615;

    ImageElement(PictureBox& box, int16_t index);

    int16_t index() const { return index_; }

    float Left() const { return left_; }
    float Top() const { return top_; }
    float Width() const { return width_; }
    float Height() const { return height_; }
    // Moves without touching the size, which follows the picture.
    void move(float left, float top);
    // Moves and shows in one change: what a new element of a loaded set
    // does, tens of thousands at a time.
    void showAt(float left, float top);

    const Picture& picture() const { return picture_; }
    void setPicture(const Picture& picture);

    bool isVisible() const { return visible_; }
    void show() { setVisible(true); }
    void setVisible(bool visible);

    // Where the element is drawn, in the picture box's pixels.
    QRect pixelRect() const { return pixelRect_; }

private:
    // newPixels: what the element shows changes even where its rectangle
    // stays the same.
    template <typename Change>
    void change(Change&& apply, bool newPixels = false);
    QRect computePixelRect() const;

    PictureBox* box_;
    Picture picture_;
    // Kept with every change: painting and hit tests read it for every
    // element, far more often than elements change.
    QRect pixelRect_;
    float left_ = 0;
    float top_ = 0;
    float width_ = EmptyWidth;
    float height_ = EmptyHeight;
    int16_t index_;
    bool visible_ = false;
};
