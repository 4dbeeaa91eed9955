#include "loadsession.h"

#include "messages.h"
#include "offthreadfree.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QTimer>
#include <QWindow>

LoadSession::LoadSession(QWidget& window, PictureLoader& loader, QString label)
    : window_(window), loader_(loader), paused_(std::make_unique<PausedCommands>(window)),
      label_(std::move(label)), names_(new BackgroundResolver(loader.applicationDirectory(), this))
{
    connect(names_, &BackgroundResolver::resolved, this, &LoadSession::resolved);
    connect(&loader_, &PictureLoader::loadedTogether, this, &LoadSession::loaded);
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
    sendTimer_ = new QTimer(this);
    sendTimer_->setSingleShot(true);
    sendTimer_->setInterval(0);
    connect(sendTimer_, &QTimer::timeout, this, &LoadSession::sendSome);
    placeTimer_ = new QTimer(this);
    placeTimer_->setSingleShot(true);
    placeTimer_->setInterval(PlaceEveryMs);
    connect(placeTimer_, &QTimer::timeout, this, &LoadSession::placeArrived);
    placeMoreTimer_ = new QTimer(this);
    placeMoreTimer_->setSingleShot(true);
    placeMoreTimer_->setInterval(0);
    connect(placeMoreTimer_, &QTimer::timeout, this, [this] { placeSome(false); });
    settleTimer_ = new QTimer(this);
    settleTimer_->setSingleShot(true);
    settleTimer_->setTimerType(Qt::PreciseTimer);
    settleTimer_->setInterval(SettleRecheckMs);
    connect(settleTimer_, &QTimer::timeout, this, &LoadSession::quitWhenDone);
}

LoadSession::~LoadSession()
{
    qApp->removeEventFilter(this);
    endRun();
    sent_.forEach([this](PictureLoader::Ticket ticket, std::size_t) { loader_.cancel(ticket); });
    if (positionsPending_)
        loader_.cancelPositions(positionsTicket_);
    delete progress_.data();
    // What a command's places hold goes on its own thread; the names and
    // tables, tens of thousands of blocks for a large board, on another.
    for (Pending& pending : pending_)
        pending.places = {};
    freeOffThread(std::move(pending_), std::move(pendingOf_));
}

void LoadSession::load(const QString& name, Place place)
{
    if (abandoned_)
        return;
    if (cancelled_) {
        PictureLoad stopped;
        stopped.cancelled = true;
        Places one;
        one.add(std::move(place));
        placeLater(std::move(one), stopped);
        return;
    }
    const qsizetype namesBefore = pendingOf_.size();
    std::size_t& latest = pendingOf_[name];
    if (pendingOf_.size() == namesBefore && !pending_[latest].answered) {
        pending_[latest].places.add(std::move(place));
        return;
    }
    latest = pending_.size();
    ask(name, std::move(place));
}

void LoadSession::loadDistinct(const QString& name, Place place)
{
    // A stopped session answers as load() does.
    if (abandoned_ || cancelled_)
        load(name, std::move(place));
    else
        ask(name, std::move(place));
}

void LoadSession::ask(const QString& name, Place place)
{
    toAsk_.push_back(pending_.size());
    pending_.push_back(Pending{name, {}, false});
    pending_.back().places.add(std::move(place));
    ++requested_;
    ++unanswered_;
    // A few turns' worth go to the resolver at once: a command that asks
    // for thousands in one step has the first resolved while it goes on.
    if (toAsk_.size() >= std::size_t(AskTogether))
        askSome();
    else if (!askTimer_->isActive())
        askTimer_->start();
}

void LoadSession::askSome()
{
    // Handed over together, once the command has asked for all it needs
    // in this turn of the event loop.
    std::vector<BackgroundResolver::Asked> names;
    names.reserve(toAsk_.size());
    for (std::size_t at : std::exchange(toAsk_, {}))
        names.push_back({at, pending_[at].name});
    names_->resolve(std::move(names));
}

void LoadSession::resolved(const QList<BackgroundResolver::Result>& results)
{
    if (cancelled_ || abandoned_)
        return;
    // Many of these may wait in the event queue at once: each only queues,
    // and the sending goes in slices.
    toSend_ += results;
    if (!sendTimer_->isActive())
        sendTimer_->start();
}

void LoadSession::sendSome()
{
    QElapsedTimer slice;
    slice.start();
    const PictureLoader::RequestBatch batch(loader_);
    while (sentUpTo_ < toSend_.size()) {
        const BackgroundResolver::Result& result = toSend_[sentUpTo_++];
        sent_.insert(loader_.request(pending_[result.id].name, result.file), result.id);  // tickets ascend
        if ((sentUpTo_ & 15) == 0 && slice.elapsed() >= SendSliceMs)
            break;
    }
    if (sentUpTo_ < toSend_.size()) {
        sendTimer_->start();
        return;
    }
    toSend_.clear();
    sentUpTo_ = 0;
}

ReadPosResult LoadSession::readPositions(const QString& path, std::size_t maxRecords)
{
    positions_ = ReadPosResult{};
    positionsTicket_ = loader_.readPositions(path, maxRecords);
    positionsPending_ = true;
    runUntilAnswered();
    return positions_;
}

void LoadSession::sendResolved()
{
    if (cancelled_ || abandoned_)
        return;
    names_->deliverResolved();
    if (sentUpTo_ < toSend_.size())
        sendSome();
}

