#include "loadsession.h"

#include "messages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QTimer>
#include <QWindow>

LoadSession::LoadSession(QWidget& window, PictureLoader& loader, QString label)
    : window_(window), loader_(loader), label_(std::move(label)), names_(loader.applicationDirectory())
{
    connect(&loader_, &PictureLoader::loaded, this, &LoadSession::loaded);
    connect(&loader_, &PictureLoader::positionsRead, this,
            [this](PictureLoader::Ticket ticket, const ReadPosResult& result) {
                if (!positionsPending_ || ticket != positionsTicket_)
                    return;
                positionsPending_ = false;
                positions_ = result;
                if (loop_ && !outstanding())
                    loop_->quit();
            });
    qApp->installEventFilter(this);
    progressTimer_ = new QTimer(this);
    progressTimer_->setSingleShot(true);
    connect(progressTimer_, &QTimer::timeout, this, &LoadSession::showProgress);
    progressTimer_->start(ProgressDelayMs);
    askTimer_ = new QTimer(this);
    askTimer_->setSingleShot(true);
    askTimer_->setInterval(0);
    connect(askTimer_, &QTimer::timeout, this, &LoadSession::askSome);
    placeTimer_ = new QTimer(this);
    placeTimer_->setSingleShot(true);
    placeTimer_->setInterval(PlaceEveryMs);
    connect(placeTimer_, &QTimer::timeout, this, &LoadSession::placeArrived);
}

LoadSession::~LoadSession()
{
    qApp->removeEventFilter(this);
    for (auto it = nameOf_.cbegin(); it != nameOf_.cend(); ++it)
        loader_.cancel(it.key());
    if (positionsPending_)
        loader_.cancelPositions(positionsTicket_);
    delete progress_.data();
}

void LoadSession::load(const QString& name, Place place)
{
    if (abandoned_)
        return;
    if (cancelled_) {
        PictureLoad stopped;
        stopped.cancelled = true;
        place(stopped);
        return;
    }
    auto waiting = waiting_.find(name);
    if (waiting != waiting_.end()) {
        waiting->push_back(std::move(place));
        return;
    }
    waiting_[name].push_back(std::move(place));
    toAsk_.append(name);
    ++requested_;
    if (!askTimer_->isActive())
        askTimer_->start();
}

void LoadSession::askSome()
{
    // A slice of the names at a time, so that thousands of them don't hold
    // up the window's event loop while they are resolved and sent.
    QElapsedTimer slice;
    slice.start();
    while (!toAsk_.isEmpty()) {
        const QString name = toAsk_.takeFirst();
        nameOf_.insert(loader_.request(name, names_), name);
        if ((toAsk_.size() & 31) == 0 && slice.elapsed() >= AskSliceMs)
            break;
    }
    if (!toAsk_.isEmpty())
        askTimer_->start();
}

ReadPosResult LoadSession::readPositions(const QString& path, std::size_t maxRecords)
{
    positions_ = ReadPosResult{};
    positionsTicket_ = loader_.readPositions(path, maxRecords);
    positionsPending_ = true;
    runUntilAnswered();
    return positions_;
}

void LoadSession::wait()
{
    runUntilAnswered();
    // Gone before the command goes on to its messages, which must take
    // input again.
    progressTimer_->stop();
    delete progress_.data();
    qApp->removeEventFilter(this);
}

void LoadSession::runUntilAnswered()
{
    if (!outstanding() || cancelled_ || abandoned_)
        return;
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
}

bool LoadSession::outstanding() const
{
    return !waiting_.isEmpty() || !arrived_.empty() || positionsPending_;
}

void LoadSession::loaded(PictureLoader::Ticket ticket, const PictureLoad& load)
{
    const auto name = nameOf_.constFind(ticket);
    if (name == nameOf_.constEnd())
        return;
    arrived_.push_back({waiting_.take(*name), load});
    nameOf_.erase(name);
    ++answered_;
    // Answers are placed in batches: thousands of small pictures arriving
    // one by one must not mean thousands of repaints of the whole board.
    if (waiting_.isEmpty() && !positionsPending_)
        placeArrived();
    else if (!placeTimer_->isActive())
        placeTimer_->start();
}

