#pragma once
// The window's client area: the canvas that holds the picture box. While
// the board fits the screen the canvas is exactly the area below the menu
// bar and nothing scrolls, so the picture box stands where the window's own
// geometry puts it. A board larger than the screen scrolls inside a window
// that stays on the screen, so its menus and every corner of the board can
// be reached; the window's memory then follows the screen, not the board.

#include <QScrollArea>

class BoardView : public QScrollArea {
    Q_OBJECT
public:
    explicit BoardView(QWidget* parent = nullptr);

    // The widget the picture box lives on.
    QWidget& canvas() { return *canvas_; }

    bool isScrolling() const { return scrolling_; }
    // Scrolling on: the canvas takes the size of what it holds (at least
    // the view's), with scroll bars as needed. Off: the canvas is the view.
    void setScrolling(bool on);
    // What the canvas must hold while scrolling, in its pixels from its
    // top-left corner.
    void setContentExtent(const QSize& extent);

    // The width and height the scroll bars take, when shown.
    int scrollBarExtent() const;

    // A fitted board may be smaller than any scroll area would be.
    QSize minimumSizeHint() const override { return QSize(0, 0); }
    QSize sizeHint() const override { return QSize(0, 0); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void fitCanvas();

    QWidget* canvas_;
    QSize extent_;
    bool scrolling_ = false;
};
