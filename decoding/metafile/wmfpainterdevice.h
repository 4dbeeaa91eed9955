#pragma once
// The drawing layer that libwmf's record player calls back into: it draws
// each shape, text and bitmap the player reports onto an image with
// QPainter, and answers the player's questions about fonts. The player
// reports device coordinates in units of its own; the first thing it
// reports is the do-nothing PATBLT that prepareWmfForPlayer placed over the
// picture's frame, and that rectangle is mapped onto the whole image.
// Internal to the renderer: it includes libwmf's headers, whose macros
// clash with gdiformat.h.

#include "charsetdecoder.h"
#include "windowsfonts.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <libwmf/ipa.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

inline QColor colorOf(const wmfRGB& rgb) { return QColor(rgb.r, rgb.g, rgb.b); }

class WmfPainterDevice {
public:
    // target: the image to draw on, transparent, of the wanted pixel size;
    // mirrorX/Y: the axes the player maps the wrong way round
    // (PreparedWmf).
    WmfPainterDevice(QImage& target, bool mirrorX, bool mirrorY);
    WmfPainterDevice(const WmfPainterDevice&) = delete;
    WmfPainterDevice& operator=(const WmfPainterDevice&) = delete;
    ~WmfPainterDevice();

    // Hands the player this device's callbacks and font answers. `api`
    // must come from wmf_lite_create and be destroyed before this device.
    void install(wmfAPI* api);

    // False when the frame marker never arrived, or marked an empty frame.
    bool sawFrame() const { return frame_.has_value(); }

private:
    struct Bitmap {
        QImage image;
        bool bottomUp = true;  // rows stored bottom first: source y counts from the bottom
    };
    struct FontInfo {
        FontInfo(const QFont& font, uint8_t charSet, double ratio)
            : reference(font), metrics(font), charSet(charSet), ratio(ratio)
        {
        }
        QFont reference;  // at the size text is measured at
        QFontMetricsF metrics;
        uint8_t charSet;
        // The width-to-height ratio the player scales string widths by.
        double ratio;
        // Across, to the average character width the file asked for.
        double stretch = 1;
        // Text in the Symbol or Wingdings font's own encoding is drawn as
        // the characters its glyphs show.
        FaceEncoding encoding = FaceEncoding::Unicode;
        QString text(const QString& decoded) const { return shownText(decoded, encoding); }
    };

    static WmfPainterDevice& of(wmfAPI* api);

    // Shapes, bitmaps, regions (wmfpainterdevice.cpp).
    static void drawPixel(wmfAPI* api, wmfDrawPixel_t* pixel);
    static void drawPie(wmfAPI* api, wmfDrawArc_t* arc);
    static void drawChord(wmfAPI* api, wmfDrawArc_t* arc);
    static void drawArc(wmfAPI* api, wmfDrawArc_t* arc);
    static void drawEllipse(wmfAPI* api, wmfDrawArc_t* arc);
    static void drawLine(wmfAPI* api, wmfDrawLine_t* line);
    static void polyLine(wmfAPI* api, wmfPolyLine_t* line);
    static void drawPolygon(wmfAPI* api, wmfPolyLine_t* polygon);
    static void drawPolyPolygon(wmfAPI* api, wmfPolyPoly_t* polygons);
    static void drawRectangle(wmfAPI* api, wmfDrawRectangle_t* rectangle);
    static void ropDraw(wmfAPI* api, wmfROP_Draw_t* rop);
    static void bmpRead(wmfAPI* api, wmfBMP_Read_t* read);
    static void bmpDraw(wmfAPI* api, wmfBMP_Draw_t* draw);
    static void bmpFree(wmfAPI* api, wmfBMP* bmp);
    static void regionFrame(wmfAPI* api, wmfPolyRectangle_t* rectangles);
    static void regionPaint(wmfAPI* api, wmfPolyRectangle_t* rectangles);
    static void regionClip(wmfAPI* api, wmfPolyRectangle_t* rectangles);

    // Fonts and text (wmfpaintertext.cpp).
    static void mapFont(wmfAPI* api, wmfFont* font);
    static float stringWidth(wmfAPI* api, wmfFont* font, char* text);
    static void drawText(wmfAPI* api, wmfDrawText_t* text);
    FontInfo* fontInfo(const wmfFont* font) const;
    // Draws bytes at `at`, squeezed across by `squeeze` (at most 1).
    void drawTextRun(const wmfDrawText_t& text, std::string_view bytes, wmfD_Coord at, double squeeze);

    void learnFrame(const wmfROP_Draw_t& marker);
    void applyClip();
    QRegion clipRegion() const;
    void ropBlit(const QImage* image, const QRect& source, const QRectF& dest, const wmfDC* dc, uint32_t rop);
    QPointF map(wmfD_Coord point) const;
    double toPixels(double deviceLength) const;
    QRectF mapRect(wmfD_Coord a, wmfD_Coord b) const;
    QPen penOf(const wmfDC* dc) const;
    QBrush brushOf(const wmfDC* dc) const;
    // Draws path with the DC's brush when filled and its pen when
    // outlined, as far as the DC's mix mode lets anything be drawn.
    void paintPath(const QPainterPath& path, const wmfDC* dc, bool filled, bool outlined = true);
    void arcPath(const wmfDrawArc_t& arc, QPainterPath& path, bool moveToStart) const;

    QImage& target_;
    QPainter painter_;
    const bool mirrorX_;
    const bool mirrorY_;
    std::optional<QRectF> frame_;  // in the player's device coordinates
    bool deviceFlipsX_ = false;    // device x falls where logical x rises
    bool deviceFlipsY_ = false;
    double scaleX_ = 1;            // pixels per device unit
    double scaleY_ = 1;

    // The clip region as the player last gave it; empty for none.
    std::vector<std::pair<wmfD_Coord, wmfD_Coord>> clip_;

    wmfFontData fontData_{};
    std::vector<std::unique_ptr<FontInfo>> fonts_;
    std::vector<std::unique_ptr<Bitmap>> bitmaps_;
    CharsetDecoder decoder_;

    // The first byte of a two-byte character the player handed over alone.
    struct PendingLeadByte {
        char byte;
        wmfD_Coord at;
        const wmfFont* font;
    };
    std::optional<PendingLeadByte> pendingLead_;
};
