/*
 * Builds and runs the main window: it creates the menus, the scrolling board view, the picture box
 * with its selection frame and element 0, then puts them in their starting state. A menu choice
 * asks for a file, loads it through a waiting session and hands the picture to the picture box,
 * whose resize handler fits the window or makes the board scroll. Mouse calls for an element move
 * it on the board at once, while its record and the undo history change only on release. Sizes are
 * converted between twips and pixels through one shared scale. Once the window is closing, a
 * shared flag silences messages and makes waits count as stopped.
 */
#include "frmchessboard.h"

#include "appnames.h"
#include "boardview.h"
#include "loadsession.h"
#include "messages.h"
#include "pausedcommands.h"
#include "posfile.h"
#include "recordtext.h"
#include "picturebox.h"
#include "servicedecoder.h"
#include "shapeoutline.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

// Fills own only when no dialogs are given, so the returned reference points either at the
// caller's object or at one this window owns. The caller must keep a given object alive as long as
// the window. Since this runs in the constructor's initialiser list, own has to be constructed
// before it is passed in.
static UserDialogs& chooseDialogs(UserDialogs* given, std::unique_ptr<UserDialogs>& own)
{
    if (given)
        return *given;
    own = std::make_unique<QtUserDialogs>();
    return *own;
}

// Works as chooseDialogs does: a given decoder is borrowed, otherwise own takes one that starts
// the helper named in the environment, or the default helper if that name is empty.
static PictureSource& chooseDecoder(const BoardEnvironment& environment,
                                     std::unique_ptr<PictureSource>& own)
{
    if (environment.decoder)
        return *environment.decoder;
    // The helper lives beside the program, which may differ from the
    // board folder the dialogs start in.
    own = std::make_unique<ServiceDecoder>(
        environment.decoderHelper.isEmpty()
            ? QDir(AppNames::applicationDirectory()).filePath(QStringLiteral("imagepos-decoder"))
            : environment.decoderHelper);
    return *own;
}

// A folder named in the environment wins; the usual search for a board folder runs only when that
// is empty.
static QString boardDirectory(const BoardEnvironment& environment)
{
    if (!environment.applicationDirectory.isEmpty())
        return environment.applicationDirectory;
    return AppNames::boardDirectory(AppNames::applicationDirectory(), AppNames::userBoardFolder());
}

// Members are initialised in the order the class declares them, not the order listed here. The
// loader takes the folder, scale and decoder, and the dialog takes the chosen dialogs, so those
// must be declared ahead of their users, as must the two owning pointers.
frmChessBoard::frmChessBoard(const Environment& environment)
    : appDir_(boardDirectory(environment)),
      dialogs_(chooseDialogs(environment.dialogs, ownDialogs_)),
      scale_(TwipScale::ofScreen(QGuiApplication::primaryScreen())),
      decoder_(chooseDecoder(environment, ownDecoder_)),
      CommonDialog1(dialogs_, this),
      loader_(appDir_, scale_, qApp->devicePixelRatio(), decoder_,
              environment.pixelBudget > 0 ? environment.pixelBudget : PictureLoader::defaultPixelBudget())
{
    setObjectName(QStringLiteral("frmChessBoard"));
    setWindowTitle(Texts::Caption);
    buildMenus();

    boardView_ = new BoardView(this);
    setCentralWidget(boardView_);

    Picture1 = new PictureBox(scale_, *this, &boardView_->canvas());
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setGeometryTwips(120, 0, 3855, 3255);
    // Installed after the first geometry is set, so placing the box above cannot call
    // Picture1_Resize while the window is still half built.
    Picture1->setResizeHandler([this] { Picture1_Resize(); });

    Shape1 = &Picture1->frame();  // drawn above every picture

    // Element 0 is there from the start and has no record yet; destroyLastElement never removes
    // it.
    ImageElement* first = createElement(0);
    first->move(120, 120);
    first->show();

    // The records drive the Save item: whatever marks them modified or saved need not touch the
    // menu itself.
    records_.setModifiedListener([this](bool modified) { mnuSavePos->setEnabled(modified); });
    connect(&history_, &SetHistory::changed, this, [this] { showHistoryItems(); });
    buildKeys();
    sharpenTimer_ = new QTimer(this);
    // Starting a running timer begins its interval anew, so a burst of starts ends in one call of
    // drawSharper, 200 ms after the last.
    sharpenTimer_->setSingleShot(true);
    sharpenTimer_->setInterval(200);
    connect(sharpenTimer_, &QTimer::timeout, this, [this] { drawSharper(); });
    connect(Picture1, &PictureBox::zoomChanged, this, [this] { zoomChanged(); });
    connect(&loader_, &PictureLoader::loaded, this, [this](PictureLoader::Ticket ticket, const PictureLoad& load) {
        // The loader reports other loads through this signal too; only tickets noted in
        // sharpening_ are taken here.
        const auto asked = sharpening_.constFind(ticket);
        if (asked == sharpening_.constEnd())
            return;
        // Copied before the erase, which would leave the iterator and what it refers to invalid.
        const Picture shown = *asked;
        sharpening_.erase(asked);
        // A failed load keeps the picture already shown, and one that shares its data with that
        // picture would change nothing.
        if (load.ok() && !load.picture.sharesWith(shown))
            placeSharper(shown, load.picture);
    });

    // The client area starts 4710 x 3270 twips; the menu bar sits above it.
    resize(scale_.xToPixels(4710), scale_.yToPixels(3270) + menuBar()->sizeHint().height());

    // Comes last because it sets up the menu actions, the picture box and the frame, all of which
    // must exist by now.
    Form_Load();
}

