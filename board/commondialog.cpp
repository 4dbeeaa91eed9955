/*
 * Turns the stored filter text into entries for the dialog request, and writes FileName only when
 * the answer is not empty, so a cancelled dialog loses nothing.
 */
#include "commondialog.h"

QVector<FilterEntry> CommonDialog::parseFilter(const QString& filter)
{
    QVector<FilterEntry> entries;
    const QStringList pieces = filter.split(QLatin1Char('|'));
    // An empty filter splits into one empty piece, so the loop body never runs and no entries
    // result.
    for (int i = 0; i + 1 < pieces.size(); i += 2) {
        FilterEntry entry;
        entry.description = pieces[i];
        for (const QString& pattern : pieces[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            entry.patterns << pattern.trimmed();
        entries << entry;
    }
    return entries;
}

void CommonDialog::show(bool forSave)
{
    FileDialogRequest request;
    request.forSave = forSave;
    request.initialDirectory = InitDir;
    request.filters = parseFilter(Filter);
    const QString chosen = dialogs_.chooseFile(owner_, request);
    if (!chosen.isEmpty())
        FileName = chosen;
}
