#include "boardview.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QWheelEvent>
#include <QScrollBar>
#include <QStyle>

BoardView::BoardView(QWidget* parent) : QScrollArea(parent), canvas_(new QWidget)
{
    setObjectName(QStringLiteral("boardView"));
    canvas_->setObjectName(QStringLiteral("client"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setWidget(canvas_);
    setScrolling(false);
}

void BoardView::setScrolling(bool on)
{
    scrolling_ = on;
    const Qt::ScrollBarPolicy policy = on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setHorizontalScrollBarPolicy(policy);
    setVerticalScrollBarPolicy(policy);
    if (!on) {
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
    }
    fitCanvas();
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

void BoardView::wheelEvent(QWheelEvent* event)
{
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

void BoardView::fitCanvas()
{
    const QSize view = viewport()->size();
    // A fitted board keeps exactly the client area, as a plain window
    // would: what lies past it is cut off, and nothing scrolls.
    canvas_->resize(scrolling_ ? extent_.expandedTo(view) : view);
}