frmChessBoard::~frmChessBoard() = default;

void frmChessBoard::buildMenus()
{
    // Returns the action it names, so that each item can be created, named and stored in one
    // expression.
    auto named = [](QAction* action, const char* name) {
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    QMenu* goTo = menuBar()->addMenu(QStringLiteral("開始選擇(&G)"));
    goTo->setObjectName(QStringLiteral("mnuGoToMenu"));
    // This is the menu's own entry in the bar, not an item inside it.
    mnuGoTo = named(goTo->menuAction(), "mnuGoTo");
    mnuEditPos = named(goTo->addAction(QStringLiteral("編輯位置圖(&E)")), "mnuEditPos");
    mnuSep2 = named(goTo->addSeparator(), "mnuSep2");
    mnuQuit = named(goTo->addAction(QStringLiteral("結束(&Q)")), "mnuQuit");
    mnuQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Quit ends the program even in the middle of a load.
    PausedCommands::keepAvailable(*mnuQuit);

    QMenu* editIcon = menuBar()->addMenu(QStringLiteral("前景圖編輯(&I)"));
    editIcon->setObjectName(QStringLiteral("mnuEditIconMenu"));
    // As the menu's entry in the bar, hiding this action takes the whole menu away; Form_Load does
    // so and mnuEditPos_Click brings it back.
    mnuEditIcon = named(editIcon->menuAction(), "mnuEditIcon");
    mnuNewPos = named(editIcon->addAction(QStringLiteral("新增位置檔(&N)")), "mnuNewPos");
    munOpenPos = named(editIcon->addAction(QStringLiteral("載入位置檔(&O)")), "munOpenPos");
    mnuSavePos = named(editIcon->addAction(QStringLiteral("儲存位置檔(&S)")), "mnuSavePos");
    mnuSep1 = named(editIcon->addSeparator(), "mnuSep1");
    mnuInsertFront = named(editIcon->addAction(QStringLiteral("插入前景圖(&P)")), "mnuInsertFront");
    mnuLoadFront = named(editIcon->addAction(QStringLiteral("變更前景圖(&F)")), "mnuLoadFront");
    mnuDelFront = named(editIcon->addAction(QStringLiteral("刪除前景圖(&D)")), "mnuDelFront");
    mnuSep3 = named(editIcon->addSeparator(), "mnuSep3");
    mnuUndo = named(editIcon->addAction(Texts::Undo), "mnuUndo");
    mnuUndo->setShortcut(QKeySequence::Undo);
    mnuRedo = named(editIcon->addAction(Texts::Redo), "mnuRedo");
    mnuRedo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    mnuSep4 = named(editIcon->addSeparator(), "mnuSep4");
    mnuZoomIn = named(editIcon->addAction(Texts::ZoomIn), "mnuZoomIn");
    // Ctrl and = is accepted as well, because on many keyboards plus is the shifted = key and
    // would otherwise need Shift.
    mnuZoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    mnuZoomOut = named(editIcon->addAction(Texts::ZoomOut), "mnuZoomOut");
    mnuZoomOut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    mnuZoomActual = named(editIcon->addAction(Texts::ZoomActual), "mnuZoomActual");
    mnuZoomActual->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    mnuZoomFit = named(editIcon->addAction(Texts::ZoomFit), "mnuZoomFit");
    mnuZoomFit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_9));
    mnuSep5 = named(editIcon->addSeparator(), "mnuSep5");
    mnuSaveBoard = named(editIcon->addAction(Texts::SaveBoard), "mnuSaveBoard");
    mnuSaveBoard->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    // Set for each action because whether a context menu shows shortcuts otherwise depends on the
    // platform and the application's settings.
    for (QAction* extra : {mnuUndo, mnuRedo, mnuZoomIn, mnuZoomOut, mnuZoomActual, mnuZoomFit, mnuSaveBoard})
        extra->setShortcutVisibleInContextMenu(true);
    // Nothing to take back yet, and the board at actual size.
    mnuUndo->setVisible(false);
    mnuRedo->setVisible(false);
    mnuZoomActual->setVisible(false);

    // Passing this as the context object ends each connection with the window, so no handler can
    // run on a destroyed one.
    connect(mnuEditPos, &QAction::triggered, this, [this] { mnuEditPos_Click(); });
    connect(mnuQuit, &QAction::triggered, this, [this] { mnuQuit_Click(); });
    connect(mnuNewPos, &QAction::triggered, this, [this] { mnuNewPos_Click(); });
    connect(munOpenPos, &QAction::triggered, this, [this] { munOpenPos_Click(); });
    connect(mnuSavePos, &QAction::triggered, this, [this] { mnuSavePos_Click(); });
    connect(mnuInsertFront, &QAction::triggered, this, [this] { mnuInsertFront_Click(); });
    connect(mnuLoadFront, &QAction::triggered, this, [this] { mnuLoadFront_Click(); });
    connect(mnuDelFront, &QAction::triggered, this, [this] { mnuDelFront_Click(); });
    connect(mnuUndo, &QAction::triggered, this, [this] { mnuUndo_Click(); });
    connect(mnuRedo, &QAction::triggered, this, [this] { mnuRedo_Click(); });
    connect(mnuZoomIn, &QAction::triggered, this, [this] { mnuZoomIn_Click(); });
    connect(mnuZoomOut, &QAction::triggered, this, [this] { mnuZoomOut_Click(); });
    connect(mnuZoomActual, &QAction::triggered, this, [this] { mnuZoomActual_Click(); });
    connect(mnuZoomFit, &QAction::triggered, this, [this] { mnuZoomFit_Click(); });
    connect(mnuSaveBoard, &QAction::triggered, this, [this] { mnuSaveBoard_Click(); });
}

