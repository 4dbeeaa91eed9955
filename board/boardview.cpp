#include "boardview.h"

#include "picturebox.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QWheelEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <cstdlib>

BoardView::BoardView(QWidget* parent) : QScrollArea(parent), canvas_(new QWidget)
{
    setObjectName(QStringLiteral("boardView"));
    canvas_->setObjectName(QStringLiteral("client"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setWidget(canvas_);
    setScrolling(false);
    autoscrollTimer_.setInterval(30);
    connect(&autoscrollTimer_, &QTimer::timeout, this, [this] { autoscroll(); });
}

PictureBox* BoardView::board()
{
    // The window puts its picture box on the canvas after the view exists;
    // it is found the first time the view needs it.
    if (!board_) {
        board_ = canvas_->findChild<PictureBox*>(QString(), Qt::FindDirectChildrenOnly);
        if (board_) {
            connect(board_, &PictureBox::contentGrown, this, [this] { fitCanvasSoon(); });
            connect(board_, &PictureBox::dragMoved, this, [this](QPoint global) { dragMoved(global); });
            connect(board_, &PictureBox::dragEnded, this, [this] {
                autoscrollTimer_.stop();
                fitCanvasSoon();  // a picture moved back in may leave room to give back
            });
        }
    }
    return board_;
}

double BoardView::zoom() const
{
    return board_ ? board_->zoom() : 1.0;
}

bool BoardView::scrollsNow() const
{
    return scrolling_ || zoom() != 1.0;
}

void BoardView::setScrolling(bool on)
{
    scrolling_ = on;
    board();
    applyScrollPolicy();
    fitCanvas();
}

void BoardView::applyScrollPolicy()
{
    const bool on = scrollsNow();
    const Qt::ScrollBarPolicy policy = on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setHorizontalScrollBarPolicy(policy);
    setVerticalScrollBarPolicy(policy);
    if (!on) {
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
    }
}

void BoardView::setContentExtent(const QSize& extent)
{
    extent_ = extent;
    fitCanvas();
}

int BoardView::scrollBarExtent() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

void BoardView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fitCanvas();
}

bool BoardView::viewportEvent(QEvent* event)
{
    const bool handled = QScrollArea::viewportEvent(event);
    // Scroll bars that come or go resize the viewport alone.
    if (event->type() == QEvent::Resize)
        fitCanvas();
    return handled;
}

void BoardView::wheelEvent(QWheelEvent* event)
{
    // Ctrl zooms about the pointer, a step for each notch of the wheel.
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        wheelSteps_ += event->angleDelta().y();
        const int notches = wheelSteps_ / QWheelEvent::DefaultDeltasPerStep;
        wheelSteps_ -= notches * QWheelEvent::DefaultDeltasPerStep;
        double zoom = this->zoom();
        for (int i = 0; i < std::abs(notches); ++i)
            zoom = zoomStep(zoom, notches > 0);
        if (notches != 0)
            setZoomAt(zoom, event->position().toPoint());
        event->accept();
        return;
    }
    // Shift turns the wheel sideways, as viewers of large pictures do; left
    // to the scroll bar, Shift would page down instead.
    if (event->modifiers().testFlag(Qt::ShiftModifier) && event->angleDelta().x() == 0) {
        QWheelEvent sideways(event->position(), event->globalPosition(), event->pixelDelta().transposed(),
                             event->angleDelta().transposed(), event->buttons(),
                             event->modifiers() & ~Qt::ShiftModifier, event->phase(), event->inverted());
        QCoreApplication::sendEvent(horizontalScrollBar(), &sideways);
        event->setAccepted(sideways.isAccepted());
        return;
    }
    QScrollArea::wheelEvent(event);
}

void BoardView::fitCanvasSoon()
{
    // Many pictures may move in one turn of the event loop: one fit for all.
    if (fitPending_)
        return;
    fitPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (fitPending_)
            fitCanvas();
    });
}

void BoardView::fitCanvas()
{
    if (fitting_)
        return;
    fitting_ = true;
    fitPending_ = false;
    PictureBox* box = board();
    // The canvas may change the scroll bars, which change the view: once
    // more with the view they leave.
    for (int pass = 0; pass < 3; ++pass) {
        const QSize view = viewport()->size();
        if (!box || !scrollsNow()) {
            // A fitted board keeps exactly the client area, as a plain
            // window would: what lies past it is cut off, and nothing
            // scrolls.
            if (box)
                box->setPlacementOffset({});
            offset_ = {};
            canvas_->resize(scrolling_ ? extent_.expandedTo(view) : view);
        } else {
            const QRect place = box->shownGeometry();
            const QRect content = box->shownRect(box->contentBounds()).translated(place.topLeft());
            // Pictures left of or above the board's corner move everything
            // right and down; the scroll bars follow, so the view stays put.
            const QPoint offset(std::max(0, -content.left()), std::max(0, -content.top()));
            QSize size(content.right() + 1 + offset.x(), content.bottom() + 1 + offset.y());
            if (box->zoom() == 1.0)
                size = size.expandedTo(extent_);
            const QPoint moved = offset - offset_;
            offset_ = offset;
            box->setPlacementOffset(offset);
            // Qt measures the canvas against the view its scroll bars leave,
            // so bars once shown would stay for a canvas that fits without.
            // They go while the canvas takes its size, then may come again.
            const QSize room = maximumViewportSize();
            const bool dropBars = size.width() <= room.width() && size.height() <= room.height()
                                  && (horizontalScrollBar()->isVisible() || verticalScrollBar()->isVisible());
            if (dropBars) {
                setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            }
            canvas_->resize(size.expandedTo(viewport()->size()));
            if (dropBars)
                applyScrollPolicy();
            scrollBy(moved);
        }
        if (viewport()->size() == view)
            break;
    }
    fitting_ = false;
}

