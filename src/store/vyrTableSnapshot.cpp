#include "store/vyrTableSnapshot.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include <sys/mman.h>

#include "platform/ByteOrder.h"
#include "platform/ComponentStream.h"
#include "platform/Fields.h"
#include "platform/Finally.h"
#include "platform/PipeStream.h"
#include "platform/Processors.h"
#include "platform/SafeFile.h"
#include "store/vyrCompress.h"
#include "store/vyrMemBinaryStreamFormat.h"
#include "store/vyrMemErrors.h"
#include "store/vyrMemIndexes.h"

namespace orisonary {

namespace {

constexpr size_t kNonceLength = 16;
constexpr size_t kPlaceholderLength = kNonceLength + 8;
constexpr char kShortStringTag = 0x06;

// Drawn once per process: the same table gives the same snapshot bytes, so
// that the digest tells a snapshot that holds nothing new. Never destroyed:
// the exit handler's save makes snapshots after statics made later than its
// registration are gone.
const std::string& Nonce() {
  static const std::string* nonce = new std::string([] {
    std::random_device device;
    std::mt19937_64 rng((static_cast<uint64_t>(device()) << 32) ^ device());
    std::uniform_int_distribution<int> letter(0, 25);
    std::string text;
    for (size_t i = 0; i < kNonceLength; ++i) text += static_cast<char>('A' + letter(rng));
    return text;
  }());
  return *nonce;
}

std::string Placeholder(const std::string& nonce, size_t index) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08zx", index);
  return nonce + digits;
}

constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

// A digest of bytes one after another.
uint64_t MixDigest(uint64_t digest, std::string_view bytes) {
  constexpr uint64_t kPrime = 1099511628211ull;
  return digest * kPrime ^ std::hash<std::string_view>()(bytes);
}

// A copy of a record being edited (TvyrCustomMemTable::CopyPendingRecord),
// freed with its values through its store until a snapshot takes it.
struct TFreeEditedRecord {
  TvyrCommon* Store = nullptr;
  void operator()(TvyrRecord* record) const { Store->FreeRecord(record, true, false); }
};
using TvyrEditedRecord = std::unique_ptr<TvyrRecord, TFreeEditedRecord>;

// The field classes whose values are written straight from their native
// bytes (a derived class could read them otherwise).
bool KeepsItsBytes(const TField& f) {
  const std::type_info& t = typeid(f);
  switch (f.DataType()) {
    case ftString: case ftFixedChar: return t == typeid(TStringField);
    case ftSmallint: return t == typeid(TSmallintField);
    case ftInteger: return t == typeid(TIntegerField);
    case ftWord: return t == typeid(TWordField);
    case ftAutoInc: return t == typeid(TAutoIncField);
    case ftBoolean: return t == typeid(TBooleanField);
    case ftFloat: return t == typeid(TFloatField);
    case ftDate: return t == typeid(TDateField);
    case ftTime: return t == typeid(TTimeField);
    case ftDateTime: return t == typeid(TDateTimeField);
    case ftMemo: return t == typeid(TMemoField);
    case ftFmtMemo: return t == typeid(TFmtMemoField);
    case ftGraphic: return t == typeid(TGraphicField);
    case ftBlob: return t == typeid(TBlobField);
    default: return false;
  }
}

// A kept field's slot in the record and how its value is kept.
struct TKeptSlot {
  enum TKind : uint8_t { kString, kBlob, kFixed2, kFixed4, kFixed8, kFixed };
  int32_t Offset = 0;  // FieldOffset
  TKind Kind = kFixed;
  size_t Size = 0;  // a string's characters at most, else the in-line width
};

// The bytes a kept record takes at most: status, then flag and value per
// field (a string's length and characters, a blob's index, else the native
// bytes).
size_t MostKept(const std::vector<TKeptSlot>& slots) {
  size_t most = 1;
  for (const TKeptSlot& s : slots)
    most += 1 + (s.Kind == TKeptSlot::kString ? 2 + s.Size : s.Kind == TKeptSlot::kBlob ? 4 : s.Size);
  return most;
}

// Appends Record as kept (see the header) to Out, in the room of Most
// bytes every record can take, noting its memo values in Memos.
void KeepRecord(const TvyrRecord& record, const std::vector<TKeptSlot>& slots, size_t most, TSnapshotBytes& out,
                TSnapshotMemos& memos) {
  char* const start = out.Room(most);
  char* p = start;
  *p++ = static_cast<char>(record.UpdateStatus);
  for (const TKeptSlot& s : slots) {
    const uint8_t* slot = TvyrCommon::SlotAt(&record, s.Offset);
    if (!TvyrCommon::SlotHasValue(slot)) {
      *p++ = 0;
      continue;
    }
    *p++ = 1;
    const char* value = reinterpret_cast<const char*>(TvyrCommon::SlotValue(slot));
    switch (s.Kind) {
      case TKeptSlot::kString: {
        const auto n = static_cast<uint16_t>(strnlen(value, s.Size));
        std::memcpy(p, &n, 2);
        std::memcpy(p + 2, value, n);
        p += 2 + n;
        break;
      }
      case TKeptSlot::kBlob: {
        const TvyrValueBlock* block = TvyrCommon::SlotBlock(slot);
        uint32_t index = kNoBlock;
        if (block) {
          // Noted, not read: the pin keeps it for the writer.
          index = static_cast<uint32_t>(memos.size());
          memos.AddHeld(block);
        }
        std::memcpy(p, &index, 4);
        p += 4;
        break;
      }
      case TKeptSlot::kFixed2: std::memcpy(p, value, 2); p += 2; break;
      case TKeptSlot::kFixed4: std::memcpy(p, value, 4); p += 4; break;
      case TKeptSlot::kFixed8: std::memcpy(p, value, 8); p += 8; break;
      default: std::memcpy(p, value, s.Size); p += s.Size; break;
    }
  }
  out.Extend(static_cast<size_t>(p - start));
}

}  // namespace

