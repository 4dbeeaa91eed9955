#pragma once
// The selection frame: a solid rectangle outline, not filled, placed in twips
// inside the picture box and drawn with a line BorderWidth pixels wide.

#include "twips.h"

#include <QGraphicsItem>

class ShapeOutline : public QGraphicsItem {
public:
    explicit ShapeOutline(const TwipScale& scale);

    float Left() const { return left_; }
    float Top() const { return top_; }
    float Width() const { return width_; }
    float Height() const { return height_; }
    void move(float left, float top, float width, float height);

    int BorderWidth() const { return borderWidth_; }
    void setBorderWidth(int pixels);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QRectF outlineRect() const;

    const TwipScale& scale_;
    float left_ = 840;
    float top_ = 1200;
    float width_ = 735;
    float height_ = 735;
    int borderWidth_ = 1;
};
