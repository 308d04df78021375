// TDbtFile: the memo file beside a table (".dbt"), holding the values of its
// M, B and G fields in blocks. Block 0 is the header; a value starts at the
// block its field names and runs on through consecutive blocks, either ended
// by 1A 1A (dBase III form) or preceded by FF FF 08 00 and a length (dBase IV
// and 7 form). Layout: docs/formats/dbase.md.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbf/DbfFields.h"
#include "dbf/DbfPagedFile.h"

namespace orisonary {

// The first block a memo field of Size bytes names: a u32 in four-byte
// fields (other dialects), text digits otherwise; 0 for a blank field or one
// that holds no block number (not digits, or above 2^31 - 1).
int64_t MemoBlockOfField(const uint8_t* bytes, int32_t size);

class TDbtFile : public TPagedFile {
 public:
  explicit TDbtFile(std::string fileName);
  ~TDbtFile() override;

  void OpenFile();
  void CloseFile() override;
  bool IsOpen() const { return isOpen_; }

  // The value starting at BlockNo into Dest (emptied first, rewound after).
  // Block 0 reads nothing and leaves Dest alone. Raises EDbfError when the
  // block or the value's length lies outside the file.
  void ReadMemo(int32_t blockNo, TStream& dest);
  // Stores Src as the value that now starts at BlockNo (0 for none). ReadSize
  // is the length the value had when read: a value that still fits its old
  // blocks is written over them, a larger one (or any with ReadSize 0) is
  // appended. An append's blocks are allocated before any is written; one
  // the file system refuses raises EWriteError with the file, its header
  // and BlockNo as they were.
  void WriteMemo(int32_t& blockNo, int32_t readSize, TStream& src);

  // The values appended since the last KeepUnposted or TakeBackUnposted are
  // a change's notes that no stored record names yet. (The table's notes
  // go into blocks of their own, never over a value's blocks: a post that
  // fails, or a process that ends before the record is written, would
  // otherwise leave the record with a note it never had.)
  // KeepUnposted: the record naming them is written; they are its notes.
  void KeepUnposted() { unposted_.clear(); }
  // The change was given up: its values are cut off the file as far as no
  // later append lies past them (under the header lock in shared use), and
  // the header names the next free block as before them. Best effort:
  // blocks left behind are named by no record.
  void TakeBackUnposted();

  TTableVersion TableVersion() const { return tableVersion_; }
  void SetTableVersion(TTableVersion version) { tableVersion_ = version; }
  void SetNewBlockSize(int32_t size) { newBlockSize_ = size; }
  int32_t BlockSize() const { return RecordSize(); }
  // The next free block from the header.
  int32_t NextFreeBlock() const;
  // Hands Visit the first block of every value the table's records name.
  // Asked once per open, at the first append: a value is never appended
  // below a block a record names, nor into the blocks the last value inside
  // the file claims, even when the file was cut short and its header lost.
  using TReferencedBlocks = std::function<void(const std::function<void(int64_t)>& visit)>;
  void SetReferencedBlocks(TReferencedBlocks referencedBlocks) { referencedBlocks_ = std::move(referencedBlocks); }

 private:
  bool IsDBase3() const { return tableVersion_ == tvDBase3; }
  int32_t AppendBlock(int32_t needed);
  void WriteBlocks(int32_t blockNo, int64_t needed, int64_t head, int64_t tail, TStream& src);
  int64_t FirstBlockPastReferences();
  int64_t ClaimedEnd(int32_t blockNo);

  TTableVersion tableVersion_ = static_cast<TTableVersion>(0);
  int32_t newBlockSize_ = 512;
  bool isOpen_ = false;
  std::vector<uint8_t> blockBuffer_;
  TReferencedBlocks referencedBlocks_;
  int64_t appendFloor_ = -1;  // lowest block an append may take; -1: not yet known

  // One appended value not posted yet, with what its append changed.
  struct TUnposted {
    int64_t endBlock;       // the block after its last
    int64_t lengthBefore;   // the file's length before the append
    uint32_t nextFreeBefore;  // the header's next free block before it
    bool headerDirtyBefore;
    int64_t appendFloorBefore;
  };
  std::vector<TUnposted> unposted_;
};

}  // namespace orisonary