// The records a snapshot lists and has yet to keep (see the header). The
// table's thread lists them and, as the store's guard, is heard before a
// listed record changes; any thread keeps them. Everything below the list
// is under the guard's Lock(), and so is every read of a stored record.
class TPendingRecords : public TvyrRecordGuard {
 public:
  // Memos: the snapshot's, pinned.
  TPendingRecords(std::vector<TKeptSlot> slots, const TvyrCommon& store, const TSnapshotMemos& memos)
      : slots_(std::move(slots)),
        most_(MostKept(slots_)),
        data_size_(static_cast<size_t>(store.DataSize())),
        memos_(memos) {
    for (const TKeptSlot& s : slots_) blob_fields_ += s.Kind == TKeptSlot::kBlob;
    for (int i = 0; i < store.OutOfLineCount(); ++i)
      out_of_line_.push_back(store.OutOfLineStart() + kOutOfLineSlotSize * i);
  }
  TPendingRecords(const TPendingRecords&) = delete;
  TPendingRecords& operator=(const TPendingRecords&) = delete;
  ~TPendingRecords() override {
    FreeCopies();
    FreeEdited();
  }

  // While the snapshot is taken, before the guard is added: on the
  // table's thread, with no other.
  //
  // Edited (owned from now on: a record of the store's layout that owns
  // its values, TvyrCustomMemTable::CopyPendingRecord) is listed in place
  // of Stored, or, when Stored is null, after every other record (ListEdited).
  void SetEdited(const TvyrRecord* stored, TvyrRecord* edited) {
    FreeEdited();
    edited_stored_ = stored;
    edited_ = edited;
  }
  void Add(TvyrRecord* record) { records_.push_back(InPlace(record)); }
  void AddAll(const std::vector<TvyrRecord*>& records) {
    records_.reserve(records_.size() + records.size() + 1);
    for (TvyrRecord* r : records)
      if (r) records_.push_back(InPlace(r));
  }
  // The edited record, once the others are listed: after them when it is
  // new, else nowhere unless its stored record was listed. Returns what the
  // listed one holds, told by its bytes; none when none is listed.
  std::optional<uint64_t> ListEdited() {
    if (!edited_) return std::nullopt;
    if (!edited_stored_) {
      records_.push_back(edited_);
      edited_listed_ = true;
    }
    if (!edited_listed_) {
      FreeEdited();
      return std::nullopt;
    }
    TSnapshotBytes bytes(most_);
    TSnapshotMemos memos;
    memos.Pin();
    KeepRecord(*edited_, slots_, most_, bytes, memos);
    uint64_t digest = MixDigest(0, bytes.View());
    for (size_t i = 0; i < memos.size(); ++i) digest = MixDigest(digest, memos[i]);
    return digest;
  }
  uint64_t Count() const { return records_.size(); }

