// Saving a memory table to its file in two steps, so that the slow part
// runs off the thread that owns the table.
//
//   TakeTableSnapshot   (the table's thread) runs the table's save through
//                       a stream format with the flags of the table's own
//                       format but none of its events, so that the same
//                       records are chosen in the same order. The chosen
//                       records are listed, not copied: nothing is
//                       converted or written, no calculated field
//                       computed, and the table's controls are left as
//                       they are when the save moves nothing. The table is
//                       free again at once.
//   KeepSnapshotRecords (any thread; the writer runs it first) keeps each
//                       listed record as it is held: its status and, per
//                       saved field, the null flag and the value's bytes
//                       (a string up to its terminator); a memo value is
//                       not copied but noted, as held in memory, compressed
//                       or not, and kept by a pin. Meanwhile the table goes
//                       on changing: the store tells the snapshot before a
//                       listed record changes or goes (TvyrRecordGuard),
//                       and the snapshot first copies the record as it
//                       stood, whole, and keeps that copy in its place; a
//                       change of all records at once (the table emptied,
//                       closed or loaded anew) first keeps every record
//                       still pending, on the table's thread. Records are
//                       kept a chunk at a time under a lock that the
//                       table's thread takes only around such a change, so
//                       that no record is read while it changes: every
//                       record is kept as it stood when the snapshot was
//                       taken.
//   WriteTableSnapshot  (any thread) writes the kept records' entries
//                       through the stream format's own record entry
//                       writer (TvyrRecordEntryWriter), memo values
//                       expanded by the decoder, wraps the stream in the
//                       "@LHC" container when the snapshot asks for it,
//                       and writes it through a temporary file beside the
//                       target (".$$$" in its name) and a rename, as every
//                       table save does: until the rename the old file is
//                       whole.
//                       Worker threads expand the kept records a chunk at
//                       a time while the calling thread hands the chunks,
//                       in order, to the container's encoder (which runs
//                       beside it) or to the file.
//
// Records are kept only when the values need nothing of the table to be
// written: data fields of the plain types (strings, integers, Booleans,
// floats, dates and times, blobs), no per-field save event, no older
// versions saved. Any other table is serialized on its own thread as
// before, its memo values still deferred: each is copied as held and a
// placeholder stands in the stream for it; its controls are detached
// meanwhile, so that no window reads a placeholder.
//
// The bytes written are those SaveToFileWithFormat writes with the table's
// format when that format's compression event is LzhCompressWithHeader (the
// journal) or when it has none (the verse tables), and the memo decoder
// does what the table's blob decompression event does. A snapshot refers to
// no table once taken, so that it can be written on another thread while
// the table goes on changing. The application chooses the tables, their
// files and when they are saved (app/data/DataModule.h, AutoSave.h).
//
// Kept record, one after another in Records:
//   status     1 byte, the record's update status
//   per saved field, in save order:
//     flag     1 byte: 0 null, 1 present; when present the value follows:
//     string   uint16 length (host order), then the characters
//     blob     uint32 (host order): the index of the held value in Memos,
//              or FFFFFFFF for a present value with no bytes
//     other    the field's in-line width of native bytes
//
// Placeholder: a string value of 24 ASCII bytes, a nonce of 16 letters drawn
// for the snapshot followed by the memo's number in 8 hex digits; in the
// stream it follows the short-string tag 06 and the length byte 18 hex.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Streams.h"
#include "store/vyrMemErrors.h"
#include "store/vyrMemTable.h"
#include "store/vyrStreamFormat.h"

namespace orisonary {

// Expands one memo value as held in memory into its text. Must be safe to
// run on any thread.
using TMemoDecoder = std::function<void(TStream& held, TStream& text)>;

// Bytes of a snapshot, in memory of their own mapped in large pages where
// the system allows: a snapshot of a large table is taken in one go on the
// table's thread, and faulting in small pages one by one would cost it most
// of its time. Capacity is fixed when made, from the most every record can
// take; only what is written is touched. A writer asks for room for the
// most it may write before it writes: room the buffer lacks raises
// EMemTableFatalError before any byte lands past its end, and so does a
// count of more bytes than the room asked for.
class TSnapshotBytes {
 public:
  TSnapshotBytes() = default;
  explicit TSnapshotBytes(size_t capacity);
  TSnapshotBytes(const TSnapshotBytes& other);
  TSnapshotBytes& operator=(const TSnapshotBytes& other);
  TSnapshotBytes(TSnapshotBytes&& other) noexcept;
  TSnapshotBytes& operator=(TSnapshotBytes&& other) noexcept;
  ~TSnapshotBytes();

  // Where the next byte goes, with room for N bytes to be written there
  // directly; Extend then counts what was written.
  // REQUIRES: N <= Capacity() - Size(), else EMemTableFatalError.
  char* Room(size_t n) {
    if (n > capacity_ - size_) Broken(vyrtext::SnapshotNoRoom, n, capacity_ - size_);
    room_ = n;
    return data_ + size_;
  }
  // REQUIRES: N <= the room asked for, else EMemTableFatalError.
  void Extend(size_t n) {
    if (n > room_) Broken(vyrtext::SnapshotPastRoom, n, room_);
    size_ += n;
    room_ = 0;
  }
  size_t Size() const { return size_; }
  size_t Capacity() const { return capacity_; }
  std::string_view View() const { return {data_, size_}; }

