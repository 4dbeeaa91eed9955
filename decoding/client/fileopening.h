#pragma once
// Opens a file for a helper to read: regular files only, never a folder,
// a device, a pipe or an entry of procfs, sysfs or the like (they claim to
// be regular, report size 0 and may never end). Runs in the program; the
// descriptor is read-only and is all the helper gets.

#include "decodefailure.h"

#include <string>

struct OpenedFile {
    int fd = -1;
    DecodeFailure failure = DecodeFailure::None;
    std::string detail;  // the system's words, when it refused
};

OpenedFile openForDecoding(const std::string& path);

// True for the file systems whose entries are the kernel's, not files.
bool isPseudoFileSystem(long fileSystemMagic);
