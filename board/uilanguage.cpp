#include "uilanguage.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace UiLanguage {

void install(QApplication& app)
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan));
    auto* translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator->load(QStringLiteral("qtbase_zh_TW"), folder)
        || translator->load(QStringLiteral("qt_zh_TW"), folder))
        app.installTranslator(translator);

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
