#include "windowsfonts.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr uint8_t SymbolCharSet = 2;

// Faces as files name them (compared without case) and the installed face
// made to stand in for them: the same advance widths where a font was made
// for that (Liberation, Carlito, Caladea, the URW fonts, IPA), else the
// closest style.
struct Substitute {
    const char16_t* windows;
    const char16_t* installed;
};

constexpr Substitute Substitutes[] = {
    // Sans.
    {u"arial", u"Liberation Sans"},
    {u"helvetica", u"Liberation Sans"},
    {u"arial narrow", u"Nimbus Sans Narrow"},
    {u"helvetica narrow", u"Nimbus Sans Narrow"},
    {u"ms sans serif", u"Liberation Sans"},
    {u"microsoft sans serif", u"Liberation Sans"},
    {u"small fonts", u"Liberation Sans"},
    {u"modern", u"Liberation Sans"},
    {u"system", u"Liberation Sans"},
    {u"ms shell dlg", u"Liberation Sans"},
    {u"ms shell dlg 2", u"Liberation Sans"},
    {u"arial unicode ms", u"DejaVu Sans"},
    {u"verdana", u"DejaVu Sans"},
    {u"lucida sans unicode", u"DejaVu Sans"},
    {u"lucida sans", u"DejaVu Sans"},
    {u"tahoma", u"DejaVu Sans Condensed"},
    {u"trebuchet ms", u"DejaVu Sans Condensed"},
    {u"segoe ui", u"Open Sans"},
    {u"segoe ui semibold", u"Open Sans Semibold"},
    {u"segoe ui light", u"Open Sans Light"},
    {u"franklin gothic medium", u"Open Sans"},
    {u"gill sans mt", u"Open Sans"},
    {u"calibri", u"Carlito"},
    {u"calibri light", u"Carlito"},
    {u"century gothic", u"URW Gothic"},
    {u"itc avant garde gothic", u"URW Gothic"},
    {u"avant garde", u"URW Gothic"},
    {u"comic sans ms", u"Comic Neue"},
    {u"comic sans", u"Comic Neue"},
    // A heavy, narrow face for the poster faces.
    {u"impact", u"DejaVu Sans Condensed"},
    {u"haettenschweiler", u"DejaVu Sans Condensed"},
    {u"arial black", u"DejaVu Sans"},
    // Serif.
    {u"times new roman", u"Liberation Serif"},
    {u"times", u"Liberation Serif"},
    {u"tms rmn", u"Liberation Serif"},
    {u"ms serif", u"Liberation Serif"},
    {u"roman", u"Liberation Serif"},
    {u"cambria", u"Caladea"},
    {u"cambria math", u"DejaVu Serif"},
    {u"garamond", u"EB Garamond"},
    {u"adobe garamond pro", u"EB Garamond"},
    {u"bookman old style", u"URW Bookman"},
    {u"bookman", u"URW Bookman"},
    {u"itc bookman", u"URW Bookman"},
    {u"book antiqua", u"P052"},
    {u"palatino", u"P052"},
    {u"palatino linotype", u"P052"},
    {u"century schoolbook", u"C059"},
    {u"new century schoolbook", u"C059"},
    {u"century", u"C059"},
    {u"georgia", u"DejaVu Serif"},
    {u"constantia", u"DejaVu Serif"},
    // Monospace.
    {u"courier new", u"Liberation Mono"},
    {u"courier", u"Liberation Mono"},
    {u"lucida console", u"DejaVu Sans Mono"},
    {u"consolas", u"DejaVu Sans Mono"},
    {u"fixedsys", u"DejaVu Sans Mono"},
    {u"terminal", u"DejaVu Sans Mono"},
    // Symbols: Symbol text becomes Unicode Greek and operators, drawn with
    // a Times-like face that has them and the bracket pieces (Qt takes the
    // URW clone for a font of its own encoding and draws no Unicode with
    // it); Symbola has the pictographs Wingdings text becomes.
    {u"symbol", u"DejaVu Serif"},
    {u"wingdings", u"Symbola"},
    {u"wingdings 2", u"Symbola"},
    {u"wingdings 3", u"Symbola"},
    {u"webdings", u"Symbola"},
    {u"marlett", u"Symbola"},
    // Traditional Chinese: Ming for the 明體 faces, Kai for 標楷體, a sans
    // for 正黑體. MingLiU is the fixed-pitch one: its Latin letters take
    // half a square, as in UMing's; PMingLiU's are proportional.
    {u"pmingliu", u"Noto Serif CJK TC"},
    {u"新細明體", u"Noto Serif CJK TC"},
    {u"pmingliu-extb", u"Noto Serif CJK TC"},
    {u"mingliu", u"AR PL UMing TW"},
    {u"細明體", u"AR PL UMing TW"},
    {u"mingliu-extb", u"AR PL UMing TW"},
    {u"mingliu_hkscs", u"AR PL UMing HK"},
    {u"細明體_hkscs", u"AR PL UMing HK"},
    {u"標楷體", u"AR PL UKai TW"},
    {u"dfkai-sb", u"AR PL UKai TW"},
    {u"biaukai", u"AR PL UKai TW"},
    {u"kaiti", u"AR PL UKai CN"},
    {u"楷体", u"AR PL UKai CN"},
    {u"microsoft jhenghei", u"Noto Sans CJK TC"},
    {u"microsoft jhenghei ui", u"Noto Sans CJK TC"},
    {u"微軟正黑體", u"Noto Sans CJK TC"},
    // Simplified Chinese.
    {u"simsun", u"Noto Serif CJK SC"},
    {u"宋体", u"Noto Serif CJK SC"},
    {u"nsimsun", u"Noto Serif CJK SC"},
    {u"新宋体", u"Noto Serif CJK SC"},
    {u"simhei", u"Noto Sans CJK SC"},
    {u"黑体", u"Noto Sans CJK SC"},
    {u"microsoft yahei", u"Noto Sans CJK SC"},
    {u"微软雅黑", u"Noto Sans CJK SC"},
    // Japanese: the IPA fonts have the widths of the MS faces, fixed pitch
    // for MS Gothic and MS Mincho, proportional for the P faces.
    {u"ms mincho", u"IPAMincho"},
    {u"ｍｓ 明朝", u"IPAMincho"},
    {u"ms pmincho", u"IPAPMincho"},
    {u"ｍｓ ｐ明朝", u"IPAPMincho"},
    {u"ms gothic", u"IPAGothic"},
    {u"ｍｓ ゴシック", u"IPAGothic"},
    {u"ms pgothic", u"IPAPGothic"},
    {u"ｍｓ ｐゴシック", u"IPAPGothic"},
    {u"ms ui gothic", u"IPAPGothic"},
    {u"meiryo", u"Noto Sans CJK JP"},
    {u"メイリオ", u"Noto Sans CJK JP"},
    {u"meiryo ui", u"Noto Sans CJK JP"},
    {u"yu gothic", u"Noto Sans CJK JP"},
    {u"游ゴシック", u"Noto Sans CJK JP"},
    {u"yu mincho", u"Noto Serif CJK JP"},
    {u"游明朝", u"Noto Serif CJK JP"},
    // Korean.
    {u"batang", u"Noto Serif CJK KR"},
    {u"바탕", u"Noto Serif CJK KR"},
    {u"gulim", u"Noto Sans CJK KR"},
    {u"굴림", u"Noto Sans CJK KR"},
    {u"dotum", u"Noto Sans CJK KR"},
    {u"돋움", u"Noto Sans CJK KR"},
    {u"malgun gothic", u"Noto Sans CJK KR"},
    {u"맑은 고딕", u"Noto Sans CJK KR"},
};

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
    // 0xE0: the pieces of tall brackets, braces and integrals.
    u'\u25CA', u'\u2329', u'\u00AE', u'\u00A9', u'\u2122', u'\u2211', u'\u239B', u'\u239C', u'\u239D', u'\u23A1',
    u'\u23A2', u'\u23A3', u'\u23A7', u'\u23A8', u'\u23A9', u'\u23AA',
    // 0xF0
    u' ', u'\u232A', u'\u222B', u'\u2320', u'\u23AE', u'\u2321', u'\u239E', u'\u239F', u'\u23A0', u'\u23A4',
    u'\u23A5', u'\u23A6', u'\u23AB', u'\u23AC', u'\u23AD', u' ',
};

