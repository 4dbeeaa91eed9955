#pragma once
// Windows font names as metafiles name them, mapped to the installed fonts
// drawn with the same metrics (Liberation for Arial, Times New Roman and
// Courier New, Carlito and Caladea for Calibri and Cambria, Noto CJK and
// AR PL UKai for the East Asian faces), and text in the Symbol font's own
// encoding turned into the Unicode characters its glyphs show. Shared by
// the WMF and EMF paths. Internal to the renderer.

#include <QString>
#include <QStringList>

#include <cstdint>

// Families to try, best first: the substitute for face, then a face that
// has the characters of charSet (a Windows character set number).
QStringList windowsFontFamilies(const QString& face, uint8_t charSet);

// True for faces whose characters are not Unicode but the font's own
// code points (Symbol, and text in SYMBOL_CHARSET with such a face).
bool isSymbolFace(const QString& face);

// Symbol-encoded text (one code unit per byte, or the private-use range
// U+F020..U+F0FF that Unicode text carries Symbol characters in) as the
// Unicode characters it shows.
QString symbolToUnicode(const QString& text);