void LoadSession::letEventsRun()
{
    QCoreApplication::processEvents();
}

void LoadSession::wait()
{
    // What came while the command was still asking is placed first, inside
    // the loop, which then ends once the rest is in.
    placing_ = true;
    if (placedUpTo_ < arrived_.size() && cancelled_)
        placeSome(true);  // nothing more comes: all at once
    else if (placedUpTo_ < arrived_.size())
        placeMoreTimer_->start();
    runUntilAnswered();
    // Gone before the command goes on to its messages, which must take
    // input again.
    progressTimer_->stop();
    delete progress_.data();
    qApp->removeEventFilter(this);
    paused_.reset();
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
    return unanswered_ > 0 || placedUpTo_ < arrived_.size() || positionsPending_
           || (settling_ && !cancelled_ && settling_());
}

void LoadSession::quitWhenDone()
{
    if (!loop_)
        return;
    if (!outstanding())
        loop_->quit();
    else if (unanswered_ == 0 && placedUpTo_ >= arrived_.size() && !positionsPending_)
        settleTimer_->start();  // only the board's drawing is left: it tells nobody when it ends
}

void LoadSession::loaded(const QList<PictureLoader::Answer>& answers)
{
    bool any = false;
    for (const PictureLoader::Answer& answer : answers) {
        const std::optional<std::size_t> sent = sent_.take(answer.ticket);
        if (!sent)
            continue;
        Pending& pending = pending_[*sent];
        pending.answered = true;
        arrived_.emplace_back(std::exchange(pending.places, {}), answer.load);
        ++answered_;
        --unanswered_;
        any = true;
    }
    if (!any || !placing_)
        return;
    // Answers are placed in batches: thousands of small pictures arriving
    // one by one must not mean thousands of repaints of the whole board.
    if (unanswered_ == 0 && !positionsPending_)
        placeArrived();
    else if (!placeTimer_->isActive())
        placeTimer_->start();
}

void LoadSession::placeArrived()
{
    placeTimer_->stop();
    // Each batch costs a repaint of where it lands; on a long load they
    // come further apart, so thousands of pictures cost a few dozen repaints.
    placeTimer_->setInterval(std::min(2 * placeTimer_->interval(), MaxPlaceEveryMs));
    placeSome(false);
}

void LoadSession::placeSome(bool all)
{
    placeMoreTimer_->stop();
    QElapsedTimer slice;
    slice.start();
    if (!runOpen_ && placedUpTo_ < arrived_.size() && around_) {
        runOpen_ = true;
        around_(true);
    }
    while (placedUpTo_ < arrived_.size()) {
        const auto [places, load] = std::move(arrived_[placedUpTo_++]);
        places.run(load);
        if (!all && (placedUpTo_ & 15) == 0 && slice.elapsed() >= PlaceSliceMs)
            break;
    }
    if (placedUpTo_ < arrived_.size()) {
        // The rest after a turn of the event loop, which paints what is
        // placed so far.
        placeMoreTimer_->start();
        return;
    }
    arrived_.clear();
    placedUpTo_ = 0;
    endRun();
    quitWhenDone();
}

// A cancelled load's places run at once during wait(), and wait for it
// before.
void LoadSession::placeLater(Places places, const PictureLoad& load)
{
    if (placing_) {
        places.run(load);
        return;
    }
    arrived_.emplace_back(std::move(places), load);
}

void LoadSession::endRun()
{
    if (std::exchange(runOpen_, false))
        around_(false);
}

void LoadSession::stop(bool byUser)
{
    if (cancelled_ || abandoned_)
        return;
    if (byUser) {
        // What came in is placed whole; the rest is stopped.
        if (placing_)
            placeSome(true);
        cancelled_ = true;
        PictureLoad stopped;
        stopped.cancelled = true;
        askTimer_->stop();
        sendTimer_->stop();
        toAsk_.clear();
        toSend_.clear();
        sentUpTo_ = 0;
        names_->cancel();
        sent_.forEach([this](PictureLoader::Ticket ticket, std::size_t) { loader_.cancel(ticket); });
        sent_.clear();
        unanswered_ = 0;
        for (Pending& pending : pending_) {
            if (pending.answered)
                continue;
            pending.answered = true;
            placeLater(std::exchange(pending.places, {}), stopped);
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
        placeMoreTimer_->stop();
        sendTimer_->stop();
        toAsk_.clear();
        toSend_.clear();
        sentUpTo_ = 0;
        names_->cancel();
        sent_.clear();
        pending_.clear();
        pendingOf_.clear();
        unanswered_ = 0;
        arrived_.clear();
        placedUpTo_ = 0;
        endRun();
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
    // A new window would close the menu the user has open: the dialog
    // waits until the menu is gone.
    if (QApplication::activePopupWidget()) {
        progressTimer_->start(PopupRecheckMs);
        return;
    }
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
    // A window's handle hands its input on to the widget under the mouse
    // or with the focus, where it is looked at again: the menu bar and its
    // menus take it (their commands are paused), the board none.
    if (qobject_cast<QWindow*>(watched))
        return false;
    if (watched->isWidgetType()) {
        for (QObject* object = watched; object; object = object->parent()) {
            if (qobject_cast<QMenuBar*>(object) || qobject_cast<QMenu*>(object))
                return false;
        }
    }
    // The progress dialog's own input passes: its Cancel button (and the
    // Escape shortcut it owns) is what the user can do while a load runs.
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
