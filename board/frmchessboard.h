#pragma once
// The program's one window: the background picture box Picture1 with the
// foreground elements Image1(i) and the selection frame Shape1, the file
// dialog control CommonDialog1 and the menus. It owns the record set and
// keeps elements and records in step in every command. A command that needs
// pictures waits for them through the event loop (LoadSession): the window
// keeps painting while the decoding service's helpers work.
//
// Handlers are public so that tests can run a command the way its menu item
// does; the menu items call nothing else.

#include "commondialog.h"
#include "picturebox.h"
#include "pictureloader.h"
#include "recordset.h"
#include "sethistory.h"
#include "setsteps.h"
#include "twips.h"

#include <QHash>
#include <QMainWindow>
#include <QList>
#include <QStringList>
#include <QString>
#include <memory>
#include <vector>

class BoardView;
class LoadSession;
class QAction;
class QMenu;
class QTimer;

struct BoardEnvironment {
    QString applicationDirectory;    // empty: the executable's folder, or the
                                     // user's board folder when that is
                                     // read-only (AppNames::boardDirectory)
    QString decoderHelper;           // empty: the helper beside the executable
    UserDialogs* dialogs = nullptr;  // not owned; null: Qt's own dialogs
    PictureSource* decoder = nullptr;  // not owned; null: the program's own
    qint64 pixelBudget = 0;             // 0: chosen from the machine's memory
};

class frmChessBoard : public QMainWindow, private ElementMouseSink, private SetEditing {
    Q_OBJECT

    // Declared first: the controls below are built on them.
    QString appDir_;  // the board folder: dialogs start here, names are relative to it
    std::unique_ptr<UserDialogs> ownDialogs_;
    UserDialogs& dialogs_;
    TwipScale scale_;
    std::unique_ptr<PictureSource> ownDecoder_;
    PictureSource& decoder_;

public:
    using Environment = BoardEnvironment;
    explicit frmChessBoard(const Environment& environment = {});
    ~frmChessBoard() override;

    // --- controls ---
    PictureBox* Picture1 = nullptr;
    ShapeOutline* Shape1 = nullptr;
    CommonDialog CommonDialog1;
    QAction* mnuGoTo = nullptr;  // the menu's own action: shown, enabled
    QAction* mnuEditPos = nullptr;
    QAction* mnuSep2 = nullptr;
    QAction* mnuQuit = nullptr;
    QAction* mnuEditIcon = nullptr;
    QAction* mnuNewPos = nullptr;
    QAction* munOpenPos = nullptr;
    QAction* mnuSavePos = nullptr;
    QAction* mnuSep1 = nullptr;
    QAction* mnuInsertFront = nullptr;
    QAction* mnuLoadFront = nullptr;
    QAction* mnuDelFront = nullptr;
    // Beyond the two menus' own items, after a separator at the end of the
    // second: undo and redo, the zoom of the board view, and a picture of
    // the board. Each is shown only while it can act.
    QAction* mnuSep3 = nullptr;
    QAction* mnuUndo = nullptr;
    QAction* mnuRedo = nullptr;
    QAction* mnuSep4 = nullptr;
    QAction* mnuZoomIn = nullptr;
    QAction* mnuZoomOut = nullptr;
    QAction* mnuZoomActual = nullptr;
    QAction* mnuZoomFit = nullptr;
    QAction* mnuSep5 = nullptr;
    QAction* mnuSaveBoard = nullptr;

    // Element i of Image1; elements 0 to ImageCount() - 1 exist.
    ImageElement* Image1(int index) const { return &Picture1->element(index); }
    int ImageCount() const { return Picture1->elementCount(); }

    const FrontRecordSet& records() const { return records_; }
    const QString& PicFilter() const { return PicFilter_; }
    const QString& PosFilter() const { return PosFilter_; }
    float DragX() const { return DragX_; }
    float DragY() const { return DragY_; }
    PictureLoader& pictureLoader() { return loader_; }
    // The client area: the board, scrolled when it is larger than the screen.
    BoardView* boardView() const { return boardView_; }
    const TwipScale& scale() const { return scale_; }
    // The window has been closed: a command in the middle of a wait ends
    // without asking, telling or starting anything more.
    bool isClosing() const { return closing_; }
    // The last wait for pictures ended before its answers: the user
    // cancelled it or the window closed.
    bool lastWaitStopped() const { return lastWaitStopped_; }

    // Window geometry in twips: outer is the frame, client the area below
    // the menu bar.
    float outerWidth() const;
    float outerHeight() const;
    float clientWidth() const;
    float clientHeight() const;
    float windowLeft() const;
    float windowTop() const;

