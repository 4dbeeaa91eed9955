// The drawing layer's fonts and text: Qt fonts for the player's fonts, the
// string widths the player lays text out with, and the text itself.

#include "wmfpainterdevice.h"

#include "windowsfonts.h"

#include <QPainterPath>

#include <libwmf/defs.h>
#include <libwmf/macro.h>

#include <algorithm>
#include <cmath>

namespace {

// The size fonts are measured at; widths are reported per unit of height.
constexpr double ReferencePixels = 100;

}  // namespace

WmfPainterDevice::FontInfo* WmfPainterDevice::fontInfo(const wmfFont* font) const
{
    return font ? static_cast<FontInfo*>(font->user_data) : nullptr;
}

void WmfPainterDevice::mapFont(wmfAPI* api, wmfFont* font)
{
    WmfPainterDevice& device = of(api);
    const uint8_t charSet = WMF_FONT_CHARSET(font);
    QString face;
    if (const char* name = WMF_FONT_NAME(font); name && *name)
        face = device.decoder_.decode(name, charSet);
    // Fonts named in files are often missing here: the substitutes with
    // their metrics come first, then a face with the character set's glyphs.
    QFont qfont;
    qfont.setFamilies(windowsFontFamilies(face, charSet));
    qfont.setWeight(QFont::Weight(windowsFontWeight(face, WMF_FONT_WEIGHT(font))));
    qfont.setItalic(WMF_FONT_ITALIC(font) != 0);
    qfont.setUnderline(WMF_TEXT_UNDERLINE(font) != 0);
    qfont.setStrikeOut(WMF_TEXT_STRIKEOUT(font) != 0);
    qfont.setPixelSize(int(ReferencePixels));
    // The player works with width / height, the width already set to the
    // height when the file left it to the font.
    const double height = WMF_FONT_HEIGHT(font);
    const double ratio = height > 0 ? WMF_FONT_WIDTH(font) / height : 1;
    auto info = std::make_unique<FontInfo>(qfont, charSet, ratio > 0 ? ratio : 1);
    info->encoding = faceEncoding(face, charSet);
    // A width the file asked for is the average character width: the
    // substitute is narrowed or widened to it (tall, narrow brackets of a
    // formula must not run into the letters beside them). A ratio of
    // exactly 1 is what the player puts where the file asked for none.
    const double average = info->metrics.averageCharWidth();
    if (info->ratio != 1 && average > 0) {
        const double stretch = info->ratio * ReferencePixels / average;
        info->stretch = std::isfinite(stretch) ? std::clamp(stretch, 0.2, 5.0) : 1.0;
    }
    font->user_data = info.get();
    device.fonts_.push_back(std::move(info));
}

float WmfPainterDevice::stringWidth(wmfAPI* api, wmfFont* font, char* text)
{
    WmfPainterDevice& device = of(api);
    const FontInfo* info = device.fontInfo(font);
    if (!info || !text)
        return 0;
    const QString decoded = info->text(device.decoder_.decode(text, info->charSet));
    // The player multiplies by height and ratio; the text is drawn at its
    // natural width times the stretch, so the ratio is divided out here.
    // The height is in the player's vertical units, the width it aligns
    // text by horizontal ones: where a mapping makes the two differ (an
    // anisotropic window), a centred title would move by a whole width.
    const double across = device.scaleX_ > 0 && device.scaleY_ > 0 ? device.scaleY_ / device.scaleX_ : 1.0;
    return float(info->metrics.horizontalAdvance(decoded) * info->stretch / ReferencePixels / info->ratio * across);
}

