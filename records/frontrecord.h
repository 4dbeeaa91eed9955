#pragma once
// One foreground picture: the app-relative name of its picture file and its
// rectangle in twips, relative to the inside of the background picture box.

#include <string>

struct FrontRecord {
    std::string PicFile;  // UTF-8; may be empty
    float Left = 0;
    float Top = 0;
    float Width = 0;
    float Height = 0;

    bool operator==(const FrontRecord&) const = default;
};