    // --- handlers ---
    void Form_Load();
    void mnuEditPos_Click();
    void Picture1_Resize();
    void mnuQuit_Click();
    void Image1_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
    void Image1_MouseMove(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
    void Image1_MouseUp(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
    void mnuNewPos_Click();
    void munOpenPos_Click();
    void mnuSavePos_Click();
    void mnuInsertFront_Click();
    void mnuLoadFront_Click();
    void mnuDelFront_Click();
    void mnuUndo_Click();
    void mnuRedo_Click();
    void mnuZoomIn_Click();
    void mnuZoomOut_Click();
    void mnuZoomActual_Click();
    void mnuZoomFit_Click();
    void mnuSaveBoard_Click();
    // The keyboard on the board: Tab and Shift+Tab make the next and the
    // previous picture current; an arrow moves the current one by a pixel of
    // the board (by ten with Shift), stored as a release stores a drag.
    void selectNextPicture(bool forward);
    void nudgeCurrentPicture(int dx, int dy);

    const SetHistory& history() const { return history_; }


protected:
    void closeEvent(QCloseEvent* event) override;

private:
    enum class SaveOutcome { Written, Cancelled, Failed };
    SaveOutcome savePositions();

    QString AskFileName(const QString& Filter, bool ForSave);
    void StoreFrontPos(int16_t Index);
    void ClearFronts();
    bool QueryClosePos();

    // Helpers of the commands.
    void buildMenus();
    ImageElement* createElement(int16_t index);
    void destroyLastElement();
    void setFrontItemsEnabled(bool enabled);
    void frameElement(const ImageElement& element);
    // Fit and centre of a board larger than the screen's available area.
    QSize fittedOuterSize() const;
    bool boardFitsScreen() const;
    void showLargeBoard();
    void setOuterWidth(float twips);
    void setOuterHeight(float twips);
    void moveWindow(float left, float top);
    void inform(const QString& text);
    QMessageBox::StandardButton ask(const QString& text);
    QString appPath(const QString& appRelative) const;
    PictureLoad loadPicture(const QString& name);
    // The wait ended before its answers: cancelled, or the window closed.
    bool waitStopped(const LoadSession& session) const;
    // A name a position file can hold; tells the user why not otherwise.
    bool acceptPictureName(const QString& name);
    // What an Open tells the user afterwards about pictures it couldn't show.
    struct OpenReport {
        static constexpr int MaxListed = 20;
        int pictures = 0;  // elements that show the placeholder
        QStringList lines;
        int cancelledFiles = 0;
        int moreFiles = 0;
        QString text() const;
    };
    // The elements an Open shows each distinct picture on, chained: the
    // first is where its name was first met, each leads to the next, so
    // a board of thousands of names keeps no list per name.
    struct OpenedElements {
        frmChessBoard* window = nullptr;
        std::vector<int16_t> next;  // by element: the next one showing the same picture, or -1
        OpenReport report;
    };
    void placeOpened(int16_t first, OpenedElements& opened, const PictureLoad& load);
    QString whyNotLoaded(const PictureLoad& load) const;

    // Delete's own steps, without the frame's StoreFrontPos; false when
    // nothing was removed.
    bool deleteCurrentPicture();
    void buildKeys();
    // After a zoom: the zoom items show what they can do, and drawings are
    // drawn again for the zoom once it settles.
    void zoomChanged();
    void drawSharper();
    void placeSharper(const Picture& shown, const Picture& sharper);
    void showHistoryItems();
    void afterUndoOrRedo();
    // The set's history starts again: New, Open, a background.
    void startHistory();

    // SetEditing: undo and redo act on records and elements together.
    void placePicture(int16_t index, const FrontRecord& geometry) override;
    void appendPicture(const FrontRecord& record, const Picture& picture) override;
    void dropLastPicture(int16_t current) override;
    void showPicture(int16_t index, const Picture& picture, const std::string& picFile,
                     const std::string& frontFile) override;
    void deletePicture(int16_t current) override;
    void putPictureBack(int16_t index, const FrontRecord& record, const Picture& picture, int16_t framedAfter,
                        const FrontRecord& framedBefore, int16_t current) override;

    void elementMouseDown(int16_t index, int16_t button, int16_t shift, float x, float y) override;
    void elementMouseMove(int16_t index, int16_t button, int16_t shift, float x, float y) override;
    void elementMouseUp(int16_t index, int16_t button, int16_t shift, float x, float y) override;

    BoardView* boardView_ = nullptr;
    PictureLoader loader_;
    FrontRecordSet records_;
    QString PicFilter_;
    QString PosFilter_;
    float DragX_ = 0;
    float DragY_ = 0;
    SetHistory history_;
    // The record of the picture a drag started on, as it was at the press.
    FrontRecord dragStart_;
    int16_t dragIndex_ = -1;
    QTimer* sharpenTimer_ = nullptr;
    QHash<PictureLoader::Ticket, Picture> sharpening_;  // asked for, by what is shown
    bool closing_ = false;
    bool lastWaitStopped_ = false;
};
