// TDbtFile: the memo file beside a table (".dbt"), holding the values of its
// M, B and G fields in blocks. Block 0 is the header; a value starts at the
// block its field names and runs on through consecutive blocks, either ended
// by 1A 1A (dBase III form) or preceded by FF FF 08 00 and a length (dBase IV
// and 7 form). Layout: docs/formats/dbase.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbf/DbfFields.h"
#include "dbf/DbfPagedFile.h"

namespace orisonary {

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
  // blocks is written over them, a larger one is appended.
  void WriteMemo(int32_t& blockNo, int32_t readSize, TStream& src);

  TTableVersion TableVersion() const { return tableVersion_; }
  void SetTableVersion(TTableVersion version) { tableVersion_ = version; }
  void SetNewBlockSize(int32_t size) { newBlockSize_ = size; }
  int32_t BlockSize() const { return RecordSize(); }
  // The next free block from the header.
  int32_t NextFreeBlock() const;

 private:
  bool IsDBase3() const { return tableVersion_ == tvDBase3; }
  int32_t AppendBlock(int32_t needed);

  TTableVersion tableVersion_ = static_cast<TTableVersion>(0);
  int32_t newBlockSize_ = 512;
  bool isOpen_ = false;
  std::vector<uint8_t> blockBuffer_;
};

}  // namespace orisonary
