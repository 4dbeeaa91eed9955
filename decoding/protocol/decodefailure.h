#pragma once
// Why a picture gave no pixels. The window turns each into a message; the
// helper and the program send it to each other as its number.

enum class DecodeFailure {
    None,
    NotFound,     // no file of that name
    NotAFile,     // a folder, a device, a pipe, a procfs or sysfs entry
    Unreadable,   // the file exists but can't be opened or read
    Empty,        // zero bytes
    NotPicture,   // the content is none of the picture types
    Damaged,      // the content is of a known type but can't be decoded
    TooLarge,     // the file or the picture is over a limit; see pixelSize
    TooSlow,      // the helper ran out of time on it
    OutOfMemory,  // the helper ran out of memory on it
    HelperFailed, // the helper crashed, could not start, or answered garbage
};

inline constexpr int DecodeFailureCount = int(DecodeFailure::HelperFailed) + 1;