// The Wingdings font's code points 0x20..0xFF and the Unicode characters
// of the same pictographs (0 where Unicode has none).
constexpr std::array<char32_t, 224> WingdingsTable = {
    // 0x20
    U' ', U'\U0001F589', U'\u2702', U'\u2701', U'\U0001F453', U'\U0001F56D', U'\U0001F56E', U'\U0001F56F',
    U'\U0001F57F', U'\u2706', U'\U0001F582', U'\U0001F583', U'\U0001F4EA', U'\U0001F4EB', U'\U0001F4EC',
    U'\U0001F4ED',
    // 0x30
    U'\U0001F4C1', U'\U0001F4C2', U'\U0001F4C4', U'\U0001F5CF', U'\U0001F5D0', U'\U0001F5C4', U'\u231B',
    U'\U0001F5AE', U'\U0001F5B0', U'\U0001F5B2', U'\U0001F5B3', U'\U0001F5B4', U'\U0001F5AB', U'\U0001F5AC',
    U'\u2707', U'\u270D',
    // 0x40
    U'\U0001F58E', U'\u270C', U'\U0001F44C', U'\U0001F44D', U'\U0001F44E', U'\u261C', U'\u261E', U'\u261D',
    U'\u261F', U'\U0001F590', U'\u263A', U'\U0001F610', U'\u2639', U'\U0001F4A3', U'\u2620', U'\U0001F3F1',
    // 0x50
    U'\U0001F3F2', U'\u2708', U'\u263C', U'\U0001F4A7', U'\u2744', U'\U0001F546', U'\u271E', U'\U0001F548',
    U'\u2720', U'\u2721', U'\u262A', U'\u262F', U'\u0950', U'\u2638', U'\u2648', U'\u2649',
    // 0x60
    U'\u264A', U'\u264B', U'\u264C', U'\u264D', U'\u264E', U'\u264F', U'\u2650', U'\u2651', U'\u2652',
    U'\u2653', U'\U0001F670', U'\U0001F675', U'\u25CF', U'\U0001F53E', U'\u25A0', U'\u25A1',
    // 0x70
    U'\U0001F790', U'\u2751', U'\u2752', U'\u2B27', U'\u29EB', U'\u25C6', U'\u2756', U'\u2B25', U'\u2327',
    U'\u2BB9', U'\u2318', U'\U0001F3F5', U'\U0001F3F6', U'\U0001F676', U'\U0001F677', 0,
    // 0x80
    U'\u24EA', U'\u2460', U'\u2461', U'\u2462', U'\u2463', U'\u2464', U'\u2465', U'\u2466', U'\u2467',
    U'\u2468', U'\u2469', U'\u24FF', U'\u2776', U'\u2777', U'\u2778', U'\u2779',
    // 0x90
    U'\u277A', U'\u277B', U'\u277C', U'\u277D', U'\u277E', U'\u277F', U'\U0001F662', U'\U0001F660',
    U'\U0001F661', U'\U0001F663', U'\U0001F65E', U'\U0001F65C', U'\U0001F65D', U'\U0001F65F', U'\u00B7',
    U'\u2022',
    // 0xA0
    U'\u25AA', U'\u26AA', U'\U0001F786', U'\U0001F788', U'\u25C9', U'\u25CE', U'\U0001F53F', U'\u25AA',
    U'\u25FB', U'\U0001F7C2', U'\u2726', U'\u2605', U'\u2736', U'\u2734', U'\u2739', U'\u2735',
    // 0xB0
    U'\u2BD0', U'\u2316', U'\u27E1', U'\u2311', U'\u2BD1', U'\u272A', U'\u2730', U'\U0001F550',
    U'\U0001F551', U'\U0001F552', U'\U0001F553', U'\U0001F554', U'\U0001F555', U'\U0001F556', U'\U0001F557',
    U'\U0001F558',
    // 0xC0
    U'\U0001F559', U'\U0001F55A', U'\U0001F55B', U'\u2BB0', U'\u2BB1', U'\u2BB2', U'\u2BB3', U'\u2BB4',
    U'\u2BB5', U'\u2BB6', U'\u2BB7', U'\U0001F66A', U'\U0001F66B', U'\U0001F655', U'\U0001F654',
    U'\U0001F657',
    // 0xD0
    U'\U0001F656', U'\U0001F650', U'\U0001F651', U'\U0001F652', U'\U0001F653', U'\u232B', U'\u2326',
    U'\u2B98', U'\u2B9A', U'\u2B99', U'\u2B9B', U'\u2B88', U'\u2B8A', U'\u2B89', U'\u2B8B', U'\U0001F868',
    // 0xE0
    U'\U0001F86A', U'\U0001F869', U'\U0001F86B', U'\U0001F86C', U'\U0001F86D', U'\U0001F86F', U'\U0001F86E',
    U'\U0001F878', U'\U0001F87A', U'\U0001F879', U'\U0001F87B', U'\U0001F87C', U'\U0001F87D', U'\U0001F87F',
    U'\U0001F87E', U'\u21E6',
    // 0xF0
    U'\u21E8', U'\u21E7', U'\u21E9', U'\u2B04', U'\u21F3', U'\u2B01', U'\u2B00', U'\u2B03', U'\u2B02',
    U'\U0001F8AC', U'\U0001F8AD', U'\U0001F5F6', U'\u2714', U'\U0001F5F7', U'\U0001F5F9', 0,
};


