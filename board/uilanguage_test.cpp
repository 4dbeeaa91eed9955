// The window's language reaches Qt's own dialogs: every text the file
// dialog shows, in both views and in both modes, is Chinese, with the
// program's translation filling the gaps of Qt's.

#include "testing/boardfixture.h"
#include "testing/boardtestmain.h"
#include "uilanguage.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeView>

class UiLanguageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void fileDialogShowsNoEnglishWord_data();
    void fileDialogShowsNoEnglishWord();
};

void UiLanguageTest::initTestCase()
{
    UiLanguage::install(*qApp);
}

// Every text of the dialog a user can read: window title, labels, buttons
// and their tool tips, the context menu's items, combo boxes, column
// headers and the size, type and date of every entry. File names and
// folder paths are the user's, not the dialog's, and the filter
// descriptions are the program's own; they are left out.
static QStringList dialogTexts(QFileDialog* dialog)
{
    QStringList texts{dialog->windowTitle()};
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(dialog))
            continue;
        texts << widget->toolTip();
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts << button->text();
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            texts << edit->placeholderText();
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            const QString name = combo->objectName();
            if (name != QLatin1String("lookInCombo") && name != QLatin1String("fileTypeCombo")) {
                for (int i = 0; i < combo->count(); ++i)
                    texts << combo->itemText(i);
            }
        }
    }
    for (QAction* action : dialog->findChildren<QAction*>())
        texts << action->text() << action->toolTip();

    // What the views show, through whatever model the dialog gives them.
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (QAbstractItemModel* model = tree ? tree->model() : nullptr) {
        for (int column = 0; column < model->columnCount(); ++column)
            texts << model->headerData(column, Qt::Horizontal).toString();
        const QModelIndex root = tree->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row) {
            for (int column = 1; column < model->columnCount(root); ++column)
                texts << model->index(row, column, root).data().toString();
        }
    }
    // The side bar names places; folders by their names, which are the
    // user's, and the rest ("Computer") by words of the dialog.
    if (auto* sidebar = dialog->findChild<QListView*>(QStringLiteral("sidebar"))) {
        const QStringList urls = [dialog] {
            QStringList names;
            for (const QUrl& url : dialog->sidebarUrls())
                names << QFileInfo(url.toLocalFile()).fileName();
            return names;
        }();
        for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
            const QString text = sidebar->model()->index(row, 0).data().toString();
            if (!urls.contains(text))
                texts << text;
        }
    }
    texts.removeAll(QString());
    return texts;
}

void UiLanguageTest::fileDialogShowsNoEnglishWord_data()
{
    QTest::addColumn<bool>("forSave");
    QTest::addColumn<bool>("detailView");
    QTest::newRow("Open, list") << false << false;
    QTest::newRow("Open, details") << false << true;
    QTest::newRow("Save, list") << true << false;
    QTest::newRow("Save, details") << true << true;
}

void UiLanguageTest::fileDialogShowsNoEnglishWord()
{
    QFETCH(bool, forSave);
    QFETCH(bool, detailView);
    BoardFixture f;  // for its folder: a sub-folder, pictures, a position file, a file of no known type
    f.piece(QStringLiteral("pieces/a.gif"));
    f.piece(QStringLiteral("board.bmp"));
    f.textFile(QStringLiteral("game.pos"), "\"a.gif\",0,0,300,300\r\n");
    f.textFile(QStringLiteral("README"), "x");

    QStringList texts;
    QTimer timer;
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer.stop();
        dialog->setViewMode(detailView ? QFileDialog::Detail : QFileDialog::List);
        // The type column fills in once the folder is read; until then a
        // missing word would go unseen.
        auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto typesKnown = [tree] {
            const QAbstractItemModel* model = tree ? tree->model() : nullptr;
            const QModelIndex root = tree ? tree->rootIndex() : QModelIndex();
            if (!model || model->rowCount(root) < 2)
                return false;
            for (int row = 0; row < model->rowCount(root); ++row) {
                if (model->index(row, 2, root).data().toString().isEmpty())
                    return false;
            }
            return true;
        };
        for (int waited = 0; waited < 10000 && !typesKnown(); waited += 20)
            QTest::qWait(20);
        QTest::qWait(100);
        texts = dialogTexts(dialog);
        dialog->reject();
    });
    timer.start();
    QtUserDialogs dialogs;
    FileDialogRequest request;
    request.forSave = forSave;
    request.initialDirectory = f.appDir();
    request.filters = CommonDialog::parseFilter(forSave ? f.window->PosFilter() : f.window->PicFilter());
    QCOMPARE(dialogs.chooseFile(nullptr, request), QString());

    QVERIFY2(texts.size() > 20, qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY2(texts.contains(QStringLiteral("資料夾")), qPrintable(texts.join(QLatin1Char('|'))));
    // Not words: the extensions of the files shown ("bmp 檔案"), unit
    // symbols, and the names of formats in the types the system's file-type
    // catalogue gives ("Windows BMP 影像").
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    static const QStringList fileWords{QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("pos"),
                                       QStringLiteral("kB"),  QStringLiteral("MB"),  QStringLiteral("GB"),
                                       QStringLiteral("Windows"), QStringLiteral("GIF")};
    QStringList english;
    for (const QString& text : texts) {
        for (auto it = word.globalMatch(text); it.hasNext();) {
            const QString found = it.next().captured();
            if (!fileWords.contains(found, Qt::CaseInsensitive))
                english << QStringLiteral("%1 (in \"%2\")").arg(found, text);
        }
    }
    english.removeDuplicates();
    QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral("; "))));
}

BOARD_TEST_MAIN(UiLanguageTest)
#include "uilanguage_test.moc"