void BoardView::scrollBy(QPoint delta)
{
    if (delta.x() != 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + delta.x());
    if (delta.y() != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + delta.y());
}

// ---------------------------------------------------------------------------
// Zoom

double BoardView::zoomStep(double zoom, bool in)
{
    static constexpr double Ladder[] = {MinZoom, 1.0 / 6, 0.25, 1.0 / 3, 0.5, 2.0 / 3, 1.0,
                                        1.5,     2.0,     3.0,  4.0,     6.0, MaxZoom};
    // A zoom between steps (one that fits the window) goes to the
    // neighbouring step on that side.
    constexpr double Slack = 1e-9;
    if (in) {
        for (double step : Ladder)
            if (step > zoom * (1 + Slack))
                return step;
        return MaxZoom;
    }
    for (auto it = std::rbegin(Ladder); it != std::rend(Ladder); ++it)
        if (*it < zoom * (1 - Slack))
            return *it;
    return MinZoom;
}

void BoardView::setZoomAt(double zoom, QPoint anchor)
{
    PictureBox* box = board();
    if (!box)
        return;
    zoom = std::clamp(zoom, MinZoom, MaxZoom);
    if (zoom == box->zoom())
        return;
    const QPointF onBoard = box->boardPoint(QPointF(box->mapFrom(viewport(), anchor)));
    box->setZoom(zoom);
    applyScrollPolicy();
    fitCanvas();
    const QPointF inCanvas = QPointF(box->pos()) + onBoard * zoom;
    horizontalScrollBar()->setValue(int(std::lround(inCanvas.x())) - anchor.x());
    verticalScrollBar()->setValue(int(std::lround(inCanvas.y())) - anchor.y());
}

void BoardView::setZoom(double zoom)
{
    setZoomAt(zoom, viewport()->rect().center());
}

void BoardView::zoomIn()
{
    setZoom(zoomStep(zoom(), true));
}

void BoardView::zoomOut()
{
    setZoom(zoomStep(zoom(), false));
}

void BoardView::zoomToFit()
{
    PictureBox* box = board();
    if (!box || box->boardRect().isEmpty())
        return;
    const QSize view = maximumViewportSize();
    const QRect place = box->shownGeometry();
    const double scale = box->zoom();
    // The board's far corner at actual size, its place in the client area
    // included.
    const double right = std::max(0.0, place.left() / scale) + box->boardRect().width();
    const double bottom = std::max(0.0, place.top() / scale) + box->boardRect().height();
    double fit = std::min(view.width() / right, view.height() / bottom);
    // The window fitted to the board shows it at actual size, the way it
    // was fitted, even though the box's own place cuts a strip off.
    const bool windowFitsBoard = !scrolling_ && box->boardRect().width() <= view.width()
                                 && box->boardRect().height() <= view.height();
    if (windowFitsBoard && fit <= 1.0)
        fit = 1.0;
    fit = std::clamp(fit, MinZoom, MaxZoom);
    // Rounded to pixels the board must still fit: no scroll bars.
    while (fit > MinZoom && (std::round(right * fit) > view.width() || std::round(bottom * fit) > view.height())
           && !(windowFitsBoard && fit == 1.0))
        fit *= 1 - 1e-6;
    setZoom(fit);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

// ---------------------------------------------------------------------------
// Pictures in sight

void BoardView::showArea(const QRect& boardPixels)
{
    PictureBox* box = board();
    if (!box)
        return;
    // A picture dragged off a fitted board lies outside the view, which
    // doesn't scroll: it starts to, so the picture can be reached.
    const QRect outside = box->shownRect(boardPixels).translated(box->pos());
    if (!scrollsNow() && !viewport()->rect().contains(outside))
        setScrolling(true);
    fitCanvas();  // the canvas holds every picture where it is now
    const QRect shown = box->shownRect(boardPixels).translated(box->pos());
    const QSize view = viewport()->size();
    constexpr int Margin = 8;
    // A picture larger than the view shows its middle.
    const int xMargin = std::min(shown.width() / 2 + Margin, view.width() / 2);
    const int yMargin = std::min(shown.height() / 2 + Margin, view.height() / 2);
    ensureVisible(shown.center().x(), shown.center().y(), xMargin, yMargin);
}

// ---------------------------------------------------------------------------
// The view follows a drag

void BoardView::dragMoved(QPoint global)
{
    dragGlobal_ = global;
    if (!autoscrollStep().isNull() && !autoscrollTimer_.isActive())
        autoscrollTimer_.start();
}

QPoint BoardView::autoscrollStep() const
{
    if (!scrollsNow())
        return {};
    const QPoint at = viewport()->mapFromGlobal(dragGlobal_);
    const QSize view = viewport()->size();
    // Within Edge pixels of an edge, or past it, the view scrolls that way,
    // faster the farther out the pointer is.
    static constexpr int Edge = 24;
    static constexpr int Fastest = 48;
    const auto along = [](int p, int size) {
        int depth = 0;
        if (p < Edge)
            depth = p - Edge;
        else if (p >= size - Edge)
            depth = p - (size - Edge - 1);
        if (depth == 0)
            return 0;
        const int speed = std::clamp(std::abs(depth) / 2, 2, Fastest);
        return depth < 0 ? -speed : speed;
    };
    return QPoint(along(at.x(), view.width()), along(at.y(), view.height()));
}

void BoardView::autoscroll()
{
    PictureBox* box = board();
    const QPoint step = autoscrollStep();
    if (!box || !box->isDragging() || step.isNull()) {
        autoscrollTimer_.stop();
        return;
    }
    // The picture past the edge has grown the canvas: room to scroll into.
    if (fitPending_)
        fitCanvas();
    scrollBy(step);
    box->followDrag();
}
