#pragma once
// The background picture box: shows the background picture, holds the
// foreground elements Image1(i) and the selection frame, and paints them in
// that order, elements created later on top. With auto-size on it takes the
// size of each picture it is given. Its geometry is kept in twips.
//
// Mouse presses go to the topmost element under the pointer, which then gets
// every move and the release until the buttons are up, also when the pointer
// has left it. A left-button drag whose release never arrives (a menu or
// another window takes the mouse, the window is deactivated, the button is
// found up) is ended with a release of its own, so the element's record
// always catches up with where the element is shown.

#include "imageelement.h"
#include "picture.h"
#include "shapeoutline.h"
#include "twips.h"

#include <QWidget>

class QPainter;
#include <deque>
#include <functional>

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

class PictureBox : public QWidget {
    Q_OBJECT
public:
    PictureBox(const TwipScale& scale, ElementMouseSink& sink, QWidget* parent);

    const TwipScale& scale() const { return scale_; }

    float Left() const { return left_; }
    float Top() const { return top_; }
    float Width() const { return width_; }
    float Height() const { return height_; }
    void setGeometryTwips(float left, float top, float width, float height);

    bool AutoSize() const { return autoSize_; }
    void setAutoSize(bool on) { autoSize_ = on; }

    const Picture& picture() const { return picture_; }
    // With auto-size on, takes the picture's size; the resize handler runs
    // when that size differs from the size before.
    void setPicture(const Picture& picture);
    // Called after every change of the box's size, as its Resize event.
    void setResizeHandler(std::function<void()> handler) { onResize_ = std::move(handler); }

    // The element array. Elements are created hidden at the end and
    // destroyed from the end; references stay valid until destruction.
    int elementCount() const { return int(elements_.size()); }
    ImageElement& element(int index) { return elements_[size_t(index)]; }
    const ImageElement& element(int index) const { return elements_[size_t(index)]; }
    ImageElement& createElement();
    void destroyLastElement();
    // Destroys elements first, first + 1, ... to the last in one step.
    void destroyElementsFrom(int first);

    ShapeOutline& frame() { return frame_; }

    // While a bulk change is open, changes mark the whole box for one
    // repaint instead of each noting its own rectangle.
    class BulkChange {
    public:
        explicit BulkChange(PictureBox& box) : box_(box) { ++box_.bulkDepth_; }
        ~BulkChange();
        BulkChange(const BulkChange&) = delete;
        BulkChange& operator=(const BulkChange&) = delete;
    private:
        PictureBox& box_;
    };

    // While a quiet change is open, changes repaint nothing: the command
    // repaints what it knows has changed on the screen.
    class QuietChange {
    public:
        explicit QuietChange(PictureBox& box) : box_(box) { ++box_.quietDepth_; }
        ~QuietChange() { --box_.quietDepth_; }
        QuietChange(const QuietChange&) = delete;
        QuietChange& operator=(const QuietChange&) = delete;
    private:
        PictureBox& box_;
    };
    // Repaints a rectangle of the box's pixels, with the margin every
    // element's change gets.
    void repaintArea(const QRect& pixels);

    // Paints what the box shows within area (its own pixels) onto painter:
    // the background, the pictures in creation order, and the selection
    // frame when withFrame. The screen and pictures of the board share it.
    void paintBoard(QPainter& painter, const QRect& area, bool withFrame) const;

    // Told by elements and the frame: what they covered before and after,
    // and whether the pixels shown there changed even if the place didn't.
    void elementChanged(const QRect& before, const QRect& after, bool newPixels = false);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyGeometry();
    int elementAt(QPoint point) const;
    void report(QMouseEvent* event, int kind);
    void reportAt(QPointF position, int kind, int16_t button, int16_t shift);
    void startDrag();
    void endLostDrag();
    void stopWatching();
    void forgetGrab();  // the grabbed element is going away

    const TwipScale& scale_;
    ElementMouseSink& sink_;
    Picture picture_;
    std::deque<ImageElement> elements_;
    ShapeOutline frame_;
    float left_ = 0;
    float top_ = 0;
    float width_ = 0;
    float height_ = 0;
    bool autoSize_ = false;
    int bulkDepth_ = 0;
    int quietDepth_ = 0;
    int grabbed_ = -1;  // element that took the press, while buttons are held
    bool leftDrag_ = false;  // the left button went down on grabbed_ and hasn't come up
    QPointF lastPosition_;   // of the last mouse event, in the box's pixels
    std::function<void()> onResize_;
};
