// Byte layouts of the dBase index files: the MDX file header and tag table,
// the index header (an MDX tag header or the NDX file header), nodes and
// entries, and the two numeric key encodings (MDX packed decimal, NDX
// double). Every layout is documented in docs/formats/dbase.md; the code
// reads and writes them only through the offsets below and ByteOrder.h.
#pragma once

#include <cstdint>
#include <string>

namespace orisonary {

enum TIndexKind : uint8_t { ikMdx, ikNdx };

// The file is addressed in units of 512 bytes.
constexpr int32_t kIndexPageUnit = 512;
constexpr int32_t kMdxHeaderSize = 2048;  // file header + tag table
constexpr int32_t kMdxBlockSize = 1024;   // tag headers and nodes
constexpr int32_t kNdxHeaderSize = 512;
constexpr int32_t kNdxNodeSize = 512;
constexpr int kMaxIndexTags = 47;
constexpr int kMaxKeyLength = 100;
constexpr int kMdxNumericKeyLength = 12;
constexpr int kNdxNumericKeyLength = 8;
constexpr int kMaxBcdDigits = 18;

// MDX file header, bytes 0..511.
namespace mdxhdr {
constexpr int kVersion = 0;       // u8 2
constexpr int kCreated = 1;       // u8 year-1900, month, day
constexpr int kTableName = 4;     // 16 bytes, NUL-terminated
constexpr int kBlockUnits = 20;   // u16 2
constexpr int kBlockBytes = 22;   // u16 1024
constexpr int kOne = 24;          // u8 1
constexpr int kSlotCount = 25;    // u8 48
constexpr int kSlotLength = 26;   // u8 32
constexpr int kTagCount = 28;     // u16
constexpr int kLanguageId = 31;   // u8
constexpr int kNextFreeUnit = 32; // u32
constexpr int kUpdated = 44;      // u8 year-1900, month, day
constexpr int kTagTable = 512;    // first slot; tag i at 512 + s + i*s
constexpr int kFirstSlotFlag = 529;
constexpr int kTableNameLength = 15;
}  // namespace mdxhdr

// One slot of the MDX tag table.
namespace mdxslot {
constexpr int kHeaderUnit = 0;   // u32 page unit of the tag header
constexpr int kName = 4;         // 10 bytes, upper case, NUL-padded
constexpr int kKeyFormat = 15;   // u8 0x10 single field, 0 expression
constexpr int kTwo = 20;         // u8 2
constexpr int kKeyType = 21;     // u8 'C' or 'N'
constexpr int kNameLength = 10;
constexpr int kUsedBytes = 22;   // a slot shorter than this cannot be read
constexpr int kDefaultLength = 32;
}  // namespace mdxslot

// The index header (MDX tag header block, NDX file header).
namespace idxhdr {
constexpr int kRootUnit = 0;        // u32
constexpr int kNextFreeUnit = 4;    // u32
constexpr int kFlags = 8;           // u8, kFlag* below
constexpr int kKeyType = 9;         // u8 'C' / 'N'
constexpr int kNdxMarker = 10;      // u16 0x5800 in NDX files
constexpr int kKeyLength = 12;      // u16
constexpr int kKeysPerNode = 14;    // u16
constexpr int kNumericNdx = 16;     // u16 1 for a numeric NDX key
constexpr int kEntryLength = 18;    // u16
constexpr int kTwo = 20;            // u16 2
constexpr int kUniqueByte = 23;     // u8 0x21 primary, 1 unique
constexpr int kExpression = 24;     // 220 bytes, NUL-terminated
constexpr int kExpressionSize = 220;
constexpr int kOne = 246;           // u8 1
constexpr uint8_t kFlagDescending = 0x08;
constexpr uint8_t kFlagCharacter = 0x10;
constexpr uint8_t kFlagPrimaryBit = 0x20;
constexpr uint8_t kFlagUnique = 0x40;
}  // namespace idxhdr

// Sizes that differ by kind.
struct TIndexLayout {
  TIndexKind Kind;
  int32_t HeaderSize;   // file header bytes
  int32_t NodeSize;     // bytes of a node or tag header block
  int32_t NodeUnits;    // page units of one node
  int32_t EntryHeader;  // pointer words before the key
  int32_t NodeHeader;   // count word(s) before entry 0
  int32_t NumericKeyLength;
};

const TIndexLayout& IndexLayout(TIndexKind kind);
// ".MDX" in any case gives MDX; every other extension NDX.
TIndexKind IndexKindOfFileName(const std::string& fileName);
// Key length + entry header, rounded up to a multiple of 4.
int32_t EntryLengthFor(const TIndexLayout& layout, int32_t keyLength);
int32_t KeysPerNodeFor(const TIndexLayout& layout, int32_t entryLength);

// MDX numeric keys: 12 bytes of packed decimal. Raise ERangeError when the
// value needs more than 18 digits (floats are rounded to 15 significant
// digits first, so only small values with many digits overflow).
void EncodeBcdInteger(int64_t value, uint8_t* key);
void EncodeBcdFloat(double value, uint8_t* key);
// The value a packed-decimal key stands for (for messages and checks).
double DecodeBcd(const uint8_t* key);

}  // namespace orisonary
