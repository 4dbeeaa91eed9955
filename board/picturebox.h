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
//
// The box may be shown zoomed: its widget and all it paints are then that
// many times the board's own pixels, while twips, the elements' pixel
// rectangles and the records stay at the board's own size, and the mouse is
// told in whole pixels of the board.

#include "boarddrawing.h"
#include "boardlayer.h"
#include "elementgrid.h"
#include "imageelement.h"
#include "picture.h"
#include "shapeoutline.h"
#include "twips.h"

#include <QSet>
#include <QTimer>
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
    // Called after every change of the box's size, as its Resize event. A
    // new size starts again at actual size, so the window fits its new board
    // as it always has.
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

    // While a bulk change is open, changes only note where they are; the
    // places noted are repainted together once the last one closes, so
    // thousands of pictures placed in one go cost one repaint of what they
    // cover, not one each.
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
    // Repaints a rectangle of the box's pixels at actual size, with the
    // margin every element's change gets.
    void repaintArea(const QRect& pixels);
    // While pictures stack, an element that gets its first picture shows
    // it only once every element below it has one. It then lies on top of
    // all the board shows, and the kept pixels take it laid over them
    // instead of the place being drawn again with everything under it: an
    // Open gives its pictures nearly in order, tens of thousands of them on
    // places that overlap. While the next one keeps away StackWaitMs, those
    // that came go on top, and the ones they passed are drawn the ordinary
    // way when they come; so is what waits when the stacking ends.
    class Stacking {
    public:
        explicit Stacking(PictureBox& box) : box_(box) { box_.startStacking(); }
        ~Stacking() { box_.stopStacking(); }
        Stacking(const Stacking&) = delete;
        Stacking& operator=(const Stacking&) = delete;
    private:
        PictureBox& box_;
    };
    static constexpr int StackWaitMs = 40;
    // Told by an element that got its first picture: true when the picture
    // waits to be shown on top, the element then repainting nothing itself.
    bool holdFirstPicture(int16_t index);

    // Places changed in bulk are still being drawn: tiles handed out a
    // slice at a time between turns of the event loop, and drawn by the
    // layer's workers; or pictures wait to be shown on top.
    bool isSettling() const
    {
        return refreshTimer_.isActive() || layer_.isDrawing() || onTopTimer_.isActive() || layer_.hasOnTop()
               || heldCount_ > 0;
    }
    // The longest one slice of handing out takes.
    static constexpr int RefreshSliceMs = 8;

    // Paints what the box shows at zoom within area (pixels at that zoom)
    // onto painter: the background, the pictures in creation order, and the
    // selection frame when withFrame. The screen paints at the view's zoom;
    // a picture of the board at actual size keeps the default whatever the
    // view shows.
    void paintBoard(QPainter& painter, const QRect& area, bool withFrame, double zoom = 1.0) const;

    // --- zoom ---
    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    // The widget stands at its twips place at the zoom, moved by offset:
    // the view's canvas may reach left of or above the board.
    void setPlacementOffset(QPoint offset);
    // The widget's rectangle at the zoom, without the offset.
    QRect shownGeometry() const;
    // A rectangle of the box's pixels at actual size, as shown at a zoom.
    static QRect zoomed(const QRect& pixels, double zoom);
    QRect shownRect(const QRect& pixels) const { return zoomed(pixels, zoom_); }
    // A point of the widget to the box's pixels at actual size.
    QPointF boardPoint(QPointF shown) const { return shown / zoom_; }
    // The board at actual size, in its own pixels from its top-left corner.
    QRect boardRect() const { return QRect(0, 0, boardSize_.width(), boardSize_.height()); }
    // The box with every shown picture, also those dragged past an edge, in
    // the box's pixels at actual size. Grown as elements move, worked out
    // again only when asked after something at its edge moved inwards.
    QRect contentBounds() const;

    // --- a drag that the view follows ---
    bool isDragging() const { return leftDrag_; }
    // The view scrolled under a pointer held still: the drag moves on to
    // where the pointer now is over the board.
    void followDrag();

    // Told by elements and the frame: what they covered before and after,
    // and whether the pixels shown there changed even if the place didn't.
    void elementChanged(const QRect& before, const QRect& after, bool newPixels = false);
    // Told by elements only: what a picture covered before and after
    // (empty while hidden), for the extent of what the box holds and the
    // index of where elements lie.
    void elementPlaced(int16_t index, const QRect& before, const QRect& after);

    // The visible elements whose rectangle intersects area (the box's
    // pixels at actual size), in creation order.
    std::vector<int> elementsIn(const QRect& area) const { return grid_.in(area); }

signals:
    // The zoom the box is shown at changed.
    void zoomChanged(double zoom);
    // A picture now lies past what contentBounds() covered.
    void contentGrown();
    // The left-button drag moved, the pointer at global (screen) pixels.
    void dragMoved(QPoint global);
    void dragEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyGeometry();
    // A rectangle shown at zoom, as the box's pixels at actual size that
    // cover it.
    static QRect boardArea(const QRect& shown, double zoom);
    // What paintBoard draws, as a value any thread can draw.
    BoardDrawing gather(const QRect& area, bool withFrame, double zoom) const;
    int elementAt(QPoint point) const;
    void report(QMouseEvent* event, int kind);
    void reportAt(QPointF position, int kind, int16_t button, int16_t shift);
    void startDrag();
    void endLostDrag();
    void stopWatching();
    void forgetGrab();  // the grabbed element is going away
    int repaintMargin() const;
    void growBounds();
    void noteDirty(const QRect& pixels);
    void repaintDirty();
    void invalidate(const QRect& shown);  // the widget's pixels
    void refreshLayer();
    void refreshOnTop();
    void startStacking();
    void stopStacking();
    void checkStacking();
    void showOnTop(int index);

    const TwipScale& scale_;
    ElementMouseSink& sink_;
    Picture picture_;
    std::deque<ImageElement> elements_;
    ElementGrid grid_;
    // Changed places while a bulk change is open: cells of the grid's size,
    // and a few larger rectangles whole.
    QSet<quint64> dirtyCells_;
    QList<QRect> dirtyRects_;
    BoardLayer layer_;
    QTimer refreshTimer_;
    // By element: its first picture waits to be shown on top (Stacking),
    // and nothing draws it yet.
    std::vector<char> held_;
    int heldCount_ = 0;
    bool stacking_ = false;
    int stackedUpTo_ = 0;       // every element below has its picture shown
    int stackedAtCheck_ = 0;    // where that stood at the last look
    QTimer stackTimer_;         // looks whether the stacking is held up
    QTimer onTopTimer_;
    ShapeOutline frame_;
    static constexpr int MaxPaintedRects = 16;
    float left_ = 0;
    float top_ = 0;
    float width_ = 0;
    float height_ = 0;
    bool autoSize_ = false;
    int bulkDepth_ = 0;
    int quietDepth_ = 0;
    int grabbed_ = -1;  // element that took the press, while buttons are held
    bool leftDrag_ = false;  // the left button went down on grabbed_ and hasn't come up
    QPointF lastPosition_;   // of the last mouse event, in the widget's pixels
    QPoint lastGlobal_;      // the same in global pixels
    int16_t lastShift_ = 0;
    double zoom_ = 1.0;
    QPoint offset_;
    QSize boardSize_;        // in pixels at actual size
    mutable QRect bounds_;   // see contentBounds()
    mutable bool boundsStale_ = true;
    bool grownInBulk_ = false;
    std::function<void()> onResize_;
};