// Sets the state before any background is chosen: the editing menu hidden, its front picture
// commands disabled and no selection frame drawn.
void frmChessBoard::Form_Load()
{
    CommonDialog1.InitDir = appDir_;
    // Labels and patterns alternate, parted by bars, with semicolons between the patterns of one
    // label. A new picture type has to go into the first pair as well as its own, or the choice of
    // all pictures will miss it.
    PicFilter_ = QStringLiteral("所有圖檔|*.bmp;*.dib;*.ico;*.wmf;*.emf;*.jpg;*.gif|")
                 + QStringLiteral("Windows 標準圖檔(*.bmp;*.dib)|*.bmp;*.dib|")
                 + QStringLiteral("圖示檔(*.ico)|*.ico|向量檔(*.wmf;*.emf)|*.wmf;*.emf|")
                 + QStringLiteral("JPeg 壓縮圖檔(*.jpg)|*.jpg|Gif 圖檔(*.gif)|*.gif");
    PosFilter_ = QStringLiteral("影像位置檔(*.pos)|*.pos");
    mnuEditIcon->setVisible(false);
    mnuLoadFront->setEnabled(false);
    records_.markSaved();
    // Disabled directly too, so the starting state does not depend on markSaved calling the
    // listener.
    mnuSavePos->setEnabled(false);
    mnuDelFront->setEnabled(false);
    mnuInsertFront->setEnabled(false);
    Picture1->setAutoSize(true);
    Shape1->setBorderWidth(2);
    Shape1->setVisible(false);
}

