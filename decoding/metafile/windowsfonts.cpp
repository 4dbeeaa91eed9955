#include "windowsfonts.h"

#include <array>
#include <utility>

namespace {

// Faces as files name them (compared without case) and the installed face
// with the same advance widths, or the closest look where none has them.
struct Substitute {
    const char16_t* windows;
    const char16_t* installed;
};

constexpr std::array<Substitute, 44> Substitutes = {{
    {u"arial", u"Liberation Sans"},
    {u"helvetica", u"Liberation Sans"},
    {u"arial narrow", u"Liberation Sans Narrow"},
    {u"ms sans serif", u"Liberation Sans"},
    {u"microsoft sans serif", u"Liberation Sans"},
    {u"system", u"Liberation Sans"},
    {u"ms shell dlg", u"Liberation Sans"},
    {u"ms shell dlg 2", u"Liberation Sans"},
    {u"arial unicode ms", u"DejaVu Sans"},
    {u"times new roman", u"Liberation Serif"},
    {u"times", u"Liberation Serif"},
    {u"ms serif", u"Liberation Serif"},
    {u"courier new", u"Liberation Mono"},
    {u"courier", u"Liberation Mono"},
    {u"lucida console", u"DejaVu Sans Mono"},
    {u"consolas", u"DejaVu Sans Mono"},
    {u"fixedsys", u"DejaVu Sans Mono"},
    {u"terminal", u"DejaVu Sans Mono"},
    {u"verdana", u"DejaVu Sans"},
    {u"tahoma", u"DejaVu Sans"},
    {u"segoe ui", u"DejaVu Sans"},
    {u"lucida sans unicode", u"DejaVu Sans"},
    {u"calibri", u"Carlito"},
    {u"cambria", u"Caladea"},
    {u"cambria math", u"DejaVu Serif"},
    {u"georgia", u"DejaVu Serif"},
    {u"book antiqua", u"DejaVu Serif"},
    {u"symbol", u"DejaVu Sans"},
    // East Asian faces, by their English and their own names.
    {u"pmingliu", u"Noto Serif CJK TC"},
    {u"mingliu", u"Noto Serif CJK TC"},
    {u"新細明體", u"Noto Serif CJK TC"},
    {u"細明體", u"Noto Serif CJK TC"},
    {u"標楷體", u"AR PL UKai TW"},
    {u"dfkai-sb", u"AR PL UKai TW"},
    {u"microsoft jhenghei", u"Noto Sans CJK TC"},
    {u"微軟正黑體", u"Noto Sans CJK TC"},
    {u"simsun", u"Noto Serif CJK SC"},
    {u"宋体", u"Noto Serif CJK SC"},
    {u"simhei", u"Noto Sans CJK SC"},
    {u"黑体", u"Noto Sans CJK SC"},
    {u"ms mincho", u"Noto Serif CJK JP"},
    {u"ｍｓ 明朝", u"Noto Serif CJK JP"},
    {u"ms gothic", u"Noto Sans CJK JP"},
    {u"ｍｓ ゴシック", u"Noto Sans CJK JP"},
}};

QString forCharSet(uint8_t charSet)
{
    switch (charSet) {
    case 136: return QStringLiteral("Noto Sans CJK TC");
    case 134: return QStringLiteral("Noto Sans CJK SC");
    case 128: return QStringLiteral("Noto Sans CJK JP");
    case 129: case 130: return QStringLiteral("Noto Sans CJK KR");
    default: return QString();
    }
}

// The Symbol font's code points 0x20..0xFF and the characters they show.
constexpr std::array<char16_t, 224> SymbolTable = {
    // 0x20
    u' ', u'!', u'\u2200', u'#', u'\u2203', u'%', u'&', u'\u220B', u'(', u')', u'\u2217', u'+', u',', u'\u2212',
    u'.', u'/',
    // 0x30
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    // 0x40
    u'\u2245', u'\u0391', u'\u0392', u'\u03A7', u'\u0394', u'\u0395', u'\u03A6', u'\u0393', u'\u0397', u'\u0399',
    u'\u03D1', u'\u039A', u'\u039B', u'\u039C', u'\u039D', u'\u039F',
    // 0x50
    u'\u03A0', u'\u0398', u'\u03A1', u'\u03A3', u'\u03A4', u'\u03A5', u'\u03C2', u'\u03A9', u'\u039E', u'\u03A8',
    u'\u0396', u'[', u'\u2234', u']', u'\u22A5', u'_',
    // 0x60
    u'\u203E', u'\u03B1', u'\u03B2', u'\u03C7', u'\u03B4', u'\u03B5', u'\u03C6', u'\u03B3', u'\u03B7', u'\u03B9',
    u'\u03D5', u'\u03BA', u'\u03BB', u'\u03BC', u'\u03BD', u'\u03BF',
    // 0x70
    u'\u03C0', u'\u03B8', u'\u03C1', u'\u03C3', u'\u03C4', u'\u03C5', u'\u03D6', u'\u03C9', u'\u03BE', u'\u03C8',
    u'\u03B6', u'{', u'|', u'}', u'\u223C', u' ',
    // 0x80..0x9F: unused
    u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ',
    u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ',
    // 0xA0
    u'\u20AC', u'\u03D2', u'\u2032', u'\u2264', u'\u2044', u'\u221E', u'\u0192', u'\u2663', u'\u2666', u'\u2665',
    u'\u2660', u'\u2194', u'\u2190', u'\u2191', u'\u2192', u'\u2193',
    // 0xB0
    u'\u00B0', u'\u00B1', u'\u2033', u'\u2265', u'\u00D7', u'\u221D', u'\u2202', u'\u2022', u'\u00F7', u'\u2260',
    u'\u2261', u'\u2248', u'\u2026', u'\u23D0', u'\u23AF', u'\u21B5',
    // 0xC0
    u'\u2135', u'\u2111', u'\u211C', u'\u2118', u'\u2297', u'\u2295', u'\u2205', u'\u2229', u'\u222A', u'\u2283',
    u'\u2287', u'\u2284', u'\u2282', u'\u2286', u'\u2208', u'\u2209',
    // 0xD0
    u'\u2220', u'\u2207', u'\u00AE', u'\u00A9', u'\u2122', u'\u220F', u'\u221A', u'\u22C5', u'\u00AC', u'\u2227',
    u'\u2228', u'\u21D4', u'\u21D0', u'\u21D1', u'\u21D2', u'\u21D3',
    // 0xE0
    u'\u25CA', u'\u2329', u'\u00AE', u'\u00A9', u'\u2122', u'\u2211', u'\u239B', u'\u239C', u'\u239D', u'\u23A1',
    u'\u23A2', u'\u23A3', u'\u23A7', u'\u23A8', u'\u23A9', u'\u23AA',
    // 0xF0
    u' ', u'\u232A', u'\u222B', u'\u2320', u'\u23AE', u'\u2321', u'\u239E', u'\u239F', u'\u23A0', u'\u23A4',
    u'\u23A5', u'\u23A6', u'\u23AB', u'\u23AC', u'\u23AD', u' ',
};

}  // namespace

