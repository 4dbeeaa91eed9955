#pragma once
// One command's wait for its pictures: the command asks for what it needs,
// then wait() runs the window's events until the answers are in, so the
// window keeps painting and answering while helpers decode. A load that
// takes longer than half a second shows a progress dialog with a Cancel
// button; before it shows, user input to the window is swallowed, so no
// other command can start in the middle of this one.

#include "pictureloader.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <vector>

class QEventLoop;
class QProgressDialog;
class QTimer;
class QWidget;

class LoadSession : public QObject {
    Q_OBJECT
public:
    using Place = std::function<void(const PictureLoad&)>;

    LoadSession(QWidget& window, PictureLoader& loader, QString label);
    ~LoadSession() override;

    // Asks for the picture of name; place runs once with the answer (or with
    // a cancelled load), during wait(). Equal names are asked for once.
    void load(const QString& name, Place place);
    // Reads a position file and waits for it.
    ReadPosResult readPositions(const QString& path, std::size_t maxRecords);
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
    // How often answers that came in are put on the board: first after
    // PlaceEveryMs, then ever less often up to MaxPlaceEveryMs.
    static constexpr int PlaceEveryMs = 30;
    static constexpr int MaxPlaceEveryMs = 250;
    // The longest the names are sent in one go.
    static constexpr int AskSliceMs = 8;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loaded(PictureLoader::Ticket ticket, const PictureLoad& load);
    void placeArrived();
    void askSome();
    void runUntilAnswered();
    void stop(bool byUser);
    void showProgress();
    void updateProgress();
    bool outstanding() const;

    QWidget& window_;
    PictureLoader& loader_;
    QString label_;
    NameResolver names_;
    QHash<QString, std::vector<Place>> waiting_;        // by name, until answered
    QStringList toAsk_;                                 // names not sent yet
    QHash<PictureLoader::Ticket, QString> nameOf_;      // names sent
    int requested_ = 0;
    int answered_ = 0;
    PictureLoader::Ticket positionsTicket_ = 0;
    bool positionsPending_ = false;
    ReadPosResult positions_;
    QEventLoop* loop_ = nullptr;
    std::vector<std::pair<std::vector<Place>, PictureLoad>> arrived_;
    QTimer* progressTimer_ = nullptr;
    QTimer* placeTimer_ = nullptr;
    QTimer* askTimer_ = nullptr;
    QPointer<QProgressDialog> progress_;
    bool cancelled_ = false;
    bool abandoned_ = false;
    bool quitAsked_ = false;
};
