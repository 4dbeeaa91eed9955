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
    int xToPixels(float twips) const { return int(std::lround(twips / perPixelX_)); }
    int yToPixels(float twips) const { return int(std::lround(twips / perPixelY_)); }

private:
    double perPixelX_;
    double perPixelY_;
};
