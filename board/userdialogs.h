#pragma once
// Everything modal the window shows goes through this seam: the file dialog
// and message boxes. The program uses QtUserDialogs; tests answer with a
// scripted implementation instead of clicking.

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QVector>

class QWidget;

struct FilterEntry {
    QString description;   // shown as written
    QStringList patterns;  // "*.bmp", matched regardless of case
};

struct FileDialogRequest {
    bool forSave = false;
    QString initialDirectory;
    QVector<FilterEntry> filters;
};

struct MessageRequest {
    QString text;
    QString title;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    // The chosen file's full path, or an empty string when cancelled.
    virtual QString chooseFile(QWidget* owner, const FileDialogRequest& request) = 0;
    // The button chosen; Cancel (or Ok for an Ok-only box) when the box was
    // closed any other way.
    virtual QMessageBox::StandardButton showMessage(QWidget* owner, const MessageRequest& request) = 0;
};

// Qt's own file dialog and message box, without icons.
class QtUserDialogs : public UserDialogs {
public:
    QString chooseFile(QWidget* owner, const FileDialogRequest& request) override;
    QMessageBox::StandardButton showMessage(QWidget* owner, const MessageRequest& request) override;
};
