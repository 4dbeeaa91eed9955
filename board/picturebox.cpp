#include "picturebox.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

PictureBox::PictureBox(const TwipScale& scale, ElementMouseSink& sink, QWidget* parent)
    : QWidget(parent), scale_(scale), sink_(sink), frame_(*this)
{
    setAttribute(Qt::WA_OpaquePaintEvent);  // paintEvent covers every pixel
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(0);
    connect(&refreshTimer_, &QTimer::timeout, this, &PictureBox::refreshLayer);
    // Pictures put on top go to the workers at the next turn of the event
    // loop, together with all put on top before it.
    onTopTimer_.setSingleShot(true);
    onTopTimer_.setInterval(0);
    connect(&onTopTimer_, &QTimer::timeout, this, &PictureBox::refreshOnTop);
    stackTimer_.setSingleShot(true);
    stackTimer_.setInterval(StackWaitMs);
    connect(&stackTimer_, &QTimer::timeout, this, &PictureBox::checkStacking);
}

void PictureBox::setGeometryTwips(float left, float top, float width, float height)
{
    const bool resized = width != width_ || height != height_;
    if (resized)
        zoom_ = 1.0;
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
    const QSize before = boardSize_;
    const int x = scale_.xToPixels(left_);
    const int y = scale_.yToPixels(top_);
    boardSize_ = QSize(scale_.xToPixels(left_ + width_) - x, scale_.yToPixels(top_ + height_) - y);
    if (boardSize_ != before)
        boundsStale_ = true;
    setGeometry(shownGeometry().translated(offset_));
}

QRect PictureBox::shownGeometry() const
{
    const int x = scale_.xToPixels(left_);
    const int y = scale_.yToPixels(top_);
    return zoomed(QRect(x, y, boardSize_.width(), boardSize_.height()), zoom_);
}

static int zoomedCoordinate(qint64 pixels, double zoom)
{
    const double limit = TwipScale::PixelLimit;
    return int(std::clamp(std::round(double(pixels) * zoom), -limit, limit));
}