// ---------------------------------------------------------------------------
// The background command, fit and centre, Quit

void frmChessBoard::mnuEditPos_Click()
{
    // Cleared before the question, so that a choice given up here does not leave the outcome of an
    // earlier wait standing.
    lastWaitStopped_ = false;
    const QString name = AskFileName(PicFilter_, false);
    if (name.isEmpty()) {
        inform(Texts::NoBackground);
        return;
    }
    // Shown once a file is chosen, ahead of the load, so the menu is there even if the load then
    // fails or is stopped.
    mnuEditIcon->setVisible(true);
    const PictureLoad load = loadPicture(name);
    // A stopped load ends without a message, since the user asked for the stop or the window is
    // closing. A load that failed by itself is explained below.
    if (load.cancelled)
        return;
    if (!load.ok()) {
        inform(Texts::backgroundNotLoaded(name, whyNotLoaded(load)));
        return;
    }
    // Reached only with a usable picture; the returns above leave the board's picture and history
    // as they were. The history starts after the new background is in place.
    Picture1->setPicture(load.picture);
    startHistory();
}

// Chooses between two layouts: a board that fits gets a window wrapped around it, a larger one a
// window bounded by the screen with scrolling.
void frmChessBoard::Picture1_Resize()
{
    if (!boardFitsScreen()) {
        showLargeBoard();
        return;
    }
    boardView_->setScrolling(false);
    // A board narrower than the menu bar would fold its menus away: the
    // window keeps the bar whole, the board at its place in the top-left.
    const float barWidth = scale_.xToTwips(menuBar()->sizeHint().width());
    // Outer minus client width is what surrounds the board, and adding the wanted width gives the
    // new outer width. With outer 4830, client 4710 and a board of 6000, the result is 4830 + 6000
    // - 4710 = 6120, keeping the surrounding 120.
    setOuterWidth((outerWidth() + std::max(Picture1->Width(), barWidth)) - clientWidth());
    // The client height leaves out the menu bar, so the difference kept here includes the bar as
    // well as the window's frame.
    setOuterHeight((outerHeight() + Picture1->Height()) - clientHeight());
    const QRect screenArea = screen()->geometry();
    const float screenWidth = scale_.xToTwips(screenArea.width());
    const float screenHeight = scale_.yToTwips(screenArea.height());
    // Runs after both sizes are set, because centring reads the new outer width and height.
    moveWindow((screenWidth - outerWidth()) / 2.0f, (screenHeight - outerHeight()) / 2.0f);
}

// The outer size in pixels that would show the board whole: board, menu bar and the window's
// decorations, without scroll bars.
QSize frmChessBoard::fittedOuterSize() const
{
    const QSize frameExtra = frameGeometry().size() - size();
    return QSize(Picture1->width() + frameExtra.width(),
                 Picture1->height() + menuBar()->height() + frameExtra.height());
}

// Measured against the available area, which leaves out room reserved by the desktop such as a
// taskbar. A window of exactly that size still fits.
bool frmChessBoard::boardFitsScreen() const
{
    const QSize fitted = fittedOuterSize();
    const QRect available = screen()->availableGeometry();
    return fitted.width() <= available.width() && fitted.height() <= available.height();
}

