#pragma once
// The selection frame: a solid rectangle outline, not filled, placed in twips
// inside the picture box and drawn above the pictures with a line
// BorderWidth pixels wide.

#include <QRect>

class PictureBox;

class ShapeOutline {
public:
    explicit ShapeOutline(PictureBox& box) : box_(box) {}

    float Left() const { return left_; }
    float Top() const { return top_; }
    float Width() const { return width_; }
    float Height() const { return height_; }
    void move(float left, float top, float width, float height);

    int BorderWidth() const { return borderWidth_; }
    void setBorderWidth(int pixels);

    bool isVisible() const { return visible_; }
    void setVisible(bool visible);

    // The outline's rectangle in the picture box's pixels; the line runs
    // inside it.
    QRect pixelRect() const;

private:
    template <typename Change>
    void change(Change&& apply);

    PictureBox& box_;
    float left_ = 840;
    float top_ = 1200;
    float width_ = 735;
    float height_ = 735;
    int borderWidth_ = 1;
    bool visible_ = true;
};