  // On the table's thread: the record as it stands now is kept in its
  // place, unless it was kept already.
  void BeforeChange(const TvyrRecord& record) override {
    std::lock_guard lock(Lock());
    if (failure_ || kept_ || copies_.count(&record)) return;
    try {
      auto* copy = static_cast<TvyrRecord*>(std::malloc(sizeof(TvyrRecord) + data_size_));
      if (!copy) throw std::bad_alloc();
      *copy = record;
      copy->Data = reinterpret_cast<uint8_t*>(copy + 1);
      std::memcpy(copy->Data, record.Data, data_size_);
      try {
        copies_.emplace(&record, copy);
      } catch (...) {
        std::free(copy);
        throw;
      }
    } catch (...) {
      // The record changes all the same: the snapshot cannot be kept.
      Fail();
    }
  }
  // On the table's thread: every record still pending is kept now.
  void BeforeChangeAll() override {
    std::lock_guard lock(Lock());
    if (failure_) return;
    try {
      KeepUpTo(records_.size());
    } catch (...) {
      Fail();
    }
  }

  // Keeps every record, a chunk at a time, and puts what was kept into
  // Snapshot: moved when Alone (no other copy of the snapshot shares this),
  // else copied. Raises what stopped the keeping, each time.
  void KeepInto(TTableSnapshot& snapshot, bool alone) {
    for (;;) {
      std::lock_guard lock(Lock());
      if (failure_) std::rethrow_exception(failure_);
      if (kept_) break;
      try {
        KeepUpTo(std::min<size_t>(next_ + kSnapshotChunk, records_.size()));
      } catch (...) {
        Fail();
        throw;
      }
    }
    std::lock_guard lock(Lock());
    if (alone) {
      snapshot.Records = std::move(bytes_);
      snapshot.Memos = std::move(memos_);
      snapshot.Chunks = std::move(chunks_);
    } else {
      snapshot.Records = bytes_;
      snapshot.Memos = memos_;
      snapshot.Chunks = chunks_;
    }
  }

 private:
  // Keeps the records up to End (REQUIRES: Lock() held), each as it stood
  // when listed: from its copy when it changed since, else from the store,
  // where it has not changed (it would have been copied first).
  void KeepUpTo(size_t end) {
    if (kept_) return;
    if (next_ == 0) {
      bytes_ = TSnapshotBytes(most_ * records_.size());
      memos_.Reserve(blob_fields_ * records_.size());
    }
    for (; next_ < end; ++next_) {
      if (next_ % kSnapshotChunk == 0) chunks_.push_back(bytes_.Size());
      const TvyrRecord* record = records_[next_];
      if (auto copy = copies_.find(record); copy != copies_.end()) record = copy->second;
      KeepRecord(*record, slots_, most_, bytes_, memos_);
    }
    if (next_ == records_.size()) {
      kept_ = true;
      FreeCopies();
      FreeEdited();
      records_ = {};
    }
  }
  // Nothing listed can be read any more. REQUIRES: Lock() held.
  void Fail() {
    failure_ = std::current_exception();
    FreeCopies();
    FreeEdited();
    records_ = {};
  }
  void FreeCopies() {
    for (const auto& [record, copy] : copies_) std::free(copy);
    copies_ = {};
  }
  TvyrRecord* InPlace(TvyrRecord* record) {
    if (!edited_ || record != edited_stored_) return record;
    edited_listed_ = true;
    return edited_;
  }
  // Its values noted from it stay readable while the snapshot's pin is
  // held: they are freed only after the last pin goes.
  void FreeEdited() {
    if (!edited_) return;
    for (int32_t offset : out_of_line_) FreeValueBlock(TvyrCommon::SlotBlock(edited_->Data + offset));
    std::free(edited_);
    edited_ = nullptr;
  }

  const std::vector<TKeptSlot> slots_;
  const size_t most_;       // bytes a kept record takes at most
  const size_t data_size_;  // of a record of the store
  size_t blob_fields_ = 0;
  std::vector<int32_t> out_of_line_;  // where a record of the store holds value blocks
  // The record being edited, as a post would store it, and the stored
  // record it stands in for (null: a new record).
  TvyrRecord* edited_ = nullptr;
  const TvyrRecord* edited_stored_ = nullptr;
  bool edited_listed_ = false;
  std::vector<TvyrRecord*> records_;  // listed, in order
  size_t next_ = 0;                   // records kept so far
  bool kept_ = false;                 // all of them
  // Listed records that changed, as they stood (header and data area; the
  // memo values they name are pinned). Never owns a value.
  std::unordered_map<const TvyrRecord*, TvyrRecord*> copies_;
  std::exception_ptr failure_;
  TSnapshotBytes bytes_;
  TSnapshotMemos memos_;
  std::vector<size_t> chunks_;
};

namespace {

// The snapshot's format: chooses records as the plain binary format does
// and, when the table allows, lists them instead of writing their entries.
class TKeepingFormat : public TvyrBinaryStreamFormat {
 public:
  TKeepingFormat(TTableSnapshot& snapshot, bool memosReadable) : snapshot_(snapshot), memos_readable_(memosReadable) {}