void frmChessBoard::showLargeBoard()
{
    // Fitted around such a board the window would reach past the screen,
    // its menus and most of the board out of reach, and ask the windowing
    // system for a surface of the board's size. It takes the screen's
    // available area at most instead, centred, and the board scrolls.
    const QRect available = screen()->availableGeometry();
    const QSize frameExtra = frameGeometry().size() - size();
    boardView_->setScrolling(true);
    // QRect::right() and bottom() name the last pixel inside, hence the + 1. The extent runs from
    // the canvas origin, so the box's offset counts: a box at x 8 and 2000 wide has right() 2007
    // and needs 2008.
    boardView_->setContentExtent(QSize(Picture1->geometry().right() + 1, Picture1->geometry().bottom() + 1));
    const QSize fitted = fittedOuterSize();
    const int bar = boardView_->scrollBarExtent();
    bool scrollsAcross = fitted.width() > available.width();
    bool scrollsDown = fitted.height() > available.height();
    // A scroll bar in one direction takes room in the other, which may
    // then have to scroll too.
    for (int pass = 0; pass < 2; ++pass) {
        // The flags only ever turn from false to true. With 1000 x 800 available, a bar of 15 and
        // a fitted size of 1010 x 790, only the width is too large at first; the bar for it makes
        // the height 805, so the board must scroll down too.
        scrollsAcross = scrollsAcross || fitted.width() + (scrollsDown ? bar : 0) > available.width();
        scrollsDown = scrollsDown || fitted.height() + (scrollsAcross ? bar : 0) > available.height();
    }
    // Room for a bar is added first, then the total is cut to the available area. In the same 1000
    // x 800 area, a fitted size of 600 x 900 gives 615 x 800: the bar sits beside the board
    // instead of covering its edge.
    const QSize outer(std::min(fitted.width() + (scrollsDown ? bar : 0), available.width()),
                      std::min(fitted.height() + (scrollsAcross ? bar : 0), available.height()));
    // resize() takes the size without decorations, while outer includes them. The move() below
    // places the frame itself and so uses outer unchanged.
    resize(outer - frameExtra);
    move(available.x() + (available.width() - outer.width()) / 2,
         available.y() + (available.height() - outer.height()) / 2);
}

void frmChessBoard::mnuQuit_Click()
{
    // Goes through closeEvent like any other way of closing the window, so the closing flag is set
    // here too.
    close();
}

void frmChessBoard::closeEvent(QCloseEvent* event)
{
    // The process ends at once, whatever is running: a command waiting for
    // pictures returns without another question, message or command.
    closing_ = true;
    QMainWindow::closeEvent(event);
}

// The outer measures include the window's decorations, the client ones do not. Each is read from
// the window anew, so a value taken before a resize must not be reused after it.
float frmChessBoard::outerWidth() const { return scale_.xToTwips(frameGeometry().width()); }
float frmChessBoard::outerHeight() const { return scale_.yToTwips(frameGeometry().height()); }
float frmChessBoard::clientWidth() const { return scale_.xToTwips(width()); }
float frmChessBoard::clientHeight() const
{
    // The main window's height includes its menu bar; taking it off leaves the room for the board.
    return scale_.yToTwips(height() - menuBar()->height());
}
float frmChessBoard::windowLeft() const { return scale_.xToTwips(frameGeometry().x()); }
float frmChessBoard::windowTop() const { return scale_.yToTwips(frameGeometry().y()); }

void frmChessBoard::setOuterWidth(float twips)
{
    // resize() counts no decorations, so their width is taken off after conversion to pixels. The
    // height is passed on as it stands, which lets width and height be set one after the other.
    const int frameExtra = frameGeometry().width() - width();
    resize(scale_.xToPixels(twips) - frameExtra, height());
}

void frmChessBoard::setOuterHeight(float twips)
{
    const int frameExtra = frameGeometry().height() - height();
    resize(width(), scale_.yToPixels(twips) - frameExtra);
}

void frmChessBoard::moveWindow(float left, float top)
{
    // move() places the frame's top-left corner; nothing keeps it on screen.
    move(scale_.xToPixels(left), scale_.yToPixels(top));
}

// ---------------------------------------------------------------------------
// The file chooser

