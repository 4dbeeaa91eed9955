#include "userdialogs.h"

#include "messages.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>

namespace {

// The size and date columns in the window's language. Qt writes them in the
// system locale's words ("18 Dec 2026", "21 bytes"), whatever language its
// translator gives the rest of the dialog.
class FileDetailTexts : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case 1:
            return files->isDir(source) ? QString() : Texts::fileSize(files->size(source));
        case 3:
            return Texts::fileTime(files->lastModified(source));
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }
};

}  // namespace

QString QtUserDialogs::chooseFile(QWidget* owner, const FileDialogRequest& request)
{
    QFileDialog dialog(owner);
    // Qt's own dialog everywhere: the same look and the same filter handling
    // on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // A save replaces an existing file without asking, and a name typed
    // without an extension comes back as typed.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setAcceptMode(request.forSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The Open dialog also takes a typed name of a file that doesn't exist yet;
    // the command that opens it reports what it finds.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(request.initialDirectory);
    dialog.setProxyModel(new FileDetailTexts(&dialog));

    // Qt reads the patterns of a filter from the parentheses at its end, with
    // spaces between them, but our descriptions hold their own parentheses
    // with ";" between patterns. Give Qt filters in its form and then show
    // each description as written in the combo box; Qt filters by the list
    // it was given, not by the combo's text.
    QStringList qtFilters;
    for (const FilterEntry& entry : request.filters)
        qtFilters << QStringLiteral("%1 (%2)").arg(entry.description, entry.patterns.join(QLatin1Char(' ')));
    if (!qtFilters.isEmpty())
        dialog.setNameFilters(qtFilters);
    if (auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        for (int i = 0; i < request.filters.size() && i < combo->count(); ++i)
            combo->setItemText(i, request.filters[i].description);
    }

    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

QMessageBox::StandardButton QtUserDialogs::showMessage(QWidget* owner, const MessageRequest& request)
{
    QMessageBox box(QMessageBox::NoIcon, request.title, request.text, request.buttons, owner);
    if (request.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.defaultButton);
    if (request.buttons.testFlag(QMessageBox::Cancel))
        box.setEscapeButton(QMessageBox::Cancel);
    const int result = box.exec();
    const auto chosen = static_cast<QMessageBox::StandardButton>(result);
    if (chosen == QMessageBox::NoButton || !request.buttons.testFlag(chosen))
        return request.buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::Ok;
    return chosen;
}
