#pragma once
// The window speaks Traditional Chinese whatever the user's locale: Qt's own
// translation for its dialogs and buttons, and a font with Traditional
// Chinese glyph forms.

class QApplication;

namespace UiLanguage {
// Call before any widget is created.
void install(QApplication& app);
}