QString frmChessBoard::AskFileName(const QString& Filter, bool ForSave)
{
    // Emptied first so that a name from an earlier choice cannot pass for an answer; an empty name
    // afterwards means nothing was chosen.
    CommonDialog1.FileName = QString();
    CommonDialog1.Filter = Filter;
    if (ForSave)
        CommonDialog1.ShowSave();
    else
        CommonDialog1.ShowOpen();
    const QString path = CommonDialog1.FileName;
    if (path.isEmpty())
        return QString();
    // A relative path, "../" included for files outside the application
    // folder, so that every choice opens again from there.
    return AppNames::toAppRelative(appDir_, path);
}

// Loads one picture and returns only when the session's wait is over. The callback writes into the
// local answer, so the wait has to end before this method does.
PictureLoad frmChessBoard::loadPicture(const QString& name)
{
    LoadSession session(*this, loader_, Texts::loadingPictures(name));
    PictureLoad answer;
    session.load(name, [&answer](const PictureLoad& load) { answer = load; });
    session.wait();
    // Kept in a member so that callers can still tell a stopped wait from a failed load after this
    // returns. A stop overrides the answer even if the picture had already arrived.
    lastWaitStopped_ = waitStopped(session);
    if (lastWaitStopped_)
        answer.cancelled = true;
    return answer;
}

// A wait counts as stopped when the session was cancelled or abandoned, or when the window began
// to close meanwhile.
bool frmChessBoard::waitStopped(const LoadSession& session) const
{
    return session.cancelled() || session.abandoned() || closing_;
}

// Tests the name in the form it would have in a record, not as typed. A refusal has already been
// explained to the user, so the caller only has to give up on false.
bool frmChessBoard::acceptPictureName(const QString& name)
{
    if (IsWritablePicFile(toRecordText(name)))
        return true;
    inform(Texts::pictureNameNotWritable(name));
    return false;
}

QString frmChessBoard::whyNotLoaded(const PictureLoad& load) const
{
    return Texts::whyNotLoaded(load, loader_.pixelBudget());
}

QString frmChessBoard::appPath(const QString& appRelative) const
{
    // Undoes the relative form AskFileName returns: with the board folder /home/board,
    // ../pics/a.bmp becomes /home/pics/a.bmp. An absolute name keeps its own root.
    return QDir::cleanPath(QDir(appDir_).filePath(appRelative));
}

// ---------------------------------------------------------------------------
// Dragging and the selection frame

void frmChessBoard::Image1_MouseDown(int16_t Index, int16_t Button, int16_t, float X, float Y)
{
    // An element without a record (element 0 of an empty board) can't be
    // dragged: there is nothing to store its place in.
    if (Button != 1 || Index >= records_.FrontCount())
        return;
    // The point at which the element was gripped, measured within the element; Image1_MouseMove
    // keeps that point under the pointer.
    DragX_ = X;
    DragY_ = Y;
    records_.setCurrent(Index);
    dragIndex_ = Index;
    // A copy of the record before the drag, needed on release both to see whether anything moved
    // and to give the history its old place.
    dragStart_ = records_.FrontPos()[size_t(Index)];
}

void frmChessBoard::Image1_MouseMove(int16_t Index, int16_t Button, int16_t, float X, float Y)
{
    // The same test as on pressing, so that an element which could not be picked up is not moved
    // either.
    if (Button != 1 || Index >= records_.FrontCount())
        return;
    ImageElement* element = Image1(Index);
    // The pointer's place is relative to the element, so only its distance from the grip is added.
    // An element at left 120 gripped at 30 with the pointer now at 50 goes to 50 + 120 - 30 = 140,
    // which puts the grip under the pointer again.
    const float newTop = Y + element->Top() - DragY_;
    const float newLeft = X + element->Left() - DragX_;
    // Only the element moves here; its record keeps the old place until the button is released.
    element->move(newLeft, newTop);
}

