#pragma once
// Opens a file for a helper to read: regular files only, never a folder,
// a device, a pipe or an entry of procfs, sysfs or the like (they claim to
// be regular, report size 0 and may never end). Runs in the program; the
// descriptor is read-only and is all the helper gets, or, for a small
// file, its bytes read here.

#include "decodefailure.h"

#include <cstddef>
#include <string>

struct OpenedFile {
    int fd = -1;
    // The whole file, read here and closed, when it was asked for and the
    // file was no larger: it goes to the helper inline.
    bool inlined = false;
    std::string contents;
    DecodeFailure failure = DecodeFailure::None;
    std::string detail;  // the system's words, when it refused
    bool ok() const { return fd >= 0 || inlined; }
};

// With readUpTo > 0, a file of at most that many bytes on a local file
// system is read whole and closed at once; a larger one, one on a network
// or user-space file system, or one whose read fails, stays open for the
// helper to read.
OpenedFile openForDecoding(const std::string& path, std::size_t readUpTo = 0);

// True for the file systems whose entries are the kernel's, not files.
bool isPseudoFileSystem(long fileSystemMagic);
// True for the file systems served over a network or by a process, whose
// reads may wait without end.
bool isRemoteFileSystem(long fileSystemMagic);
