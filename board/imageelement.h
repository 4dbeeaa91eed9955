#pragma once
// One element of the Image1 control array: shows its picture at the picture's
// own size at Left, Top (twips, relative to the inside of the picture box),
// and reports mouse press, move and release with its index to the window.
// A graphics item, not a widget, so that tens of thousands of them stay cheap.

#include "picture.h"
#include "twips.h"

#include <QGraphicsItem>
#include <cstdint>

class ElementMouseSink {
public:
    virtual ~ElementMouseSink() = default;
    // Button values: 1 left, 2 right, 4 middle; a move gives the sum of the
    // buttons held. Shift: 1 Shift, 2 Ctrl, 4 Alt. X, Y in twips from the
    // element's top-left corner.
    virtual void elementMouseDown(int16_t index, int16_t button, int16_t shift, float x, float y) = 0;
    virtual void elementMouseMove(int16_t index, int16_t button, int16_t shift, float x, float y) = 0;
    virtual void elementMouseUp(int16_t index, int16_t button, int16_t shift, float x, float y) = 0;
};

class ImageElement : public QGraphicsItem {
public:
    // An element without a picture keeps this size, the size element 0 has
    // when the window is created, so it can still be clicked and framed.
    static constexpr float EmptyWidth = 855;
    static constexpr float EmptyHeight = 615;

    ImageElement(int16_t index, const TwipScale& scale, ElementMouseSink& sink);

    int16_t index() const { return index_; }

    float Left() const { return left_; }
    float Top() const { return top_; }
    float Width() const { return width_; }
    float Height() const { return height_; }
    // Moves without touching the size, which follows the picture.
    void move(float left, float top);

    const Picture& picture() const { return picture_; }
    void setPicture(const Picture& picture);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void report(QGraphicsSceneMouseEvent* event, int kind);

    const TwipScale& scale_;
    ElementMouseSink& sink_;
    Picture picture_;
    float left_ = 0;
    float top_ = 0;
    float width_ = EmptyWidth;
    float height_ = EmptyHeight;
    int16_t index_;
};
