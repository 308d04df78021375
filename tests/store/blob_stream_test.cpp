// The blob stream: null and empty values, write streams committed unwritten,
// values held compressed, empty values kept apart from null ones, read streams that never write back, and values
// that survive a failing compression handler.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/Fields.h"
#include "store/vyrBlobStream.h"
#include "table_stream_test.h"

using namespace orisonary;
using namespace orisonary::test;

namespace {

// Each test gets a fresh table of one integer and one memo field, created and opened.
class BlobStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.FieldDefs().Add("N", ftInteger);
    t_.FieldDefs().Add("M", ftMemo);
    t_.CreateTable();
    t_.Open();
  }
  TField* M() { return t_.FieldByName("M"); }
  void AddMemo(const std::string& text) {
    t_.Append();
    M()->SetAsString(text);
    t_.Post();
  }
  // The bytes the record store holds for the current record's memo.
  std::string Stored() {
    // Reads record 0 of the store; a slot with no block gives the marker text instead of bytes.
    TvyrRecord* r = t_.Store().RecordAt(0);
    uint8_t* slot = t_.Store().FieldSlot(r, M());
    TvyrValueBlock* block = TvyrCommon::SlotBlock(slot);
    if (!block) return "<none>";
    return std::string(reinterpret_cast<const char*>(ValueBlockData(block)), ValueBlockSize(block));
  }
  // The slot's first byte is its flag: 0 for a null value, 2 for an empty value held as a block
  // under compression, as the tests below show.
  uint8_t StoredFlag() { return t_.Store().FieldSlot(t_.Store().RecordAt(0), M())[0]; }

  TvyrMemTable t_;
};

TEST_F(BlobStreamTest, NullMemoReadsEmpty) {
  // With no compression handler an empty string is stored as null, not as an empty block.
  AddMemo("");
  t_.First();
  TvyrBlobStream s(M(), bmRead);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_TRUE(M()->IsNull());
  EXPECT_EQ(StoredFlag(), 0);
}

TEST_F(BlobStreamTest, AWriteStreamCommittedUnwrittenMakesTheValueNull) {
  AddMemo("text");
  t_.Edit();
  TvyrBlobStream s(M(), bmWrite);
  // Committing a write stream that was never written clears the value, so its slot has no block.
  s.Commit();
  t_.Post();
  EXPECT_TRUE(M()->IsNull());
  EXPECT_EQ(Stored(), "<none>");
}

TEST_F(BlobStreamTest, AStreamDroppedWithoutCommitChangesNothing) {
  AddMemo("keep");
  t_.Edit();
  {
    // The stream is destroyed without Commit, so what it wrote is dropped.
    TvyrBlobStream s(M(), bmWrite);
    s.WriteString("lost");
  }
  t_.Post();
  EXPECT_EQ(M()->AsString(), "keep");
}

TEST_F(BlobStreamTest, WritingNeedsEditModeAndAWritableField) {
  AddMemo("x");
  // A write stream needs the dataset in edit mode; a read stream does not.
  EXPECT_THROW(TvyrBlobStream(M(), bmWrite), EDatabaseError);
  EXPECT_NO_THROW(TvyrBlobStream(M(), bmRead));
  M()->ReadOnly = true;
  t_.Edit();
  try {
    // bmReadWrite counts as writing and is refused on a read-only field.
    TvyrBlobStream s(M(), bmReadWrite);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field M is read only");
  }
  t_.Cancel();
  M()->ReadOnly = false;
  try {
    TvyrBlobStream s(M(), bmWrite);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Dataset is not in edit mode.");
  }
}

TEST_F(BlobStreamTest, CompressedValuesAreHeldInBlobFraming) {
  UseBlobCompression(t_);
  std::string text = "{\\rtf1 Lord, teach us to pray. Lord, teach us to pray.}";
  AddMemo(text);
  std::string stored = Stored();
  ASSERT_GE(stored.size(), 4u);
  // The first stored byte equals the plain length, 49 for this text.
  EXPECT_EQ(static_cast<uint8_t>(stored[0]), text.size());
  TMemoryStream packed(stored), plain;
  LzhDecompressBlob(packed, plain);
  EXPECT_EQ(plain.Bytes(), text);
  EXPECT_EQ(M()->AsString(), text);
  // An empty value is a short block, not null, under the handler.
  t_.Edit();
  M()->SetAsString("");
  t_.Post();
  // An empty value under the handler has flag 2 and a block starting with four zero bytes.
  EXPECT_EQ(StoredFlag(), 2);
  EXPECT_EQ(Stored().substr(0, 4), std::string(4, '\0'));
  EXPECT_FALSE(M()->IsNull());
  EXPECT_EQ(M()->AsString(), "");
}

