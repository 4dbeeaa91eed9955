#include "picturebox.h"

#include <QGraphicsScene>
#include <QPainter>

PictureBox::PictureBox(const TwipScale& scale, QWidget* parent)
    : QGraphicsView(parent), scale_(scale), scene_(new QGraphicsScene(this))
{
    setScene(scene_);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Scene pixels are the box's pixels: element (0, 0) is the inside
    // top-left corner, whatever lies outside is clipped, nothing scrolls.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setOptimizationFlags(QGraphicsView::DontSavePainterState | QGraphicsView::DontAdjustForAntialiasing);
    setCacheMode(QGraphicsView::CacheNone);
    setBackgroundBrush(palette().window());
}

void PictureBox::setGeometryTwips(float left, float top, float width, float height)
{
    const bool resized = width != width_ || height != height_;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    applyGeometry();
    if (resized && onResize_)
        onResize_();
}

void PictureBox::applyGeometry()
{
    const int x = scale_.xToPixels(left_);
    const int y = scale_.yToPixels(top_);
    const int w = scale_.xToPixels(left_ + width_) - x;
    const int h = scale_.yToPixels(top_ + height_) - y;
    setGeometry(x, y, w, h);
    // A fixed scene rectangle at the origin: without it the view would
    // follow the items' extent and scroll the board.
    setSceneRect(0, 0, w, h);
}

void PictureBox::setPicture(const Picture& picture)
{
    picture_ = picture;
    viewport()->update();
    if (autoSize_ && !picture.isEmpty())
        setGeometryTwips(left_, top_, picture.widthTwips(), picture.heightTwips());
}

void PictureBox::drawBackground(QPainter* painter, const QRectF& rect)
{
    painter->fillRect(rect, backgroundBrush());
    if (picture_.isEmpty())
        return;
    const QRectF target(0, 0, scale_.xToPixels(width_), scale_.yToPixels(height_));
    painter->drawPixmap(target, picture_.pixmap(), QRectF(picture_.pixmap().rect()));
}
