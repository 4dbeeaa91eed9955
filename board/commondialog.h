#pragma once
// The file-dialog control of the window: keeps InitDir, FileName and Filter
// between calls, and shows the Open or Save dialog. Filter is text in the form
// "description|patterns|description|patterns", patterns separated by ";".
// After a show, FileName holds the chosen full path, or stays as it was when
// the user cancelled.

#include "userdialogs.h"

#include <QString>

class QWidget;

class CommonDialog {
public:
    CommonDialog(UserDialogs& dialogs, QWidget* owner) : dialogs_(dialogs), owner_(owner) {}

    QString InitDir;
    QString FileName;
    QString Filter;

    void ShowOpen() { show(false); }
    void ShowSave() { show(true); }

    // The entries of a filter text; a trailing description without patterns
    // is dropped.
    static QVector<FilterEntry> parseFilter(const QString& filter);

private:
    void show(bool forSave);

    UserDialogs& dialogs_;
    QWidget* owner_;
};