  // Decides whether the records are kept (Kept and Fields); before the save,
  // with the table as the save finds it.
  void Choose(TvyrCustomMemTable& table) {
    snapshot_.Kept = false;
    snapshot_.Fields.clear();
    slots_.clear();
    BuildSaveFieldMap(table);
    TvyrCommon& store = table.Store();
    const TvyrCustomMemTable& events = *store.Owner();
    if ((sfDeltas & sfSaveDeltas) || table.OnSaveField || events.DeferredBlobs() || !memos_readable_) return;
    for (int i = 0; i < table.FieldCount(); ++i) {
      const int32_t index = SaveFieldMap()[static_cast<size_t>(i)];
      if (index < 0) continue;
      const TField& f = *table.Fields()[index];
      const int no = f.FieldNo();
      if (f.FieldKind() != fkData || no < 1 || no > store.FieldCount() || !KeepsItsBytes(f)) {
        snapshot_.Fields.clear();
        slots_.clear();
        return;
      }
      const bool outOfLine = store.FieldFlags(no) & kFieldOutOfLine;
      if (outOfLine != f.IsBlob()) {
        snapshot_.Fields.clear();
        slots_.clear();
        return;
      }
      const TSnapshotField field{f.DataType(), f.Size(), store.FieldWidth(no)};
      snapshot_.Fields.push_back(field);
      TKeptSlot slot;
      slot.Offset = store.FieldOffset(no);
      slot.Size = static_cast<size_t>(field.Width);
      if (field.Type == ftString || field.Type == ftFixedChar) {
        slot.Kind = TKeptSlot::kString;
        slot.Size = static_cast<size_t>(field.Size);
      } else if (f.IsBlob()) {
        slot.Kind = TKeptSlot::kBlob;
      } else if (field.Width == 2 || field.Width == 4 || field.Width == 8) {
        slot.Kind = field.Width == 2 ? TKeptSlot::kFixed2 : field.Width == 4 ? TKeptSlot::kFixed4 : TKeptSlot::kFixed8;
      }
      slots_.push_back(slot);
    }
    snapshot_.Kept = true;
  }

  // The record being edited, as a post would store it, to be listed in
  // Stored's place (null: after the others); kept records only.
  void SetEdited(const TvyrRecord* stored, TvyrEditedRecord edited) {
    edited_stored_ = stored;
    edited_ = std::move(edited);
  }

  void BeforeSave(TvyrCustomMemTable& table) override {
    TvyrBinaryStreamFormat::BeforeSave(table);
    if (!snapshot_.Kept) return;
    pending_ = std::make_shared<TPendingRecords>(slots_, table.Store(), snapshot_.Memos);
    if (edited_) pending_->SetEdited(edited_stored_, edited_.release());
  }

  // The records listed, once the save is done; null when not kept.
  const std::shared_ptr<TPendingRecords>& Pending() const { return pending_; }

 protected:
  // Kept records are copied as held: no field reads them, no event runs.
  bool WritesRecordsQuietly(const TvyrCustomMemTable&) const override { return snapshot_.Kept; }

  // Saved quietly, in an index in order, the table does not move and
  // nothing could show the controls a record meanwhile: they may stay.
  bool LeavesControlsAttached(const TvyrCustomMemTable& table) const override {
    const TvyrIndex* index = table.CurrentIndex();
    const bool rebuildsIndex = (sfUsingIndex & sfSaveUsingIndex) && index && !index->Ordered();
    return SavesQuietly(table) && !rebuildsIndex;
  }

  bool KeepsRecordList(std::vector<TvyrRecord*>& records) override {
    if (!snapshot_.Kept) return false;
    pending_->AddAll(records);
    return true;
  }

  void WriteRecord(TvyrCustomMemTable& table, TvyrRecord* record) override {
    if (!snapshot_.Kept) {
      ++snapshot_.RecordCount;
      return TvyrBinaryStreamFormat::WriteRecord(table, record);
    }
    pending_->Add(record);
  }

