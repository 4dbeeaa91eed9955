#pragma once
// One command's wait for its pictures: the command asks for what it needs,
// then wait() runs the window's events until the answers are in, so the
// window keeps painting and answering while helpers decode. A load that
// takes longer than half a second shows a progress dialog with a Cancel
// button. Meanwhile the window's other commands are paused (their menus
// open, with the items greyed out) and other input to the window is
// swallowed, so no other command can start in the middle of this one.

#include "backgroundresolver.h"
#include "pausedcommands.h"
#include "pictureloader.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QEventLoop;
class QProgressDialog;
class QTimer;
class QWidget;

class LoadSession : public QObject {
    Q_OBJECT
public:
    using Place = std::function<void(const PictureLoad&)>;
    // Told true before a run of placings starts and false once it has
    // placed every answer that came: a run may take several turns of the
    // event loop, and the command repaints once after it.
    using AroundPlacing = std::function<void(bool starts)>;

    LoadSession(QWidget& window, PictureLoader& loader, QString label);
    ~LoadSession() override;

    // Asks for the picture of name; place runs once with the answer (or with
    // a cancelled load), during wait(), never before it: a command may go on
    // building what the answers go to while the first ones are decoded.
    // Equal names are asked for once.
    void load(const QString& name, Place place);
    // The same for a name the command asks for this once, having found
    // equal names itself: nothing is looked up, and a later load() of the
    // name asks again.
    void loadDistinct(const QString& name, Place place);
    // Room for this many names asked for, made once by a command about to
    // ask for thousands.
    void expect(std::size_t names) { pending_.reserve(pending_.size() + names); }
    // What the command wraps every run of placings in.
    void setAroundPlacing(AroundPlacing around) { around_ = std::move(around); }
    // While settling holds once every answer is placed (the board still
    // drawing them, a slice at a time), wait() goes on running the events.
    void setSettling(std::function<bool()> settling) { settling_ = std::move(settling); }
    // Reads a position file and waits for it.
    ReadPosResult readPositions(const QString& path, std::size_t maxRecords);
    // Runs the events that are waiting once, in the middle of a long step
    // of the command: the window paints, input stays away.
    void letEventsRun();
    // Sends what is resolved so far, without running the events: a long
    // step that asks for thousands has the first decoded while it goes on.
    void sendResolved();
    // Runs the events until every answer is in or the load is stopped;
    // the progress dialog is gone when it returns.
    void wait();

    // The user pressed Cancel: what was left got a cancelled answer.
    bool cancelled() const { return cancelled_; }
    // The window is closing: the command should end without asking more.
    bool abandoned() const { return abandoned_; }
    // Distinct names asked for and how many have their answers.
    int requested() const { return requested_; }
    int answered() const { return answered_; }

    // How long before the progress dialog shows.
    static constexpr int ProgressDelayMs = 500;
    // How often it looks again while a menu is open.
    static constexpr int PopupRecheckMs = 100;
    // How often it looks whether the board is drawn, once only that is
    // left: the board's workers draw meanwhile, and looking without a
    // pause would keep a core busy doing nothing else.
    static constexpr int SettleRecheckMs = 1;
    // How often answers that came in are put on the board: first after
    // PlaceEveryMs, then ever less often up to MaxPlaceEveryMs.
    static constexpr int PlaceEveryMs = 30;
    static constexpr int MaxPlaceEveryMs = 250;
    // The longest resolved names are sent, and answers placed, in one go:
    // the event loop turns in between, so the window keeps answering
    // through a load of thousands.
    static constexpr int SendSliceMs = 8;
    static constexpr int PlaceSliceMs = 8;
    // Names handed to the resolver's threads at once while a command asks
    // for thousands: each hand-over wakes them, so one for a few turns.
    static constexpr int AskTogether = 4 * BackgroundResolver::MaxTogether;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ask(const QString& name, Place place);
    void loaded(const QList<PictureLoader::Answer>& answers);
    void placeArrived();
    void placeSome(bool all);
    void askSome();
    void resolved(const QList<BackgroundResolver::Result>& results);
    void sendSome();
    void runUntilAnswered();
    void stop(bool byUser);
    void showProgress();
    void updateProgress();
    bool outstanding() const;
    void quitWhenDone();

    QWidget& window_;
    PictureLoader& loader_;
    std::unique_ptr<PausedCommands> paused_;
    QString label_;
    // Names are resolved off the window's thread, then sent from it.
    BackgroundResolver* names_ = nullptr;
    // Every place that waits for one answer: mostly one, kept without a
    // list of its own.
    class Places {
    public:
        void add(Place place)
        {
            if (!first_)
                first_ = std::move(place);
            else
                more_.push_back(std::move(place));
        }
        void run(const PictureLoad& load) const
        {
            if (first_)
                first_(load);
            for (const Place& place : more_)
                place(load);
        }
    private:
        Place first_;
        std::vector<Place> more_;
    };
    // A name asked for, with every place that waits for it.
    struct Pending {
        QString name;
        Places places;
        bool answered = false;
    };
    std::vector<Pending> pending_;
    QHash<QString, std::size_t> pendingOf_;             // by name: the latest asking
    std::vector<std::size_t> toAsk_;                    // not handed to names_ yet, in order
    QList<BackgroundResolver::Result> toSend_;          // resolved, not sent yet
    qsizetype sentUpTo_ = 0;                            // of toSend_
    TicketTable<std::size_t> sent_;                     // sent, not answered: the asking
    int unanswered_ = 0;
    int requested_ = 0;
    int answered_ = 0;
    PictureLoader::Ticket positionsTicket_ = 0;
    bool positionsPending_ = false;
    ReadPosResult positions_;
    QEventLoop* loop_ = nullptr;
    std::vector<std::pair<Places, PictureLoad>> arrived_;
    std::size_t placedUpTo_ = 0;                        // of arrived_
    AroundPlacing around_;
    bool runOpen_ = false;
    bool placing_ = false;                              // wait() began: answers are placed
    void endRun();
    void placeLater(Places places, const PictureLoad& load);
    std::function<bool()> settling_;
    QTimer* settleTimer_ = nullptr;                     // looks again while only settling is left
    QTimer* progressTimer_ = nullptr;
    QTimer* placeTimer_ = nullptr;
    QTimer* askTimer_ = nullptr;
    QTimer* sendTimer_ = nullptr;
    QTimer* placeMoreTimer_ = nullptr;                  // the rest of a run cut short
    QPointer<QProgressDialog> progress_;
    bool cancelled_ = false;
    bool abandoned_ = false;
    bool quitAsked_ = false;
};
