// A load of a table whose blob compression may run on several threads
// (ParallelBlobCompression): the values are compressed in batches across the
// cores, and the table ends up holding exactly the bytes the serial load
// stores, with the same load events, refused records, null and empty values,
// and the same failure when the handler raises.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Fields.h"
#include "store/vyrCompress.h"
#include "store/vyrMemBinaryStreamFormat.h"
#include "store/vyrMemTable.h"

using namespace orisonary;

namespace {

constexpr int kRecords = 800;  // memos of 0.2 to 1.2 KB: three batches of 512 KB

std::string MemoText(int i) {
  if (i % 97 == 0) return "";
  std::string s = "{\\rtf1\\ansi record " + std::to_string(i) + " ";
  while (static_cast<int>(s.size()) < 200 + (i * 37) % 1000) s += "pray for " + std::to_string(i * 7 % 13) + " \\par ";
  return s;
}

void UseLzh(TvyrMemTable& t) {
  t.OnCompressBlobStream = [](TvyrCustomMemTable&, TStream& in, TStream& out) { LzhCompressBlob(in, out); };
  t.OnDecompressBlobStream = [](TvyrCustomMemTable&, TStream& in, TStream& out) { LzhDecompressBlob(in, out); };
}

void Define(TvyrMemTable& t) {
  t.FieldDefs().Add("N", ftInteger);
  t.FieldDefs().Add("A", ftMemo);
  t.FieldDefs().Add("B", ftMemo);
}

// The table stream of kRecords records; memo B is null in every fifth.
std::string TableStream() {
  TvyrMemTable t;
  UseLzh(t);
  Define(t);
  t.CreateTable();
  t.Open();
  for (int i = 0; i < kRecords; ++i) {
    t.Append();
    t.FieldByName("N")->SetAsInteger(i);
    t.FieldByName("A")->SetAsString(MemoText(i));
    if (i % 5 != 0) t.FieldByName("B")->SetAsString(MemoText(i + 1) + "b");
    t.Post();
  }
  TMemoryStream s;
  t.SaveToStream(s);
  return s.TakeBytes();
}

const std::string& SavedStream() {
  static const std::string s = TableStream();
  return s;
}

// What the store holds for every record: flag byte and block bytes of each memo.
std::vector<std::string> StoredMemos(TvyrMemTable& t) {
  std::vector<std::string> out;
  for (int id = 0; id < t.Store().RecordListCount(); ++id) {
    TvyrRecord* r = t.Store().RecordAt(id);
    for (const char* name : {"A", "B"}) {
      uint8_t* slot = t.Store().FieldSlot(r, t.FieldByName(name));
      TvyrValueBlock* block = TvyrCommon::SlotBlock(slot);
      std::string v(1, static_cast<char>(slot[0]));
      if (block) v.append(reinterpret_cast<const char*>(ValueBlockData(block)), ValueBlockSize(block));
      out.push_back(v);
    }
  }
  return out;
}

struct Loaded {
  std::vector<std::string> stored;
  std::vector<std::string> seenByEvents;  // memo A as OnLoadField saw it
};

Loaded Load(bool parallel, const std::function<void(TvyrMemTable&)>& setUp = nullptr) {
  TvyrMemTable t;
  UseLzh(t);
  t.ParallelBlobCompression = parallel;
  Loaded result;
  t.OnLoadField = [&](TvyrCustomMemTable&, int index, TField& f) {
    if (index == 1) result.seenByEvents.push_back(f.AsString());
  };
  if (setUp) setUp(t);
  TMemoryStream s(SavedStream());
  t.LoadFromStream(s);
  result.stored = StoredMemos(t);
  return result;
}

TEST(DeferredBlobs, AParallelLoadStoresTheSerialLoadsBytes) {
  Loaded serial = Load(false);
  Loaded parallel = Load(true);
  ASSERT_EQ(serial.stored.size(), size_t{2 * kRecords});
  EXPECT_TRUE(parallel.stored == serial.stored);
  EXPECT_TRUE(parallel.seenByEvents == serial.seenByEvents);
  for (int i = 0; i < kRecords; i += 499) EXPECT_EQ(parallel.seenByEvents[static_cast<size_t>(i)], MemoText(i));
}

TEST(DeferredBlobs, RefusedRecordsAndValuesChangedDuringTheLoad) {
  auto setUp = [](TvyrMemTable& t) {
    t.OnLoadRecord = [](TvyrCustomMemTable& d, bool& accept) {
      int n = d.FieldByName("N")->AsInteger();
      accept = n % 3 != 0;
      if (n % 10 == 1) d.FieldByName("A")->SetAsString("changed " + d.FieldByName("A")->AsString());
    };
  };
  Loaded serial = Load(false, setUp);
  Loaded parallel = Load(true, setUp);
  EXPECT_EQ(serial.stored.size(), size_t{2 * (kRecords - (kRecords + 2) / 3)});
  EXPECT_TRUE(parallel.stored == serial.stored);
}

TEST(DeferredBlobs, AHandlerThatRaisesFailsTheLoad) {
  for (bool parallel : {false, true}) {
    TvyrMemTable t;
    UseLzh(t);
    t.ParallelBlobCompression = parallel;
    auto calls = std::make_shared<std::atomic<int>>(0);
    t.OnCompressBlobStream = [calls](TvyrCustomMemTable&, TStream& in, TStream& out) {
      if (++*calls == 1000) throw std::runtime_error("handler failed");
      LzhCompressBlob(in, out);
    };
    TMemoryStream s(SavedStream());
    EXPECT_THROW(t.LoadFromStream(s), std::runtime_error) << parallel;
    // Whatever stayed in the table reads back as a sound value or null.
    for (int id = 0; id < t.Store().RecordListCount(); ++id) {
      t.ServeRecord(t.Store().RecordAt(id));
      int n = t.FieldByName("N")->AsInteger();
      std::string a = t.FieldByName("A")->AsString();
      EXPECT_TRUE(a.empty() || a == MemoText(n)) << n;
      t.ServeRecord(nullptr);
    }
  }
}

// The text of a stream, read from its start.
std::string TextOf(TStream& s) {
  std::string text(static_cast<size_t>(s.Size()), '\0');
  s.SetPosition(0);
  s.ReadBuffer(text.data(), s.Size());
  return text;
}

// The batch handler as the application sets it, counting its calls; it
// raises for any group holding memo A of record `failing` (none: -1).
void UseBatches(TvyrMemTable& t, std::shared_ptr<std::atomic<int>> calls, int failing = -1) {
  t.OnCompressBlobStreams = [calls, failing](TvyrCustomMemTable&, std::span<TStream* const> in,
                                             std::span<TStream* const> out) {
    ++*calls;
    for (TStream* s : in)
      if (failing >= 0 && TextOf(*s) == MemoText(failing)) throw std::runtime_error("batch failed");
    LzhCompressBlobs(in, out);
  };
}

TEST(DeferredBlobs, ABatchHandlerStoresTheSerialLoadsBytes) {
  Loaded serial = Load(false);
  auto calls = std::make_shared<std::atomic<int>>(0);
  Loaded batched = Load(true, [&](TvyrMemTable& t) { UseBatches(t, calls); });
  EXPECT_TRUE(batched.stored == serial.stored);
  EXPECT_TRUE(batched.seenByEvents == serial.seenByEvents);
  EXPECT_GT(calls->load(), 0);
  // A batch that raises is done again value by value.
  calls->store(0);
  Loaded fallenBack = Load(true, [&](TvyrMemTable& t) { UseBatches(t, calls, 500); });
  EXPECT_TRUE(fallenBack.stored == serial.stored);
  EXPECT_GT(calls->load(), 0);
  // Without ParallelBlobCompression the batch handler is not used.
  calls->store(0);
  Loaded unbatched = Load(false, [&](TvyrMemTable& t) { UseBatches(t, calls); });
  EXPECT_TRUE(unbatched.stored == serial.stored);
  EXPECT_EQ(calls->load(), 0);
}

TEST(DeferredBlobs, AValueThatFailsInABatchAndAloneIsTheOnlyOneLost) {
  TvyrMemTable t;
  UseLzh(t);
  t.ParallelBlobCompression = true;
  UseBatches(t, std::make_shared<std::atomic<int>>(0), 500);
  t.OnCompressBlobStream = [](TvyrCustomMemTable&, TStream& in, TStream& out) {
    if (TextOf(in) == MemoText(500)) throw std::runtime_error("handler failed");
    LzhCompressBlob(in, out);
  };
  TMemoryStream s(SavedStream());
  EXPECT_THROW(t.LoadFromStream(s), std::runtime_error);
  // Every other value that stayed was compressed, those of its group
  // included, and every record up to it stayed.
  std::vector<bool> seen(kRecords, false);
  for (int id = 0; id < t.Store().RecordListCount(); ++id) {
    t.ServeRecord(t.Store().RecordAt(id));
    int n = t.FieldByName("N")->AsInteger();
    seen[static_cast<size_t>(n)] = true;
    if (n == 500) {
      EXPECT_TRUE(t.FieldByName("A")->IsNull());
    } else {
      EXPECT_EQ(t.FieldByName("A")->AsString(), MemoText(n)) << n;
    }
    EXPECT_EQ(t.FieldByName("B")->AsString(), n % 5 == 0 ? "" : MemoText(n + 1) + "b") << n;
    t.ServeRecord(nullptr);
  }
  for (int n = 0; n <= 500; ++n) EXPECT_TRUE(seen[static_cast<size_t>(n)]) << n;
}

}  // namespace