void WmfPainterDevice::drawText(wmfAPI* api, wmfDrawText_t* text)
{
    WmfPainterDevice& device = of(api);
    if (!device.sawFrame() || !text->str || !text->dc || !device.fontInfo(text->dc->font))
        return;
    const wmfFont* font = text->dc->font;
    const std::string_view bytes(text->str);
    const uint8_t charSet = device.fontInfo(font)->charSet;
    // Text with character advances comes one byte at a time; a two-byte
    // character is put back together and drawn where its first byte goes.
    if (bytes.size() == 1) {
        if (device.pendingLead_ && device.pendingLead_->font == font) {
            const char pair[2] = {device.pendingLead_->byte, bytes[0]};
            const wmfD_Coord at = device.pendingLead_->at;
            device.pendingLead_.reset();
            // The pair's advances add up to the character's: nothing to squeeze.
            device.drawTextRun(*text, std::string_view(pair, 2), at, 1.0);
            return;
        }
        if (CharsetDecoder::isLeadByte(uint8_t(bytes[0]), charSet)) {
            device.pendingLead_ = PendingLeadByte{bytes[0], text->pt, font};
            return;
        }
    }
    device.pendingLead_.reset();
    // Text with advances narrower than its glyphs is squeezed to fit.
    const double squeeze = text->font_ratio / device.fontInfo(font)->ratio;
    device.drawTextRun(*text, bytes, text->pt, std::isfinite(squeeze) ? std::clamp(squeeze, 0.05, 1.0) : 1.0);
}

void WmfPainterDevice::drawTextRun(const wmfDrawText_t& text, std::string_view bytes, wmfD_Coord at, double squeeze)
{
    const wmfDC* dc = text.dc;
    const FontInfo* info = fontInfo(dc->font);
    const bool hasBox = text.TL.x != text.BR.x || text.TL.y != text.BR.y;
    // The opaque box is filled whether characters follow or not: writers
    // fill rectangles this way (the player reports those with a NUL).
    if ((text.flags & ETO_OPAQUE) && hasBox)
        painter_.fillRect(mapRect(text.TL, text.BR), colorOf(dc->bgcolor));
    const double height = text.font_height;
    const double pixelHeight = std::min(std::abs(height * scaleY_), 4.0 * std::max(target_.width(), target_.height()));
    if (!(pixelHeight >= 0.1) || bytes.empty())
        return;

    // The player moved the point down by the font height for top-aligned
    // text (its guess at the baseline); undo that in its coordinates, then
    // align here with the real font's ascent and descent.
    const double angle = WMF_FONT_ESCAPEMENT(dc->font) / 10.0;
    const double theta = -angle * M_PI / 180;
    const uint16_t vertical = WMF_DC_TEXTALIGN(dc) & TA_BASELINE;
    wmfD_Coord reference = at;
    if (vertical == 0) {
        reference.x = float(at.x + height * std::sin(theta));
        reference.y = float(at.y - height * std::cos(theta));
    }

    QFont font = info->reference;
    font.setPointSizeF(pixelHeight * 72.0 / target_.logicalDpiY());
    const QFontMetricsF metrics(font, &target_);
    const double baseline = vertical == 0 ? metrics.ascent() : vertical == TA_BOTTOM ? -metrics.descent() : 0.0;
    const QString decoded = info->text(decoder_.decode(bytes, info->charSet));

    painter_.save();
    if ((text.flags & ETO_CLIPPED) && hasBox)
        painter_.setClipRect(mapRect(text.TL, text.BR), Qt::IntersectClip);
    painter_.translate(map(reference));
    painter_.rotate(-angle);
    painter_.scale(squeeze * info->stretch, 1.0);
    if (WMF_DC_OPAQUE(dc)) {
        painter_.fillRect(QRectF(0, baseline - metrics.ascent(), metrics.horizontalAdvance(decoded), metrics.height()),
                          colorOf(dc->bgcolor));
    }
    painter_.setFont(font);
    painter_.setPen(colorOf(dc->textcolor));
    if (pixelHeight * std::max(squeeze * info->stretch, 1.0) > MaxCachedGlyphEm) {
        QPainterPath outlines;
        outlines.addText(QPointF(0, baseline), QFont(font, &target_), decoded);
        painter_.fillPath(outlines, colorOf(dc->textcolor));
    } else {
        painter_.drawText(QPointF(0, baseline), decoded);
    }
    painter_.restore();
}
