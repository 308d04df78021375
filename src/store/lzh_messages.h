// Message texts of the LZH codec and the compressed formats (vyrCompress.h).
#pragma once

namespace orisonary::lzh_messages {

inline constexpr const char* kNoMemory = "LZH : Cannot get memory for dictionary tables";
inline constexpr const char* kNotLzh = "Not LZH Compressed !";
inline constexpr const char* kSizeMismatch = "Decompression Error: Size Mismatch !";
inline constexpr const char* kCrcError = "CRC Decompression Error !";
inline constexpr const char* kStreamRead = "Stream read error";
// The stored size is negative, or larger than the code that follows could
// possibly expand to.
inline constexpr const char* kBadSize = "LZH : Stored size does not fit the compressed data";
inline constexpr const char* kTooLarge = "LZH : Cannot compress 2 GB or more";
inline constexpr const char* kBatchMismatch = "LZH : Sources and destinations differ in number";

}  // namespace orisonary::lzh_messages