QStringList windowsFontFamilies(const QString& face, uint8_t charSet)
{
    QStringList families;
    const QString wanted = face.trimmed().toCaseFolded();
    for (const Substitute& substitute : Substitutes) {
        if (wanted == QString::fromUtf16(substitute.windows)) {
            families.append(QString::fromUtf16(substitute.installed));
            break;
        }
    }
    // A face installed under its own name comes after the substitute: the
    // substitute is chosen for its widths.
    if (!face.trimmed().isEmpty())
        families.append(face.trimmed());
    if (const QString byCharSet = forCharSet(charSet); !byCharSet.isEmpty())
        families.append(byCharSet);
    // Unknown Western faces: a sans face with the widths of the commonest.
    families.append(QStringLiteral("Liberation Sans"));
    families.append(QStringLiteral("DejaVu Sans"));
    return families;
}

bool isSymbolFace(const QString& face) { return face.trimmed().compare(u"symbol", Qt::CaseInsensitive) == 0; }

QString symbolToUnicode(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        char16_t code = c.unicode();
        if (code >= 0xF020 && code <= 0xF0FF)
            code = char16_t(code - 0xF000);
        shown.append(code >= 0x20 && code <= 0xFF ? QChar(SymbolTable[code - 0x20]) : c);
    }
    return shown;
}
