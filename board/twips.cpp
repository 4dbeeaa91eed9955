/*
 * Takes a screen's logical dpi per axis; 144 dpi gives 10 twips per pixel.
 */
#include "twips.h"

#include <QScreen>

TwipScale TwipScale::ofScreen(const QScreen* screen)
{
    if (!screen)
        return TwipScale();
    return TwipScale(screen->logicalDotsPerInchX(), screen->logicalDotsPerInchY());
}
