#pragma once
// The window speaks Traditional Chinese whatever the user's locale: Qt's own
// translation for its dialogs and buttons, the program's own for the few
// words Qt's lacks, and a font with Traditional Chinese glyph forms.

class QApplication;
class QCoreApplication;

namespace UiLanguage {
// The translations alone, for printing without a window (--help).
void installTranslations(QCoreApplication& app);
// Translations and font; call before any widget is created.
void install(QApplication& app);
}
