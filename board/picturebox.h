#pragma once
// The background picture box: shows the background picture, holds the
// foreground elements and the selection frame, and with auto-size on takes
// the size of each picture it is given. Its geometry is kept in twips.
// A graphics view, so that thousands of elements paint and move cheaply.

#include "picture.h"
#include "twips.h"

#include <QGraphicsView>
#include <functional>

class PictureBox : public QGraphicsView {
    Q_OBJECT
public:
    PictureBox(const TwipScale& scale, QWidget* parent);

    float Left() const { return left_; }
    float Top() const { return top_; }
    float Width() const { return width_; }
    float Height() const { return height_; }
    void setGeometryTwips(float left, float top, float width, float height);

    bool AutoSize() const { return autoSize_; }
    void setAutoSize(bool on) { autoSize_ = on; }

    const Picture& picture() const { return picture_; }
    // With auto-size on, takes the picture's size and calls the resize
    // handler when that size differs from the size before.
    void setPicture(const Picture& picture);

    // Called after every change of the box's size, as the box's Resize event.
    void setResizeHandler(std::function<void()> handler) { onResize_ = std::move(handler); }

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    void applyGeometry();

    const TwipScale& scale_;
    QGraphicsScene* scene_;
    Picture picture_;
    float left_ = 0;
    float top_ = 0;
    float width_ = 0;
    float height_ = 0;
    bool autoSize_ = false;
    std::function<void()> onResize_;
};
