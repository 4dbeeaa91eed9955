#pragma once
// Whether one whole EMF record (its 8-byte head included) is consistent
// with itself: long enough for the fixed fields of its type, with its
// counts of points, characters, palette entries and region rectangles, and
// its bitmaps, inside the record. The record player counts on all of
// these; a record that fails is left out of the sanitized copy. Internal to the checks.

#include <cstdint>
#include <span>

bool emfRecordIsConsistent(uint32_t type, std::span<const uint8_t> record);