 private:
  TTableSnapshot& snapshot_;
  bool memos_readable_;
  std::vector<TKeptSlot> slots_;
  std::shared_ptr<TPendingRecords> pending_;
  const TvyrRecord* edited_stored_ = nullptr;
  TvyrEditedRecord edited_;
};

// The native value of a kept field whose entry holds an integer or a float,
// as the field's class reads it.
int32_t KeptInteger(TFieldType type, const char* native) {
  switch (type) {
    case ftSmallint: return LoadNative<int16_t>(native);
    case ftWord: return LoadNative<uint16_t>(native);
    default: return LoadNative<int32_t>(native);  // Integer, AutoInc
  }
}

double KeptFloat(const TSnapshotField& field, const char* native) {
  if (field.Type == ftFloat) return LoadNative<double>(native);
  uint8_t bytes[8] = {};
  std::memcpy(bytes, native, std::min<size_t>(8, static_cast<size_t>(field.Width)));
  return TDateTimeField::FromNative(field.Type, bytes);
}

// Writes the entries of the kept records that lie in Records from From to
// To into Writer, each through the format's record entry writer.
void WriteKeptRecords(const TTableSnapshot& snapshot, TWriter& writer, size_t from, size_t to) {
  const std::string_view in = snapshot.Records.View().substr(from, to - from);
  size_t at = 0;
  auto take = [&](size_t n) {
    if (n > in.size() - at) throw EWriteError("Stream write error");
    const char* p = in.data() + at;
    at += n;
    return p;
  };
  TvyrRecordEntryWriter entry(writer);
  while (at < in.size()) {
    entry.Begin();
    entry.Status(static_cast<uint8_t>(*take(1)));
    for (const TSnapshotField& field : snapshot.Fields) {
      if (*take(1) == 0) {
        entry.Null();
        continue;
      }
      const auto width = static_cast<size_t>(field.Width);
      switch (EntryValueOf(field.Type)) {
        case TvyrEntryValue::Integer: entry.Integer(KeptInteger(field.Type, take(width))); break;
        case TvyrEntryValue::Boolean: entry.Boolean(LoadNative<int16_t>(take(width)) != 0); break;
        case TvyrEntryValue::Float: entry.Float(KeptFloat(field, take(width))); break;
        case TvyrEntryValue::Text:
          if (!IsBlobFieldType(field.Type)) {
            const auto n = LoadNative<uint16_t>(take(2));
            entry.Text(std::string_view(take(n), n));
            break;
          }
          if (const auto index = LoadNative<uint32_t>(take(4)); index == kNoBlock) {
            entry.Text({});
          } else if (index >= snapshot.Memos.size()) {
            throw EWriteError("Stream write error");
          } else if (snapshot.DecodeMemos) {
            TMemoryStream held{std::string(snapshot.Memos[index])}, text;
            snapshot.DecodeMemo(held, text);
            entry.Text(text.Bytes());
          } else {
            entry.Text(snapshot.Memos[index]);
          }
          break;
        case TvyrEntryValue::Largeint: case TvyrEntryValue::Currency:  // never kept (KeepsItsBytes)
          throw EWriteError("Stream write error");
      }
    }
    entry.End();
  }
}

// Expands the chunks of kept records on worker threads and hands their
// entries to a stream in order. Each chunk is written by a writer of its
// own: a writer's bytes depend only on the values given to it, so the
// chunks put together are the bytes one writer gives. A worker starts a
// chunk only while fewer than kAhead chunks wait for the stream, which
// bounds the memory held.
class TChunkExpander {
 public:
  explicit TChunkExpander(const TTableSnapshot& snapshot) : snapshot_(snapshot), slots_(kAhead) {}
  TChunkExpander(const TChunkExpander&) = delete;
  TChunkExpander& operator=(const TChunkExpander&) = delete;
  ~TChunkExpander() { Stop(); }

  // Counts each chunk's records in Progress once Out has taken it.
  void WriteTo(TStream& out, TSaveProgress* progress) {
    const size_t count = snapshot_.Chunks.size();
    const size_t workers = std::min<size_t>({count, kWorkers, ProcessorsAvailable()});
    try {
      for (size_t i = 0; i < workers && count > 1; ++i) threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // The workers that could be made do the work; with none, this thread.
    }
    for (size_t chunk = 0; chunk < count; ++chunk) {
      if (progress && progress->Stop) throw EAbort();
      const std::string bytes = threads_.empty() ? Expand(chunk) : Take(chunk);
      out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      if (progress) progress->Written += std::min(kSnapshotChunk, snapshot_.RecordCount - chunk * kSnapshotChunk);
    }
    Stop();
  }

 private:
  static constexpr size_t kAhead = 16;
  static constexpr size_t kWorkers = 4;

  struct TSlot {
    bool Ready = false;
    std::string Bytes;
    std::exception_ptr Error;
  };

  std::string Expand(size_t chunk) const {
    const std::vector<size_t>& starts = snapshot_.Chunks;
    const size_t to = chunk + 1 < starts.size() ? starts[chunk + 1] : snapshot_.Records.Size();
    TMemoryStream out;
    TWriter writer(out, 65536);
    WriteKeptRecords(snapshot_, writer, starts[chunk], to);
    writer.FlushBuffer();
    return out.TakeBytes();
  }

