#pragma once
// Twips are the unit of every position and size on the board: 1440 to the
// logical inch, so 15 to the pixel at 96 dpi. Geometry is held in twips as
// 32-bit floats and only rounded to the nearest device-independent pixel when
// it is drawn.

#include <cmath>

class QScreen;

class TwipScale {
public:
    static constexpr double TwipsPerInch = 1440.0;

    explicit TwipScale(double logicalDpiX = 96.0, double logicalDpiY = 96.0)
        : perPixelX_(TwipsPerInch / logicalDpiX), perPixelY_(TwipsPerInch / logicalDpiY) {}

    // The scale of a screen's logical dpi; 96 dpi when there is no screen.
    static TwipScale ofScreen(const QScreen* screen);

    double twipsPerPixelX() const { return perPixelX_; }
    double twipsPerPixelY() const { return perPixelY_; }

    float xToTwips(double pixels) const { return float(pixels * perPixelX_); }
    float yToTwips(double pixels) const { return float(pixels * perPixelY_); }
    // Safe for every float: positions beyond what a window can place go to
    // the nearest one it can (PixelLimit either way, NaN to the far end), so
    // a far-off element lies far outside the board instead of wrapping round.
    int xToPixels(float twips) const { return toPixels(twips / perPixelX_); }
    int yToPixels(float twips) const { return toPixels(twips / perPixelY_); }

    // Qt's largest widget size: far beyond any screen, and small enough that
    // a rectangle from there with any size the board holds still fits an int.
    static constexpr int PixelLimit = 16777215;

private:
    static int toPixels(double pixels)
    {
        if (!(pixels >= -PixelLimit))  // NaN too
            return std::isnan(pixels) ? PixelLimit : -PixelLimit;
        if (pixels > PixelLimit)
            return PixelLimit;
        return int(std::lround(pixels));
    }

    double perPixelX_;
    double perPixelY_;
};