 private:
  void Release();
  [[noreturn]] static void Broken(const char* text, size_t asked, size_t left);
  char* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
  size_t room_ = 0;  // asked for by the last Room
};

// Memo values as held in memory. A value the table holds is read in place:
// its block is never changed, and the pin taken before it was noted keeps
// it after the table lets it go, on whatever thread the snapshot is
// written. A value serialized with its table is a copy of its own. Copies
// share the values; any thread may drop one.
class TSnapshotMemos {
 public:
  TSnapshotMemos();
  size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  std::string_view operator[](size_t index) const;
  // Pins the table's values; on the table's thread, before AddHeld.
  void Pin();
  // REQUIRES: Pin() was called before Block was read from its slot.
  void AddHeld(const TvyrValueBlock* block) { values_.push_back(block); }
  void AddCopy(std::string_view held);
  void Reserve(size_t count) { values_.reserve(count); }

 private:
  struct TKeep;
  std::vector<const TvyrValueBlock*> values_;
  std::shared_ptr<TKeep> keep_;
};

// A saved field of kept records.
struct TSnapshotField {
  TFieldType Type = ftUnknown;
  int Size = 0;   // a string's characters at most
  int Width = 0;  // in-line native bytes
};

struct TTableSnapshot {
  std::string FileName;
  // Records kept: the table stream with an empty record list, whose
  // entries are written from Records. Else the whole table stream, with
  // placeholders for the memo values.
  std::string Plain;
  bool Kept = false;
  std::vector<TSnapshotField> Fields;
  TSnapshotBytes Records;
  std::string Nonce;
  TSnapshotMemos Memos;  // as held in memory
  // Memo values pass through DecodeMemo (else they are written as held).
  bool DecodeMemos = false;
  TMemoDecoder DecodeMemo;
  // Wrap the stream in the "@LHC" container when writing.
  bool Container = false;
  // The records chosen, and where in Records every kSnapshotChunk-th of
  // them starts, from the first: the chunks the writer's workers expand.
  uint64_t RecordCount = 0;
  std::vector<size_t> Chunks;
  // Records still to be kept into Records, Memos and Chunks; shared by the
  // snapshot's copies, each of which keeps them for itself.
  std::shared_ptr<class TPendingRecords> Pending;
  // The record being edited that the snapshot holds as a post would store
  // it (TakeEditingTableSnapshot), told by its bytes: equal digests, equal
  // records. None when it holds none.
  std::optional<uint64_t> PendingDigest;
};

// Records of a chunk of kept records.
inline constexpr uint64_t kSnapshotChunk = 256;

// How far the writing of snapshots has come: records handed on to the file
// (or to the compression in front of it) out of Total, the records of the
// snapshots being written. The writer counts on its thread; any thread
// reads.
struct TSaveProgress {
  std::atomic<uint64_t> Written{0};
  uint64_t Total = 0;
  // Set on any thread to stop the writing: it raises EAbort at its next
  // chunk of records, and the file stays as it was.
  std::atomic<bool> Stop{false};
  // Written as a percentage of Total, 0 to 100; 0 while Total is 0.
  int Percent() const;
};

// Keeps the records a snapshot still lists (see the top of this file); on
// any thread, off the table's when it can. Does nothing once they are
// kept. Raises EMemTableFatalError or std::bad_alloc when the records
// cannot be held; the snapshot then still lists them.
void KeepSnapshotRecords(TTableSnapshot& snapshot);

// A fingerprint of what the snapshot holds, to tell one that holds nothing
// new. Keeps the snapshot's records first and reads every memo value: any
// thread, off the table's when it can.
uint64_t SnapshotDigest(TTableSnapshot& snapshot);

// Decoder: empty when the table holds its memo values as text. REQUIRES:
// Table is open; Format does not append to its file. Raises what the format
// raises; the table is then as it was.
TTableSnapshot TakeTableSnapshot(TvyrCustomMemTable& table, const TvyrCustomStreamFormat& format,
                                 const std::string& fileName, bool container, TMemoDecoder decoder = {});

// A snapshot of a table that is being edited or inserted into, taken
// without disturbing the edit: the record buffer, the cursor and the
// controls are left as they are (the controls stay attached, so that they
// keep the edits they hold). It holds the posted records and, with
// WithPending, the record being edited as a post now would store it, the
// controls' edits included (TvyrCustomMemTable::CopyPendingRecord): in
// its stored record's place, or, for a new record, after the last one; its
// PendingDigest tells it. In browse state it is TakeTableSnapshot's.
// Returns nothing, having touched nothing, when the records cannot be
// listed with the controls attached (a save that would run events or move
// the table, an index to sort first, values not kept as held). Raises what
// TakeTableSnapshot raises, and what a control raises writing its edit.
std::optional<TTableSnapshot> TakeEditingTableSnapshot(TvyrCustomMemTable& table,
                                                       const TvyrCustomStreamFormat& format,
                                                       const std::string& fileName, bool container, bool withPending,
                                                       TMemoDecoder decoder = {});

// Writes the snapshot's file, or the file of that name in Folder when Folder
// is not empty (a save to another place), counting the records handed on in
// Progress when given; keeps the snapshot's records first. Raises
// EFCreateError or EWriteError, whose text names the file and the system's
// reason, what the memo decoder raises, or what KeepSnapshotRecords raises,
// and EAbort when Progress asks it to stop; the file is then as it was.
void WriteTableSnapshot(TTableSnapshot& snapshot, const std::string& folder = std::string(),
                        TSaveProgress* progress = nullptr);

// The file a snapshot is written to when saved into Folder ("" for its own).
std::string SnapshotTarget(const TTableSnapshot& snapshot, const std::string& folder);

}  // namespace orisonary
