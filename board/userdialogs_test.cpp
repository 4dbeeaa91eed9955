// Qt's real file dialog and message box behind the window's dialog seam.

#include "testing/boardfixture.h"
#include "testing/boardtestmain.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTimer>

// Each test drives a real modal dialog. The call under test blocks in the dialog's own event loop,
// so the reaction is scheduled with whenShown first and runs inside that loop; what it records is
// checked once the call has returned.
class UserDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void messageBoxAnswers_data();
    void messageBoxAnswers();
    void fileDialogShowsDescriptionsAndMatchesAnyCase();
    void fileDialogReturnsTypedNameWithoutExtension();
};

// Runs action on the active modal widget of type T as soon as it appears.
template <typename T, typename Action>
static void whenShown(Action action)
{
    // The timer has no parent: it outlives this function and deletes itself once a matching widget
    // has been handled.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before action runs, so an event loop entered by action can't fire it a
            // second time. deleteLater, because the lambda now running belongs to the timer's
            // connection.
            timer->stop();
            timer->deleteLater();
            action(widget);
        }
    });
    timer->start();
}

void UserDialogsTest::messageBoxAnswers_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("expected");
    QTest::newRow("Return takes the default, Yes") << "return" << int(QMessageBox::Yes);
    QTest::newRow("Escape is Cancel") << "escape" << int(QMessageBox::Cancel);
    QTest::newRow("closing the box is Cancel") << "close" << int(QMessageBox::Cancel);
    QTest::newRow("the No button") << "no" << int(QMessageBox::No);
}

void UserDialogsTest::messageBoxAnswers()
{
    QFETCH(QString, how);
    QFETCH(int, expected);
    QtUserDialogs dialogs;
    QString title;
    // Starts true so that the check at the end fails if the box was never seen.
    bool hasIcon = true;
    whenShown<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        hasIcon = box->icon() != QMessageBox::NoIcon;
        // The key goes to the box, not to a button: the box itself picks the default button, here
        // the Yes named in the request.
        if (how == QLatin1String("return"))
            QTest::keyClick(box, Qt::Key_Return);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else if (how == QLatin1String("close"))
            box->close();
        else
            box->button(QMessageBox::No)->click();
    });
    const auto answer = dialogs.showMessage(
        nullptr, MessageRequest{QStringLiteral("結束原位置檔前是否先存檔？"), QStringLiteral("檔案輸出入"),
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes});
    QCOMPARE(int(answer), expected);
    QCOMPARE(title, QStringLiteral("檔案輸出入"));
    QVERIFY(!hasIcon);
}

void UserDialogsTest::fileDialogShowsDescriptionsAndMatchesAnyCase()
{
    BoardFixture f;  // for its folder
    f.piece(QStringLiteral("BOARD.BMP"));
    f.textFile(QStringLiteral("notes.txt"), "x");
    QtUserDialogs dialogs;
    QStringList shownFilters;
    QStringList listed;
    // Capturing the locals by reference works because chooseFile returns only after the dialog has
    // been closed from in here.
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        for (int i = 0; combo && i < combo->count(); ++i)
            shownFilters << combo->itemText(i);
        // Let the folder load, then read what the list offers.
        QTimer::singleShot(300, dialog, [&, dialog] {
            auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
            // The model holds more than this folder; its entries are the rows under the view's
            // root index.
            for (int row = 0; view && row < view->model()->rowCount(view->rootIndex()); ++row)
                listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            edit->setText(QStringLiteral("BOARD.BMP"));
            // Return accepts the dialog and so ends chooseFile.
            QTest::keyClick(edit, Qt::Key_Return);
        });
    });
    FileDialogRequest request;
    request.initialDirectory = f.appDir();
    request.filters = CommonDialog::parseFilter(f.window->PicFilter());
    const QString chosen = dialogs.chooseFile(nullptr, request);

    QCOMPARE(chosen, f.path(QStringLiteral("BOARD.BMP")));
    QCOMPARE(shownFilters.size(), 6);
    QCOMPARE(shownFilters[0], QStringLiteral("所有圖檔"));
    // The description keeps its own parentheses and semicolon, without the pattern list that
    // chooseFile appends for Qt.
    QCOMPARE(shownFilters[1], QStringLiteral("Windows 標準圖檔(*.bmp;*.dib)"));
    QVERIFY2(listed.contains(QStringLiteral("BOARD.BMP")), qPrintable(listed.join(',')));
    // Shows that the first filter is really applied, though the combo's texts were replaced.
    QVERIFY(!listed.contains(QStringLiteral("notes.txt")));
}

void UserDialogsTest::fileDialogReturnsTypedNameWithoutExtension()
{
    BoardFixture f;
    f.textFile(QStringLiteral("exists.pos"), "old");
    QtUserDialogs dialogs;
    // One name that doesn't exist and has no extension, which must not gain ".pos", and one that
    // exists.
    const QString typed[] = {QStringLiteral("game"), QStringLiteral("exists.pos")};
    for (const QString& name : typed) {
        // Armed anew for each name, since a timer serves one dialog only.
        whenShown<QFileDialog>([name](QFileDialog* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            edit->setText(name);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        FileDialogRequest request;
        request.forSave = true;
        request.initialDirectory = f.appDir();
        request.filters = CommonDialog::parseFilter(f.window->PosFilter());
        // An existing file comes back without an overwrite question (which
        // would leave this call hanging on a second modal box).
        QCOMPARE(dialogs.chooseFile(nullptr, request), f.path(name));
    }
}

BOARD_TEST_MAIN(UserDialogsTest)
#include "userdialogs_test.moc"