void frmChessBoard::Image1_MouseUp(int16_t Index, int16_t Button, int16_t, float, float)
{
    if (Button != 1 || Index >= records_.FrontCount())
        return;
    const int16_t current = records_.CurFront();
    // Stored before the comparison below, which reads the new place from the record. The exchange
    // there also clears dragIndex_, so one press can give at most one history step.
    StoreFrontPos(current);
    // A drag that moved its picture is a step of the history; a click is not.
    if (current == std::exchange(dragIndex_, -1) && records_.holdsRecord(current)
        && !(records_.FrontPos()[size_t(current)] == dragStart_))
        history_.record(new PlaceStep(*this, PlaceStep::By::Drag, current, dragStart_,
                                      records_.FrontPos()[size_t(current)]));
}

// Copies an element's place and size into its record, draws the frame around it and marks the
// records modified. An index without both an element and a record is ignored, so callers may pass
// the current index unchecked.
void frmChessBoard::StoreFrontPos(int16_t Index)
{
    if (Index < 0 || Index >= ImageCount() || !records_.holdsRecord(Index))
        return;
    ImageElement* element = Image1(Index);
    // A placeholder stands in for a picture that couldn't be loaded: its own
    // size says nothing about that picture, so the record keeps the size it
    // was read with until a real picture is shown here.
    const FrontRecord& stored = records_.FrontPos()[size_t(Index)];
    const bool placeholder = element->picture().isPlaceholder();
    records_.storeGeometry(Index, element->Left(), element->Top(), placeholder ? stored.Width : element->Width(),
                           placeholder ? stored.Height : element->Height());
    // The frame follows the element as it is shown, so around a placeholder it has the
    // placeholder's size and not the recorded one.
    frameElement(*element);
    records_.markModified();
}

void frmChessBoard::frameElement(const ImageElement& element)
{
    // Leaves a margin of 2 on every side, hence 4 more in each direction: an element at 120, 120
    // of 480 x 480 gets a frame at 118, 118 of 484 x 484.
    Shape1->move(element.Left() - 2, element.Top() - 2, element.Width() + 4, element.Height() + 4);
    Shape1->setVisible(true);
}

void frmChessBoard::elementMouseDown(int16_t index, int16_t button, int16_t shift, float x, float y)
{
    Image1_MouseDown(index, button, shift, x, y);
}

void frmChessBoard::elementMouseMove(int16_t index, int16_t button, int16_t shift, float x, float y)
{
    Image1_MouseMove(index, button, shift, x, y);
}

void frmChessBoard::elementMouseUp(int16_t index, int16_t button, int16_t shift, float x, float y)
{
    Image1_MouseUp(index, button, shift, x, y);
}

// ---------------------------------------------------------------------------
// Elements, menus, messages

ImageElement* frmChessBoard::createElement(int16_t index)
{
    // Created hidden, shown by the command once it is placed.
    ImageElement& element = Picture1->createElement();
    // The picture box assigns the index, so callers must create elements in order and ask for the
    // next free one. Builds without assertions do not check this.
    Q_ASSERT(element.index() == index);
    return &element;
}

void frmChessBoard::destroyLastElement()
{
    if (ImageCount() > 1)  // element 0 lives as long as the window
        Picture1->destroyLastElement();
}

// Switches the three front picture commands together, so they cannot drift apart.
void frmChessBoard::setFrontItemsEnabled(bool enabled)
{
    mnuLoadFront->setEnabled(enabled);
    mnuInsertFront->setEnabled(enabled);
    mnuDelFront->setEnabled(enabled);
}

void frmChessBoard::inform(const QString& text)
{
    // No dialog may open once the window is closing, as it would hold up the end of the program.
    if (closing_)
        return;
    dialogs_.showMessage(this, MessageRequest{text, Texts::MessageTitle, QMessageBox::Ok, QMessageBox::Ok});
}

QMessageBox::StandardButton frmChessBoard::ask(const QString& text)
{
    // Answers as if the user had pressed Cancel, so a command that stops on Cancel also stops when
    // the window closes.
    if (closing_)
        return QMessageBox::Cancel;
    return dialogs_.showMessage(
        this, MessageRequest{text, Texts::MessageTitle, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                             QMessageBox::Yes});
}
