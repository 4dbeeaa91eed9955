#pragma once
// Windows font names as metafiles name them, mapped to installed fonts made
// to stand in for them (same advance widths where such a font exists, the
// same style where not), and text in the Symbol and Wingdings fonts' own
// encodings turned into the Unicode characters their glyphs show. Shared
// by the WMF and EMF paths. Internal to the renderer.

#include <QString>
#include <QStringList>

#include <cstdint>

// Families to try, best first: the substitute for face, the face itself,
// then a face that has the characters of charSet (a Windows character set
// number), then the common fallbacks.
QStringList windowsFontFamilies(const QString& face, uint8_t charSet);

// How the characters of text drawn with a face are coded.
enum class FaceEncoding {
    Unicode,    // characters are what they say
    Symbol,     // the Symbol font's code points (Greek, operators, brackets)
    Wingdings,  // the Wingdings font's code points (pictographs)
};
FaceEncoding faceEncoding(const QString& face, uint8_t charSet);

// Text in the encoding of its face (one code unit per byte, or the
// private-use range U+F020..U+F0FF that Unicode text carries such
// characters in) as the Unicode characters it shows.
QString shownText(const QString& text, FaceEncoding encoding);

// True for faces whose characters are the Symbol font's own code points.
bool isSymbolFace(const QString& face);
QString symbolToUnicode(const QString& text);
QString wingdingsToUnicode(const QString& text);

// The weight to ask for: the file's (0 stands for regular), made bold for
// faces heavy by design whose substitutes are regular faces.
int windowsFontWeight(const QString& face, int weight);

// Text with an em larger than this many pixels on the page is filled as
// its glyphs' outlines instead of going through Qt's glyph cache, which
// keeps an image of every glyph it draws: at the largest em a page allows
// that image alone can take gigabytes. Qt draws text this large as
// outlines itself, save in fonts of coloured glyphs.
inline constexpr double MaxCachedGlyphEm = 256;