QString wantedFace(const QString& face)
{
    // "@Face" is the face turned for vertical writing: the same glyphs.
    QString wanted = face.trimmed();
    if (wanted.startsWith(u'@'))
        wanted.remove(0, 1);
    return wanted;
}

const char16_t* substituteFor(const QString& face)
{
    const QString wanted = wantedFace(face).toCaseFolded();
    for (const Substitute& substitute : Substitutes) {
        if (wanted == QString::fromUtf16(substitute.windows))
            return substitute.installed;
    }
    return nullptr;
}

// Code points 0x20..0xFF as bytes or in the private-use range at U+F0xx.
template <typename Table, typename Put>
QString mapped(const QString& text, const Table& table, Put put)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        char16_t code = c.unicode();
        if (code >= 0xF020 && code <= 0xF0FF)
            code = char16_t(code - 0xF000);
        if (code >= 0x20 && code <= 0xFF)
            put(shown, table[code - 0x20]);
        else
            shown.append(c);
    }
    return shown;
}

}  // namespace

QStringList windowsFontFamilies(const QString& face, uint8_t charSet)
{
    QStringList families;
    if (const char16_t* substitute = substituteFor(face))
        families.append(QString::fromUtf16(substitute));
    // A face installed under its own name comes after the substitute: the
    // substitute is chosen for its widths.
    if (const QString own = wantedFace(face); !own.isEmpty())
        families.append(own);
    if (const QString byCharSet = forCharSet(charSet); !byCharSet.isEmpty())
        families.append(byCharSet);
    // Unknown Western faces: a sans face with the widths of the commonest;
    // then faces with most other characters, pictographs last.
    families.append(QStringLiteral("Liberation Sans"));
    families.append(QStringLiteral("DejaVu Sans"));
    families.append(QStringLiteral("Noto Sans CJK TC"));
    families.append(QStringLiteral("Symbola"));
    return families;
}