  void Work() {
    for (;;) {
      size_t chunk;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || next_ >= snapshot_.Chunks.size() || next_ < taken_ + kAhead; });
        if (stop_ || next_ >= snapshot_.Chunks.size()) return;
        chunk = next_++;
      }
      TSlot done;
      try {
        done.Bytes = Expand(chunk);
      } catch (...) {
        done.Error = std::current_exception();
      }
      done.Ready = true;
      std::lock_guard lock(mutex_);
      slots_[chunk % kAhead] = std::move(done);
      changed_.notify_all();
    }
  }

  // The expanded chunk, once a worker is done with it; raises what the
  // worker raised.
  std::string Take(size_t chunk) {
    std::unique_lock lock(mutex_);
    TSlot& slot = slots_[chunk % kAhead];
    changed_.wait(lock, [&] { return slot.Ready; });
    TSlot done = std::move(slot);
    slot = TSlot();
    taken_ = chunk + 1;
    changed_.notify_all();
    lock.unlock();
    if (done.Error) std::rethrow_exception(done.Error);
    return std::move(done.Bytes);
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      changed_.notify_all();
    }
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  const TTableSnapshot& snapshot_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TSlot> slots_;  // chunk k waits in slot k mod kAhead
  size_t next_ = 0;           // the next chunk a worker takes
  size_t taken_ = 0;          // chunks the stream has taken
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

int TSaveProgress::Percent() const {
  if (Total == 0) return 0;
  return static_cast<int>(std::min<uint64_t>(Written.load() * 100 / Total, 100));
}

// What the values of a snapshot and its copies need kept.
struct TSnapshotMemos::TKeep {
  std::optional<TvyrValuePin> pin;
  std::vector<TvyrValueBlock*> copies;
  TKeep() = default;
  TKeep(const TKeep&) = delete;
  TKeep& operator=(const TKeep&) = delete;
  ~TKeep() {
    for (TvyrValueBlock* block : copies) FreeValueBlock(block);
  }
};

TSnapshotMemos::TSnapshotMemos() : keep_(std::make_shared<TKeep>()) {}

std::string_view TSnapshotMemos::operator[](size_t index) const {
  auto* block = const_cast<TvyrValueBlock*>(values_[index]);
  return {reinterpret_cast<const char*>(ValueBlockData(block)), ValueBlockSize(block)};
}

void TSnapshotMemos::Pin() {
  if (!keep_->pin) keep_->pin.emplace();
}

void TSnapshotMemos::AddCopy(std::string_view held) {
  // Room first, so that the block made is always listed to be freed.
  std::vector<TvyrValueBlock*>& copies = keep_->copies;
  if (copies.size() == copies.capacity()) copies.reserve(2 * copies.size() + 16);
  if (values_.size() == values_.capacity()) values_.reserve(2 * values_.size() + 16);
  TvyrValueBlock* block = CopyToValueBlock(held.data(), held.size());
  copies.push_back(block);
  values_.push_back(block);
}

// ---- TSnapshotBytes ----

namespace {

// Mappings from this size on ask for large pages.
constexpr size_t kLargePage = 2 << 20;

}  // namespace

TSnapshotBytes::TSnapshotBytes(size_t capacity) : capacity_(capacity) {
  if (capacity == 0) return;
  void* p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  if (capacity >= kLargePage) madvise(p, capacity, MADV_HUGEPAGE);
#endif
  data_ = static_cast<char*>(p);
}

TSnapshotBytes::TSnapshotBytes(const TSnapshotBytes& other) : TSnapshotBytes(other.size_) {
  if (other.size_ == 0) return;
  std::memcpy(Room(other.size_), other.data_, other.size_);
  Extend(other.size_);
}

TSnapshotBytes& TSnapshotBytes::operator=(const TSnapshotBytes& other) {
  if (this != &other) *this = TSnapshotBytes(other);
  return *this;
}

TSnapshotBytes::TSnapshotBytes(TSnapshotBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      room_(std::exchange(other.room_, 0)) {}

TSnapshotBytes& TSnapshotBytes::operator=(TSnapshotBytes&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    room_ = std::exchange(other.room_, 0);
  }
  return *this;
}

TSnapshotBytes::~TSnapshotBytes() { Release(); }

