#include "uilanguage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

// The translation is built into a static library: naming its resource
// keeps the linker from dropping it. Not possible inside a namespace.
static void loadOwnResource()
{
    Q_INIT_RESOURCE(i18n);
}

namespace UiLanguage {

void installTranslations(QCoreApplication& app)
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan));
    auto* qt = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (qt->load(QStringLiteral("qtbase_zh_TW"), folder) || qt->load(QStringLiteral("qt_zh_TW"), folder))
        app.installTranslator(qt);
    // Installed after Qt's, so it is asked first; it holds only words that
    // Qt's catalogue lacks ("Folder" in the file dialog's type column, ...).
    loadOwnResource();
    auto* own = new QTranslator(&app);
    if (own->load(QStringLiteral(":/i18n/imagepos_zh_TW.qm")))
        app.installTranslator(own);
}

void install(QApplication& app)
{
    installTranslations(app);

    // Without a locale that asks for them, font fallback picks Japanese glyph
    // forms for Han characters; name a Traditional Chinese family outright.
    const QStringList families = QFontDatabase::families();
    for (const char* wanted : {"Noto Sans CJK TC", "Noto Sans TC", "AR PL UMing TW", "WenQuanYi Micro Hei"}) {
        const QString family = QString::fromLatin1(wanted);
        if (families.contains(family)) {
            QFont font = app.font();
            font.setFamilies({family});
            app.setFont(font);
            break;
        }
    }
}

}  // namespace UiLanguage