FaceEncoding faceEncoding(const QString& face, uint8_t charSet)
{
    const QString wanted = wantedFace(face).toCaseFolded();
    if (wanted == u"wingdings")
        return FaceEncoding::Wingdings;
    if (wanted == u"symbol" || charSet == SymbolCharSet)
        return FaceEncoding::Symbol;
    return FaceEncoding::Unicode;
}

QString shownText(const QString& text, FaceEncoding encoding)
{
    switch (encoding) {
    case FaceEncoding::Symbol: return symbolToUnicode(text);
    case FaceEncoding::Wingdings: return wingdingsToUnicode(text);
    case FaceEncoding::Unicode: break;
    }
    return text;
}

bool isSymbolFace(const QString& face) { return wantedFace(face).compare(u"symbol", Qt::CaseInsensitive) == 0; }

QString symbolToUnicode(const QString& text)
{
    return mapped(text, SymbolTable, [](QString& shown, char16_t c) { shown.append(QChar(c)); });
}

QString wingdingsToUnicode(const QString& text)
{
    return mapped(text, WingdingsTable, [](QString& shown, char32_t c) {
        if (c == 0)
            shown.append(QChar(u' '));
        else
            shown.append(QString::fromUcs4(&c, 1));
    });
}

int windowsFontWeight(const QString& face, int weight)
{
    const int asked = weight <= 0 ? 400 : std::clamp(weight, 100, 900);
    // Their substitutes are regular faces: the heavy look comes from bold.
    const QString wanted = wantedFace(face).toCaseFolded();
    if (wanted == u"impact" || wanted == u"haettenschweiler" || wanted == u"arial black")
        return std::max(asked, 800);
    return asked;
}
