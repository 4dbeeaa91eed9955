#include "qtplatform.h"

#include <QByteArray>
#include <QtGlobal>

namespace QtPlatform {

void preferX11()
{
    // Set but empty still counts as the user's choice: Qt then picks as it
    // always does.
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    qputenv("QT_QPA_PLATFORM", QByteArray("xcb"));
}

}  // namespace QtPlatform