QRect PictureBox::zoomed(const QRect& pixels, double zoom)
{
    if (zoom == 1.0 || pixels.isNull())
        return pixels;
    // Both edges rounded, so neighbouring pictures stay neighbours.
    const int x0 = zoomedCoordinate(pixels.x(), zoom);
    const int y0 = zoomedCoordinate(pixels.y(), zoom);
    const int x1 = zoomedCoordinate(qint64(pixels.x()) + pixels.width(), zoom);
    const int y1 = zoomedCoordinate(qint64(pixels.y()) + pixels.height(), zoom);
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

void PictureBox::setZoom(double zoom)
{
    if (!(zoom > 0) || zoom == zoom_)
        return;
    zoom_ = zoom;
    applyGeometry();
    invalidate(rect());
    emit zoomChanged(zoom_);
}

void PictureBox::setPlacementOffset(QPoint offset)
{
    if (offset == offset_)
        return;
    offset_ = offset;
    applyGeometry();
}

QRect PictureBox::contentBounds() const
{
    if (boundsStale_) {
        QRect bounds = boardRect();
        for (const ImageElement& element : elements_)
            if (element.isVisible())
                bounds |= element.pixelRect();
        bounds_ = bounds;
        boundsStale_ = false;
    }
    return bounds_;
}

void PictureBox::elementPlaced(int16_t index, const QRect& before, const QRect& after)
{
    grid_.place(index, after);
    // A picture that touched an edge and moved may have been the one that
    // held the edge there: worked out afresh when next asked. Until then the
    // bounds still hold all the view was fitted to, so a picture inside them
    // needs nothing more.
    if (!boundsStale_ && !before.isEmpty()
        && (before.left() <= bounds_.left() || before.top() <= bounds_.top() || before.right() >= bounds_.right()
            || before.bottom() >= bounds_.bottom()))
        boundsStale_ = true;
    if (!after.isEmpty() && !bounds_.contains(after)) {
        bounds_ |= after;
        growBounds();
    }
}

void PictureBox::growBounds()
{
    // An Open of thousands of pictures tells the view once.
    if (bulkDepth_ > 0)
        grownInBulk_ = true;
    else
        emit contentGrown();
}

void PictureBox::setPicture(const Picture& picture)
{
    picture_ = picture;
    invalidate(rect());
    if (autoSize_ && !picture.isEmpty())
        setGeometryTwips(left_, top_, picture.widthTwips(), picture.heightTwips());
}

ImageElement& PictureBox::createElement()
{
    elements_.emplace_back(*this, int16_t(elements_.size()));
    held_.push_back(0);
    return elements_.back();
}

void PictureBox::destroyLastElement()
{
    if (elements_.empty())
        return;
    stopStacking();  // what waits is shown first, where it is
    held_.pop_back();
    if (grabbed_ == int(elements_.size()) - 1)
        forgetGrab();
    elements_.back().setVisible(false);
    elements_.pop_back();
    grid_.truncate(int(elements_.size()));
    boundsStale_ = true;
}

void PictureBox::destroyElementsFrom(int first)
{
    if (first < 0 || first >= int(elements_.size()))
        return;
    if (grabbed_ >= first)
        forgetGrab();
    stopStacking();
    held_.resize(std::size_t(first));
    elements_.erase(elements_.begin() + first, elements_.end());
    grid_.truncate(first);
    boundsStale_ = true;
    invalidate(rect());
}

PictureBox::BulkChange::~BulkChange()
{
    if (--box_.bulkDepth_ == 0) {
        box_.repaintDirty();
        if (std::exchange(box_.grownInBulk_, false))
            emit box_.contentGrown();
    }
}

void PictureBox::elementChanged(const QRect& before, const QRect& after, bool newPixels)
{
    if (quietDepth_ > 0 || (before == after && !newPixels))
        return;
    repaintArea(before);
    repaintArea(after);
}

void PictureBox::repaintArea(const QRect& pixels)
{
    // The frame's line and a picture's edge pixels may reach one pixel past
    // the rounded rectangle.
    if (pixels.isEmpty())
        return;
    if (bulkDepth_ > 0) {
        noteDirty(pixels);
        return;
    }
    const int margin = repaintMargin();
    invalidate(shownRect(pixels).adjusted(-margin, -margin, margin, margin).intersected(rect()));
}

void PictureBox::invalidate(const QRect& shown)
{
    layer_.markStale(shown);
    update(shown);
}

void PictureBox::noteDirty(const QRect& pixels)
{
    // The margin repaintArea gives, a pixel of the board, taken in before
    // the rectangle becomes cells.
    const QRect noted = pixels.adjusted(-1, -1, 1, 1);
    const int x0 = ElementGrid::cellOf(noted.left());
    const int x1 = ElementGrid::cellOf(noted.right());
    const int y0 = ElementGrid::cellOf(noted.top());
    const int y1 = ElementGrid::cellOf(noted.bottom());
    if (qint64(x1 - x0 + 1) * (y1 - y0 + 1) > ElementGrid::MaxCellsPerElement) {
        dirtyRects_.append(noted);
        return;
    }
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            dirtyCells_.insert(ElementGrid::key(x, y));
}

void PictureBox::repaintDirty()
{
    // Cells in rows, runs of neighbours in a row merged, and runs that span
    // the same columns in rows one below the other merged again: a board
    // filled in one go is one rectangle, a few scattered pieces a few.
    struct Run {
        int y, x0, x1;
    };
    std::vector<Run> runs;
    {
        std::vector<std::pair<int, int>> cells;  // row, column
        cells.reserve(size_t(dirtyCells_.size()));
        for (quint64 key : std::as_const(dirtyCells_))
            cells.emplace_back(int(qint32(quint32(key))), int(qint32(quint32(key >> 32))));
        std::sort(cells.begin(), cells.end());
        for (const auto& [y, x] : cells) {
            if (!runs.empty() && runs.back().y == y && runs.back().x1 + 1 == x)
                runs.back().x1 = x;
            else
                runs.push_back(Run{y, x, x});
        }
    }
    QList<QRect> rects = std::exchange(dirtyRects_, {});
    dirtyCells_.clear();
    QHash<quint64, qsizetype> openBelow;  // columns of a run -> its rectangle, when it reaches the row above
    for (const Run& run : runs) {
        const quint64 columns = ElementGrid::key(run.x0, run.x1);
        const int cell = 1 << ElementGrid::CellShift;
        const auto open = openBelow.constFind(columns);
        if (open != openBelow.constEnd() && rects[*open].bottom() + 1 == run.y * cell) {
            rects[*open].setBottom(run.y * cell + cell - 1);
            continue;
        }
        openBelow.insert(columns, rects.size());
        rects.append(QRect(QPoint(run.x0 * cell, run.y * cell), QPoint(run.x1 * cell + cell - 1, run.y * cell + cell - 1)));
    }
    const int margin = repaintMargin();
    for (const QRect& pixels : std::as_const(rects)) {
        const QRect shown = shownRect(pixels).adjusted(-margin, -margin, margin, margin).intersected(rect());
        // Kept as pixels, the places are drawn again a slice at a time and
        // shown as each is done; otherwise the screen repaints them at once.
        if (layer_.isKept() && isVisible())
            layer_.markStale(shown);
        else
            invalidate(shown);
    }
    if (layer_.hasStale() && isVisible() && !refreshTimer_.isActive())
        refreshTimer_.start();
}

void PictureBox::refreshLayer()
{
    if (!isVisible() || !layer_.isKept())
        return;  // painted whole when next shown
    const auto gather = [this](const QRect& area) { return this->gather(area, true, zoom_); };
    const auto done = [this](const QRect& area) {
        if (!area.isEmpty())
            update(area);
        // A worker is free: more tiles to it.
        if (layer_.hasStale() && !refreshTimer_.isActive())
            refreshTimer_.start();
        if (layer_.hasOnTop() && !onTopTimer_.isActive())
            onTopTimer_.start();
    };
    if (layer_.refreshSome(RefreshSliceMs, gather, this, done))
        refreshTimer_.start();
}

void PictureBox::refreshOnTop()
{
    // Also while hidden: the kept pixels are shown as they are when the
    // box is shown again.
    const auto done = [this](const QRect& area) {
        if (!area.isEmpty())
            update(area);
        if (layer_.hasOnTop() && !onTopTimer_.isActive())
            onTopTimer_.start();
        if (layer_.hasStale() && isVisible() && !refreshTimer_.isActive())
            refreshTimer_.start();
    };
    layer_.refreshOnTop(this, done);
}

void PictureBox::startStacking()
{
    stopStacking();
    stacking_ = true;
    // Above every element that has a picture already: nothing shown may lie
    // above a picture that goes on top.
    stackedUpTo_ = elementCount();
    while (stackedUpTo_ > 0 && elements_[size_t(stackedUpTo_ - 1)].picture().isEmpty())
        --stackedUpTo_;
    stackedAtCheck_ = stackedUpTo_;
}

void PictureBox::stopStacking()
{
    stacking_ = false;
    stackTimer_.stop();
    if (heldCount_ == 0)
        return;
    // Each where it is, with what lies above it.
    for (int i = 0; i < elementCount(); ++i) {
        if (!std::exchange(held_[size_t(i)], 0))
            continue;
        const ImageElement& element = elements_[size_t(i)];
        if (element.isVisible() && !element.picture().isEmpty())
            repaintArea(element.pixelRect());
    }
    heldCount_ = 0;
    if (bulkDepth_ == 0 && layer_.hasStale() && isVisible() && !refreshTimer_.isActive())
        refreshTimer_.start();
}

void PictureBox::checkStacking()
{
    if (!stacking_ || heldCount_ == 0)
        return;
    // Pictures came, but not the next one: those that came go on top now,
    // and the ones they passed are drawn the ordinary way when they come,
    // each where it is, under what lies above it.
    if (stackedUpTo_ == stackedAtCheck_) {
        while (heldCount_ > 0) {
            if (held_[size_t(stackedUpTo_)])
                showOnTop(stackedUpTo_);
            ++stackedUpTo_;
        }
        return;
    }
    stackedAtCheck_ = stackedUpTo_;
    stackTimer_.start();
}

bool PictureBox::holdFirstPicture(int16_t index)
{
    if (!stacking_ || index < stackedUpTo_)
        return false;
    if (quietDepth_ > 0) {
        // The command repaints it itself, above pictures still waiting.
        stopStacking();
        return false;
    }
    held_[size_t(index)] = 1;
    ++heldCount_;
    while (stackedUpTo_ < elementCount()) {
        const int next = stackedUpTo_;
        if (held_[size_t(next)])
            showOnTop(next);
        else if (elements_[size_t(next)].picture().isEmpty())
            break;
        ++stackedUpTo_;
    }
    if (heldCount_ > 0 && !stackTimer_.isActive()) {
        stackedAtCheck_ = stackedUpTo_;
        stackTimer_.start();
    }
    return true;
}

void PictureBox::showOnTop(int index)
{
    held_[size_t(index)] = 0;
    --heldCount_;
    const ImageElement& element = elements_[size_t(index)];
    if (!element.isVisible() || element.picture().isEmpty())
        return;
    // The frame is drawn above every picture: one laid over it would hide
    // it.
    if (!layer_.isKept() || frame_.isVisible()) {
        repaintArea(element.pixelRect());
        return;
    }
    const Picture& picture = element.picture();
    const QRect rect = zoomed(element.pixelRect(), zoom_);
    layer_.putOnTop(BoardDrawing::Piece{picture, rect, picture.isOpaque(), picture.shownSize() == rect.size()}, zoom_ < 1);
    if (!onTopTimer_.isActive())
        onTopTimer_.start();
    // Put where the layer was stale, it is drawn with the rest.
    if (bulkDepth_ == 0 && layer_.hasStale() && isVisible() && !refreshTimer_.isActive())
        refreshTimer_.start();
}

int PictureBox::repaintMargin() const
{
    // A pixel of the board is zoom pixels of the screen.
    return std::max(1, int(std::ceil(zoom_)));
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRegion& region = event->region();
    if (layer_.fit(size(), devicePixelRatioF())) {
        const auto render = [this](QPainter& into, const QRect& area) { paintBoard(into, area, true, zoom_); };
        for (const QRect& area : region)
            layer_.paint(painter, area, render);
        return;
    }
    // A few places apart are painted each on its own: their bounding
    // rectangle may hold far more pictures than they do. Each is clipped,
    // so a picture reaching into two is blended once in each.
    if (region.rectCount() <= MaxPaintedRects) {
        for (const QRect& area : region) {
            painter.save();
            painter.setClipRect(area, Qt::IntersectClip);
            paintBoard(painter, area, true, zoom_);
            painter.restore();
        }
        return;
    }
    paintBoard(painter, event->rect(), true, zoom_);
}

void PictureBox::paintBoard(QPainter& painter, const QRect& exposed, bool withFrame, double zoom) const
{
    gather(exposed, withFrame, zoom).draw(painter);
}

BoardDrawing PictureBox::gather(const QRect& exposed, bool withFrame, double zoom) const
{
    BoardDrawing drawing;
    drawing.area = exposed;
    drawing.fill = palette().window();
    if (!picture_.isEmpty()) {
        drawing.background = picture_.image();
        drawing.backgroundRect = zoomed(boardRect(), zoom);
    }
    // Zoomed in, each pixel of the board shows as a square, as placing
    // pieces to the pixel wants; zoomed out, pixels are blended.
    drawing.smooth = zoom < 1;
    // Only the elements the grid finds near the area are looked at, then
    // tested as shown.
    const std::vector<int> near = grid_.in(boardArea(exposed, zoom));
    drawing.pieces.reserve(near.size());
    for (int index : near) {
        const ImageElement& element = elements_[size_t(index)];
        const Picture& picture = element.picture();
        if (!element.isVisible() || picture.isEmpty() || held_[size_t(index)])
            continue;
        const QRect rect = zoomed(element.pixelRect(), zoom);
        if (!rect.intersects(exposed))
            continue;
        drawing.pieces.push_back(
            BoardDrawing::Piece{picture, rect, picture.isOpaque(), picture.shownSize() == rect.size()});
        drawing.anyOpaque = drawing.anyOpaque || picture.isOpaque();
    }
    if (withFrame && frame_.isVisible()) {
        drawing.framed = true;
        drawing.frameLine = frame_.BorderWidth();
        const qreal inset = drawing.frameLine / 2.0;
        // The line keeps its width on the screen at every zoom.
        drawing.frame = QRectF(zoomed(frame_.pixelRect(), zoom)).adjusted(inset, inset, -inset, -inset);
    }
    return drawing;
}

QRect PictureBox::boardArea(const QRect& shown, double zoom)
{
    if (zoom == 1.0 || shown.isEmpty())
        return shown;
    // Widened by what rounding an element's edges to the zoom can move
    // them, half a shown pixel, and a pixel more; the exact test comes after.
    const int slack = int(std::ceil(0.5 / zoom)) + 1;
    const auto down = [zoom, slack](int shownPixel) { return int(std::floor(shownPixel / zoom)) - slack; };
    const auto up = [zoom, slack](int shownPixel) { return int(std::ceil(shownPixel / zoom)) + slack; };
    return QRect(QPoint(down(shown.left()), down(shown.top())), QPoint(up(shown.right() + 1), up(shown.bottom() + 1)));
}

int PictureBox::elementAt(QPoint point) const
{
    // Topmost first. The whole rectangle takes the mouse, transparent pixels
    // included, as a picture control does.
    const std::vector<int> near = grid_.in(boardArea(QRect(point, QSize(1, 1)), zoom_));
    for (auto at = near.rbegin(); at != near.rend(); ++at) {
        const int i = *at;
        const ImageElement& element = elements_[size_t(i)];
        if (element.isVisible() && shownRect(element.pixelRect()).contains(point))
            return i;
    }
    return -1;
}

static int16_t shiftState(Qt::KeyboardModifiers modifiers)
{
    int16_t shift = 0;
    if (modifiers & Qt::ShiftModifier)
        shift |= 1;
    if (modifiers & Qt::ControlModifier)
        shift |= 2;
    if (modifiers & Qt::AltModifier)
        shift |= 4;
    return shift;
}

static int16_t buttonValue(Qt::MouseButtons buttons)
{
    int16_t value = 0;
    if (buttons & Qt::LeftButton)
        value |= 1;
    if (buttons & Qt::RightButton)
        value |= 2;
    if (buttons & Qt::MiddleButton)
        value |= 4;
    return value;
}

enum { Press, Move, Release };

void PictureBox::report(QMouseEvent* event, int kind)
{
    lastPosition_ = event->position();
    lastGlobal_ = event->globalPosition().toPoint();
    const int16_t shift = shiftState(event->modifiers());
    const int16_t button = buttonValue(kind == Move ? event->buttons() : event->button());
    reportAt(event->position(), kind, button, shift);
}

void PictureBox::reportAt(QPointF position, int kind, int16_t button, int16_t shift)
{
    if (grabbed_ < 0 || grabbed_ >= int(elements_.size()))
        return;
    const ImageElement& element = elements_[size_t(grabbed_)];
    QPointF local = boardPoint(position) - QPointF(element.pixelRect().topLeft());
    // Zoomed, the pixel of the board under the pointer: a drag then moves
    // its picture by whole pixels of the board, as at actual size.
    if (zoom_ != 1.0)
        local = QPointF(std::floor(local.x()), std::floor(local.y()));
    const float x = scale_.xToTwips(local.x());
    const float y = scale_.yToTwips(local.y());
    const auto index = int16_t(grabbed_);
    switch (kind) {
    case Press:
        sink_.elementMouseDown(index, button, shift, x, y);
        break;
    case Move:
        sink_.elementMouseMove(index, button, shift, x, y);
        break;
    case Release:
        sink_.elementMouseUp(index, button, shift, x, y);
        break;
    }
}

void PictureBox::forgetGrab()
{
    grabbed_ = -1;
    stopWatching();
}

void PictureBox::startDrag()
{
    leftDrag_ = true;
    // Moves without a button reach the box only with tracking on: the first
    // of them tells that the release was lost.
    setMouseTracking(true);
    // Watches the whole application only while a drag lasts, for the menus
    // and windows that can take the mouse from it.
    qApp->installEventFilter(this);
}

void PictureBox::stopWatching()
{
    if (!leftDrag_)
        return;
    leftDrag_ = false;
    setMouseTracking(false);
    qApp->removeEventFilter(this);
    emit dragEnded();
}

void PictureBox::followDrag()
{
    if (!leftDrag_)
        return;
    lastPosition_ = QPointF(mapFromGlobal(lastGlobal_));
    reportAt(lastPosition_, Move, 1, lastShift_);
}

void PictureBox::endLostDrag()
{
    if (!leftDrag_)
        return;
    stopWatching();
    // The release the platform never delivered, where the pointer was last
    // seen, so the record follows the element as it is shown.
    reportAt(lastPosition_, Release, 1, 0);
    grabbed_ = -1;
}

bool PictureBox::eventFilter(QObject* watched, QEvent* event)
{
    if (leftDrag_ && watched != this && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Show:
            // A popup menu or a dialog opening takes the mouse with it.
            if (widget->isWindow() && widget != window())
                endLostDrag();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            // The mouse went to another widget: the box no longer has it.
            endLostDrag();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PictureBox::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        layer_.markAllStale();
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        endLostDrag();
    QWidget::changeEvent(event);
}

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    // A left press while a left drag is under way means its release was
    // lost: it ends first, where it was.
    if (leftDrag_ && event->button() == Qt::LeftButton)
        endLostDrag();
    // A second button pressed during a drag goes to the element that has the
    // mouse already, as every event does until all buttons are up. The first
    // button always picks anew: a release lost to a popup or a modal box
    // must not leave an old element holding the mouse.
    if (grabbed_ < 0 || event->buttons() == event->button())
        grabbed_ = elementAt(event->position().toPoint());
    if (grabbed_ >= 0 && event->button() == Qt::LeftButton)
        startDrag();
    report(event, Press);
}

void PictureBox::mouseMoveEvent(QMouseEvent* event)
{
    // The left button found up without its release: the drag ended before
    // this move, which then moves nothing.
    if (leftDrag_ && !(event->buttons() & Qt::LeftButton)) {
        endLostDrag();
        return;
    }
    report(event, Move);
    if (leftDrag_) {
        lastShift_ = shiftState(event->modifiers());
        emit dragMoved(lastGlobal_);
    }
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        stopWatching();
    report(event, Release);
    if (event->buttons() == Qt::NoButton)
        grabbed_ = -1;
}
