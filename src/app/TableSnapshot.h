// Saving a memory table to its file in two steps, so that the slow part
// runs off the thread that owns the table.
//
//   TakeTableSnapshot   (the table's thread) serializes the table through a
//                       stream format with the flags of the table's own
//                       format but none of its events. Memo values held
//                       compressed in memory are not expanded here: each is
//                       copied as it is held and a placeholder stands in the
//                       stream for it. The table is free again as soon as
//                       it returns.
//   WriteTableSnapshot  (any thread) expands the memo values into the
//                       stream, wraps it in the "@LHC" container when the
//                       snapshot asks for it, and writes it through a
//                       temporary file beside the target (".$$$" in its
//                       name) and a rename, as every table save does: until
//                       the rename the old file is whole.
//
// The bytes written are those SaveToFileWithFormat writes with the table's
// format when that format's compression event is LzhCompressWithHeader (the
// journal) or when it has none (the verse tables), and the memo decoder
// does what the table's blob decompression event does. A snapshot refers to
// no table once taken, so that it can be written on another thread while
// the table goes on changing.
//
// Placeholder: a string value of 24 ASCII bytes, a nonce of 16 letters drawn
// for the snapshot followed by the memo's number in 8 hex digits; in the
// stream it follows the short-string tag 06 and the length byte 18 hex.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Streams.h"
#include "store/vyrMemTable.h"
#include "store/vyrStreamFormat.h"

namespace orisonary {

// Expands one memo value as held in memory into its text. Must be safe to
// run on any thread.
using TMemoDecoder = std::function<void(TStream& held, TStream& text)>;

struct TTableSnapshot {
  std::string FileName;
  // The table stream, with placeholders for the memo values in Memos.
  std::string Plain;
  std::string Nonce;
  std::vector<std::string> Memos;  // as held in memory
  TMemoDecoder DecodeMemo;
  // Wrap the stream in the "@LHC" container when writing.
  bool Container = false;
  // A fingerprint of what the snapshot holds, to tell one that holds
  // nothing new.
  uint64_t Digest = 0;
};

// Decoder: empty when the table holds its memo values as text. REQUIRES:
// Table is open; Format does not append to its file. Raises what the format
// raises; the table is then as it was.
TTableSnapshot TakeTableSnapshot(TvyrCustomMemTable& table, const TvyrCustomStreamFormat& format,
                                 const std::string& fileName, bool container, TMemoDecoder decoder = {});

// The table stream a snapshot stands for, memo values expanded.
std::string ExpandTableSnapshot(const TTableSnapshot& snapshot);

// Writes the snapshot's file, or the file of that name in Folder when Folder
// is not empty (a save to another place). Raises EFCreateError or
// EWriteError, whose text names the file and the system's reason, or what
// the memo decoder raises; the file is then as it was.
void WriteTableSnapshot(const TTableSnapshot& snapshot, const std::string& folder = std::string());

// The file a snapshot is written to when saved into Folder ("" for its own).
std::string SnapshotTarget(const TTableSnapshot& snapshot, const std::string& folder);

}  // namespace orisonary
