#pragma once
// The window's client area: the canvas that holds the picture box. While
// the board fits the screen the canvas is exactly the area below the menu
// bar and nothing scrolls, so the picture box stands where the window's own
// geometry puts it. A board larger than the screen scrolls inside a window
// that stays on the screen, so its menus and every corner of the board can
// be reached; the window's memory then follows the screen, not the board.
//
// The view zooms the board without resizing or moving the window: zoomed,
// it scrolls whenever the board is larger than the view. While it scrolls,
// the canvas holds every picture, also those dragged past the board's
// edges, and a drag near the view's edge scrolls the view along.

#include <QPointer>
#include <QScrollArea>
#include <QTimer>

class PictureBox;

class BoardView : public QScrollArea {
    Q_OBJECT
public:
    explicit BoardView(QWidget* parent = nullptr);

    // The widget the picture box lives on.
    QWidget& canvas() { return *canvas_; }

    bool isScrolling() const { return scrolling_; }
    // Scrolling on: the canvas takes the size of what it holds (at least
    // the view's), with scroll bars as needed. Off: the canvas is the view,
    // unless the board is zoomed.
    void setScrolling(bool on);
    // What the canvas must hold at least while scrolling, in its pixels from
    // its top-left corner.
    void setContentExtent(const QSize& extent);

    // The width and height the scroll bars take, when shown.
    int scrollBarExtent() const;

    // --- zoom ---
    static constexpr double MinZoom = 0.125;
    static constexpr double MaxZoom = 8.0;
    double zoom() const;
    // The next step of the ladder above or below zoom.
    static double zoomStep(double zoom, bool in);
    // Zooms keeping the board's point under anchor (viewport pixels) there.
    void setZoomAt(double zoom, QPoint anchor);
    // Zooms about the view's centre.
    void setZoom(double zoom);
    void zoomIn();
    void zoomOut();
    // The whole board in the view. A board the window was fitted to is
    // shown at actual size, as it was fitted.
    void zoomToFit();

    // Scrolls so that a rectangle of the board (the picture box's pixels at
    // actual size, as ImageElement::pixelRect) is in sight, as far as the
    // view scrolls.
    void showArea(const QRect& boardPixels);

    // A fitted board may be smaller than any scroll area would be.
    QSize minimumSizeHint() const override { return QSize(0, 0); }
    QSize sizeHint() const override { return QSize(0, 0); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    PictureBox* board();
    bool scrollsNow() const;
    void applyScrollPolicy();
    void fitCanvas();
    void fitCanvasSoon();
    void scrollBy(QPoint delta);
    // Autoscroll during a drag: how far a step scrolls where the pointer is.
    QPoint autoscrollStep() const;
    void dragMoved(QPoint global);
    void autoscroll();

    QWidget* canvas_;
    QPointer<PictureBox> board_;
    QSize extent_;
    QPoint offset_;  // where the board's origin stands in the canvas
    bool scrolling_ = false;
    bool fitting_ = false;
    bool fitPending_ = false;
    int wheelSteps_ = 0;  // eighths of a degree not yet zoomed by
    QTimer autoscrollTimer_;
    QPoint dragGlobal_;
};