void TSnapshotBytes::Release() {
  if (data_) munmap(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = room_ = 0;
}

void TSnapshotBytes::Broken(const char* text, size_t asked, size_t left) {
  throw EMemTableFatalError(FormatText(text, {std::to_string(asked), std::to_string(left)}));
}

void KeepSnapshotRecords(TTableSnapshot& snapshot) {
  if (!snapshot.Pending) return;
  // A copy of the snapshot made on another thread was handed over with
  // this one, so the count sees it.
  const bool alone = snapshot.Pending.use_count() == 1;
  snapshot.Pending->KeepInto(snapshot, alone);
  snapshot.Pending.reset();
}

uint64_t SnapshotDigest(TTableSnapshot& snapshot) {
  KeepSnapshotRecords(snapshot);
  uint64_t digest = std::hash<std::string_view>()(snapshot.Plain) ^ (snapshot.Container ? 1 : 0);
  digest = MixDigest(digest, snapshot.Records.View());
  for (size_t i = 0; i < snapshot.Memos.size(); ++i) digest = MixDigest(digest, snapshot.Memos[i]);
  constexpr uint64_t kPrime = 1099511628211ull;
  return digest * kPrime ^ snapshot.Memos.size();
}

namespace {

// What a snapshot of a table being edited takes (TakeEditingTableSnapshot).
struct TEditing {
  bool WithPending = false;
  bool Refused = false;  // the records could not be listed without detaching the controls
};

TTableSnapshot TakeSnapshot(TvyrCustomMemTable& table, const TvyrCustomStreamFormat& format,
                            const std::string& fileName, bool container, TMemoDecoder decoder, TEditing* editing) {
  TTableSnapshot snapshot;
  snapshot.FileName = fileName;
  snapshot.Container = container;
  // The events of memo values live on the table that owns the record store.
  TvyrCustomMemTable& owner = *table.Store().Owner();
  TvyrOnDeCompress expand = owner.OnDecompressBlobStream;
  // Kept records hold memo values as held: they can be written when they
  // need no expanding or the decoder expands them.
  snapshot.DecodeMemos = static_cast<bool>(expand);
  // The table's own format with its flags, but no events: the whole-stream
  // compression is the writer's, off this thread.
  TKeepingFormat plain(snapshot, !expand || decoder);
  plain.Assign(format);
  plain.sfAppend = 0;  // a snapshot is the whole file
  if (const auto* binary = dynamic_cast<const TvyrCustomBinaryStreamFormat*>(&format)) {
    plain.sfUsingIndex = binary->sfUsingIndex;
    plain.SetBufferSize(binary->BufferSize());
  }
  TMemoryStream stream;
  // The saving must not move the table or change what the windows show.
  // The format's own way of ignoring the record filter switches it off and
  // on, which moves the table to its first record; with no handler and no
  // filter text a filtered table passes every record, so the handler is
  // set aside instead.
  auto filter = table.OnFilterRecord;
  const bool setFilterAside = table.Filtered() && table.Filter().empty();
  if (setFilterAside) {
    plain.sfFiltered = 0;
    table.OnFilterRecord = nullptr;
  }
  Finally(
      [&] {
        plain.Choose(table);
        if (editing) {
          // Detached and attached again, the controls would show the
          // record anew and drop the edits they hold: the records are
          // listed only when they can stay attached.
          if (!snapshot.Kept || plain.SaveDetachesControls(table)) {
            editing->Refused = true;
            return;
          }
          if (editing->WithPending) {
            const TvyrRecord* stored = table.PendingRecordStored();
            plain.SetEdited(stored, TvyrEditedRecord(table.CopyPendingRecord(), {&table.Store()}));
          }
        }
        if (snapshot.Kept) {
          // Before any block is noted: from now on the table's memo values
          // stay readable for the snapshot and its copies, whatever the
          // table does. The format leaves the controls attached when the
          // save moves nothing.
          snapshot.Memos.Pin();
          return table.SaveToStreamWithFormat(stream, &plain);
        }
        // Memo values read while the table is serialized on this thread.
        if (decoder && expand) {
          snapshot.Nonce = Nonce();
          // Only while the stream is written: the controls are kept
          // detached until the table's own handler is back, so that no
          // window ever reads a placeholder.
          owner.OnDecompressBlobStream = [&snapshot](TvyrCustomMemTable&, TStream& held, TStream& text) {
            TMemoryStream copy;
            copy.CopyFrom(held, 0);
            const std::string placeholder = Placeholder(snapshot.Nonce, snapshot.Memos.size());
            snapshot.Memos.AddCopy(copy.Bytes());
            text.WriteBuffer(placeholder.data(), static_cast<int64_t>(placeholder.size()));
          };
        }
        table.DisableControls();
        Finally([&] { table.SaveToStreamWithFormat(stream, &plain); },
                [&] {
                  owner.OnDecompressBlobStream = expand;
                  table.EnableControls();
                });
      },
      [&] {
        if (setFilterAside) table.OnFilterRecord = filter;
      });
  if (editing && editing->Refused) return {};
  snapshot.DecodeMemo = std::move(decoder);
  snapshot.Plain = stream.TakeBytes();
  if (snapshot.Kept && (snapshot.Plain.empty() || snapshot.Plain.back() != 0)) {
    // The stream ends with its record list's end, where the entries go.
    throw EWriteError("Stream write error");
  }
  if (const std::shared_ptr<TPendingRecords>& pending = plain.Pending()) {
    snapshot.PendingDigest = pending->ListEdited();
    // From here on the store tells the snapshot before a listed record
    // changes, for as long as the snapshot lists records.
    snapshot.RecordCount = pending->Count();
    table.Store().AddGuard(pending);
    snapshot.Pending = pending;
  }
  return snapshot;
}

}  // namespace

TTableSnapshot TakeTableSnapshot(TvyrCustomMemTable& table, const TvyrCustomStreamFormat& format,
                                 const std::string& fileName, bool container, TMemoDecoder decoder) {
  return TakeSnapshot(table, format, fileName, container, std::move(decoder), nullptr);
}

std::optional<TTableSnapshot> TakeEditingTableSnapshot(TvyrCustomMemTable& table,
                                                       const TvyrCustomStreamFormat& format,
                                                       const std::string& fileName, bool container, bool withPending,
                                                       TMemoDecoder decoder) {
  TEditing editing;
  editing.WithPending = withPending && (table.State() == dsEdit || table.State() == dsInsert);
  TTableSnapshot snapshot = TakeSnapshot(table, format, fileName, container, std::move(decoder), &editing);
  if (editing.Refused) return std::nullopt;
  return snapshot;
}

namespace {

// The table stream a snapshot stands for, memo values expanded, into Out.
void WriteTableStream(const TTableSnapshot& snapshot, TStream& out, TSaveProgress* progress) {
  if (snapshot.Kept) {
    out.WriteBuffer(snapshot.Plain.data(), static_cast<int64_t>(snapshot.Plain.size() - 1));
    TChunkExpander(snapshot).WriteTo(out, progress);
    TWriter writer(out, 1);
    writer.WriteListEnd();
    writer.FlushBuffer();
    return;
  }
  if (snapshot.Memos.empty()) {
    out.WriteBuffer(snapshot.Plain.data(), static_cast<int64_t>(snapshot.Plain.size()));
  } else {
    // Flushed after each value, so that the plain runs between go straight
    // into Out in their place.
    TWriter writer(out, 65536);
    const std::string prefix =
        std::string(1, kShortStringTag) + static_cast<char>(kPlaceholderLength) + snapshot.Nonce;
    size_t from = 0;
    for (size_t index = 0; index < snapshot.Memos.size(); ++index) {
      const std::string expected = Placeholder(snapshot.Nonce, index);
      const size_t at = snapshot.Plain.find(prefix, from);
      if (at == std::string::npos || snapshot.Plain.compare(at + 2, kPlaceholderLength, expected) != 0) {
        throw EWriteError("Stream write error");
      }
      out.WriteBuffer(snapshot.Plain.data() + from, static_cast<int64_t>(at - from));
      TMemoryStream held{std::string(snapshot.Memos[index])}, text;
      snapshot.DecodeMemo(held, text);
      writer.WriteString(text.Bytes());
      writer.FlushBuffer();
      from = at + 2 + kPlaceholderLength;
    }
    out.WriteBuffer(snapshot.Plain.data() + from, static_cast<int64_t>(snapshot.Plain.size() - from));
  }
  if (progress) progress->Written += snapshot.RecordCount;
}

}  // namespace

std::string SnapshotTarget(const TTableSnapshot& snapshot, const std::string& folder) {
  if (folder.empty()) return snapshot.FileName;
  return (std::filesystem::path(folder) / std::filesystem::path(snapshot.FileName).filename()).string();
}

void WriteTableSnapshot(TTableSnapshot& snapshot, const std::string& folder, TSaveProgress* progress) {
  if (progress && progress->Stop) throw EAbort();
  KeepSnapshotRecords(snapshot);
  TSafeFileWriter writer(SnapshotTarget(snapshot, folder), ".$$$");
  if (snapshot.Container) {
    // The encoder takes the stream on a thread of its own as it is made.
    TConsumedStream stream([&writer](TStream& in) { LzhCompressWithHeader(in, writer.Stream()); });
    WriteTableStream(snapshot, stream, progress);
    stream.Finish();
  } else {
    WriteTableStream(snapshot, writer.Stream(), progress);
  }
  writer.Commit();
}

}  // namespace orisonary
