#pragma once
// Names from files are quoted in messages; a position file may hold a name
// of megabytes, which a message box would lay out for seconds and nobody
// could read. Cut in the middle, so the start of the path and the file's
// own name at its end both stay.

#include <QString>

namespace ShownName {

// Characters of a name a message quotes at most.
inline constexpr int MaxLength = 120;

inline QString of(const QString& name)
{
    if (name.size() <= MaxLength)
        return name;
    const QChar ellipsis(0x2026);
    qsizetype head = MaxLength / 3;
    qsizetype tail = MaxLength - head - 1;
    // Never split a surrogate pair: half a character shows as a box.
    if (name.at(head - 1).isHighSurrogate())
        --head;
    qsizetype tailStart = name.size() - tail;
    if (name.at(tailStart).isLowSurrogate())
        ++tailStart;
    return name.left(head) + ellipsis + name.mid(tailStart);
}

}  // namespace ShownName
