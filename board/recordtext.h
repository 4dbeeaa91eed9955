#pragma once
// The one border between the window's QString and the records' UTF-8 text.

#include <QString>
#include <string>

inline std::string toRecordText(const QString& text)
{
    return text.toStdString();  // UTF-8
}

inline QString fromRecordText(const std::string& text)
{
    return QString::fromStdString(text);
}