// A table that keeps empty values (KeepEmptyBlobs) and holds its values as
// they are tells null from empty as a table holding them compressed does,
// for every way a value is written; its stream bytes are the same.
TEST_F(BlobStreamTest, KeptEmptyValuesAreNullOrEmptyAsUnderCompression) {
  struct TWrite {
    const char* name;
    std::function<void(TField&)> write;
  };
  const TWrite writes[] = {
      {"text", [](TField& m) { m.SetAsString("{\\rtf1 Amen.}"); }},
      {"empty text", [](TField& m) { m.SetAsString(""); }},
      {"cleared", [](TField& m) { m.Clear(); }},
      {"stream committed unwritten",
       [](TField& m) {
         TvyrBlobStream s(&m, bmWrite);
         s.Commit();
       }},
      {"left as it was", [](TField&) {}},
  };
  TvyrMemTable compressed;
  UseBlobCompression(compressed);
  // Only t_ keeps empty values; the compressed table tells null from empty through its handlers.
  t_.KeepEmptyBlobs = true;
  for (TvyrMemTable* t : {&compressed, &t_}) {
    // t_ was defined in SetUp; the compressed table gets the same fields here.
    if (t != &t_) {
      t->FieldDefs().Add("N", ftInteger);
      t->FieldDefs().Add("M", ftMemo);
      t->CreateTable();
      t->Open();
    }
    // Each replaces a value written before.
    for (const TWrite& w : writes) {
      t->Append();
      t->FieldByName("M")->SetAsString("before");
      w.write(*t->FieldByName("M"));
      t->Post();
    }
  }
  compressed.First();
  t_.First();
  for (const TWrite& w : writes) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(M()->IsNull(), compressed.FieldByName("M")->IsNull());
    EXPECT_EQ(M()->AsString(), compressed.FieldByName("M")->AsString());
    compressed.Next();
    t_.Next();
  }
  TvyrBinaryStreamFormat f;
  // Both save the same bytes, so the saved form does not show which way values were held.
  EXPECT_EQ(SaveBytes(t_, f), SaveBytes(compressed, f));
  // Loaded back, each holds what it held.
  TvyrMemTable loaded;
  loaded.KeepEmptyBlobs = true;
  // Saving the loaded table gives the same bytes again, so null and empty values survive a load.
  LoadBytes(loaded, f, SaveBytes(compressed, f));
  EXPECT_EQ(SaveBytes(loaded, f), SaveBytes(compressed, f));
}

TEST_F(BlobStreamTest, AReadStreamNeverWritesBack) {
  UseBlobCompression(t_);
  AddMemo("value");
  std::string before = Stored();
  int compressions = 0;
  // The handler counts its calls, showing whether anything was recompressed.
  t_.OnCompressBlobStream = [&](TvyrCustomMemTable&, TStream& in, TStream& out) {
    ++compressions;
    LzhCompressBlob(in, out);
  };
  t_.Edit();
  {
    TvyrBlobStream s(M(), bmRead);
    // Writing to a bmRead stream and committing it must not reach the field.
    s.WriteString("scribble");
    s.Commit();
  }
  t_.Post();
  EXPECT_EQ(compressions, 0);
  EXPECT_EQ(Stored(), before);
}

TEST_F(BlobStreamTest, AFailingCompressionKeepsTheOldValue) {
  AddMemo("old value");
  // This handler raises on every compression, so the new value cannot be stored.
  t_.OnCompressBlobStream = [](TvyrCustomMemTable&, TStream&, TStream&) { throw Exception("disk of the mind full"); };
  t_.Edit();
  EXPECT_THROW(M()->SetAsString("new value"), Exception);
  // With the handler cleared Post can go ahead, keeping the old value.
  t_.OnCompressBlobStream = nullptr;
  t_.Post();
  EXPECT_EQ(M()->AsString(), "old value");
}

TEST_F(BlobStreamTest, ABufferShowsItsStoredRecordsValueUntilWritten) {
  AddMemo("first");
  AddMemo("second");
  t_.First();
  t_.Edit();
  EXPECT_EQ(M()->AsString(), "first");
  M()->SetAsString("changed");
  // The edit buffer shows its own value until Cancel brings back the stored one.
  EXPECT_EQ(M()->AsString(), "changed");
  t_.Cancel();
  EXPECT_EQ(M()->AsString(), "first");
  t_.Edit();
  M()->SetAsString("changed");
  t_.Post();
  t_.Next();
  // Moving away and back reads the record from the store again, showing Post kept the change.
  t_.Prior();
  EXPECT_EQ(M()->AsString(), "changed");
}

TEST_F(BlobStreamTest, ARecordBeingInsertedHasOnlyItsOwnValue) {
  AddMemo("stored");
  t_.Append();
  // A new record starts null and shows nothing of the record stored before it.
  EXPECT_TRUE(M()->IsNull());
  M()->SetAsString("fresh");
  EXPECT_EQ(M()->AsString(), "fresh");
  t_.Post();
  t_.First();
  EXPECT_EQ(M()->AsString(), "stored");
}

}  // namespace
