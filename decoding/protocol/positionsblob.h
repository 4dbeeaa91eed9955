#pragma once
// A position file's records as the helper sends them back: the detail text,
// then per record the name and the four numbers. Every length is checked on
// the way in; a blob that doesn't hold exactly the records announced is
// refused whole.

#include "posfile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

std::string encodePositionsBlob(const ReadPosResult& result);

// Fills records and status.detail; problem, line and recordIndex come with
// the reply itself.
std::optional<ReadPosResult> decodePositionsBlob(std::string_view blob, std::uint64_t recordCount);