void LoadSession::placeArrived()
{
    placeTimer_->stop();
    // Each batch costs a repaint of the board; on a long load they come
    // further apart, so thousands of pictures cost a few dozen repaints.
    placeTimer_->setInterval(std::min(2 * placeTimer_->interval(), MaxPlaceEveryMs));
    const auto batch = std::exchange(arrived_, {});
    for (const auto& [places, load] : batch) {
        for (const Place& place : places)
            place(load);
    }
    if (loop_ && !outstanding())
        loop_->quit();
}

void LoadSession::stop(bool byUser)
{
    if (cancelled_ || abandoned_)
        return;
    if (byUser) {
        placeArrived();
        cancelled_ = true;
        PictureLoad stopped;
        stopped.cancelled = true;
        askTimer_->stop();
        toAsk_.clear();
        for (auto it = nameOf_.cbegin(); it != nameOf_.cend(); ++it)
            loader_.cancel(it.key());
        nameOf_.clear();
        const auto left = std::exchange(waiting_, {});
        for (const std::vector<Place>& places : left) {
            for (const Place& place : places)
                place(stopped);
        }
        if (positionsPending_) {
            loader_.cancelPositions(positionsTicket_);
            positionsPending_ = false;
            positions_ = ReadPosResult{};
        }
    } else {
        // The window is closing: the helpers end now, and nothing is placed.
        abandoned_ = true;
        askTimer_->stop();
        toAsk_.clear();
        nameOf_.clear();
        waiting_.clear();
        arrived_.clear();
        positionsPending_ = false;
        loader_.shutDown();
    }
    if (loop_)
        loop_->quit();
}

void LoadSession::showProgress()
{
    if (!outstanding() || cancelled_ || abandoned_)
        return;
    progress_ = new QProgressDialog(label_, Texts::CancelLoad, 0, std::max(1, requested_), &window_);
    progress_->setObjectName(QStringLiteral("loadProgress"));
    progress_->setWindowTitle(Texts::MessageTitle);
    // Not modal: Qt drops the window manager's close request for a window
    // a modal dialog blocks, and the window's close button must end the
    // program at once. The event filter keeps the window's input away.
    progress_->setWindowModality(Qt::NonModal);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
    // The button and Escape both cancel; closing the dialog too.
    connect(progress_, &QProgressDialog::canceled, this, [this] { stop(true); });
    connect(progress_, &QDialog::rejected, this, [this] { stop(true); });
    progress_->show();
    auto* ticker = new QTimer(progress_);
    connect(ticker, &QTimer::timeout, this, &LoadSession::updateProgress);
    ticker->start(100);
}

void LoadSession::updateProgress()
{
    if (!progress_)
        return;
    progress_->setMaximum(std::max(1, requested_));
    progress_->setValue(answered_);
}

bool LoadSession::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched == &window_) {
        stop(false);
        return false;
    }
    // Quit stays possible: it ends the decoding at once.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Q && key->modifiers() == Qt::ControlModifier) {
            if (!quitAsked_) {
                quitAsked_ = true;
                QMetaObject::invokeMethod(&window_, "close", Qt::QueuedConnection);
            }
            return true;
        }
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        break;
    default:
        return false;
    }
    // The progress dialog's own input passes: its Cancel button (and the
    // Escape shortcut it owns) is the one thing the user can do while a load
    // runs.
    if (progress_) {
        if (auto* handle = qobject_cast<QWindow*>(watched); handle && handle == progress_->windowHandle())
            return false;
        for (QObject* object = watched; object; object = object->parent()) {
            if (object == progress_)
                return false;
        }
    }
    return true;
}
