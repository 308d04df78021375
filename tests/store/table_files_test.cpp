// Table files: saves that replace a file only when they succeed, files whose
// load failed and are therefore never saved over, damaged journal files, and
// persistent tables.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <typeinfo>

#include "platform/Fields.h"
#include "platform/SafeFile.h"
#include "table_stream_test.h"

using namespace orisonary;
using namespace orisonary::test;
namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder from SetUp, and file_ is journal.bin inside it; TearDown
// deletes the folder with everything in it.
class TableFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/orisonary_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_ = dir_ + "/journal.bin";
  }
  void TearDown() override {
    // Write permission comes back before removal because AReadOnlyFolderLeavesTheOldFile leaves
    // the folder at 0500, and remove_all could not delete its entries otherwise.
    chmod(dir_.c_str(), 0700);
    fs::remove_all(dir_);
  }
  // Gives a table an integer field N and a memo field M, then creates and opens it; Add and the
  // tests rely on these two names.
  void Define(TvyrCustomMemTable& t) {
    t.FieldDefs().Add("N", ftInteger);
    t.FieldDefs().Add("M", ftMemo);
    t.CreateTable();
    t.Open();
  }
  void Add(TvyrCustomMemTable& t, int n, const std::string& memo = "memo") {
    t.Append();
    t.FieldByName("N")->SetAsInteger(n);
    t.FieldByName("M")->SetAsString(memo);
    t.Post();
  }
  // A journal of Rows records saved to file_ in the "@LHC" container.
  void WriteJournal(int rows) {
    TvyrMemTable t;
    // f_ is the fixture's shared format, so any flag a test set on it beforehand, such as
    // CompressAlongside, applies to this save too.
    UseJournalCompression(t, f_);
    Define(t);
    for (int i = 0; i < rows; ++i) Add(t, i, "{\\rtf1 request " + std::to_string(i) + "}");
    t.SaveToFileWithFormat(file_, &f_);
  }
  // Counts the entries in dir_, so a test can show that a save, even a failed one, left no extra
  // file behind.
  int FilesInDir() {
    int n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_)) ++n;
    return n;
  }

  std::string dir_, file_;
  TvyrBinaryStreamFormat f_;
};

TEST_F(TableFilesTest, SaveReplacesAndAppendFollows) {
  TvyrMemTable t;
  Define(t);
  Add(t, 1);
  // The target first holds 10000 bytes, more than the table's save, so a save that only overwrote
  // the start would leave a tail and fail the comparison below.
  SafeWriteFile(file_, std::string(10000, 'z'));
  t.SaveToFileWithFormat(file_, &f_);
  std::string once = ReadFile(file_);
  EXPECT_EQ(once, SaveBytes(t, f_));
  // With sfSaveAppend the same save adds to the end of the file, so the file becomes two copies of
  // the first save.
  f_.sfAppend = sfSaveAppend;
  t.SaveToFileWithFormat(file_, &f_);
  EXPECT_EQ(ReadFile(file_), once + once);
  EXPECT_EQ(FilesInDir(), 1);
}

TEST_F(TableFilesTest, FileRoundTripAndDefaultFormat) {
  TvyrMemTable t;
  Define(t);
  Add(t, 7, std::string(5000, 'q'));
  // No format is given, so the default format writes the file and the default is also what
  // LoadFromFile reads back.
  t.SaveToFile(file_);
  TvyrMemTable u;
  u.LoadFromFile(file_);
  ASSERT_TRUE(u.Active());
  EXPECT_EQ(u.FieldByName("N")->AsInteger(), 7);
  EXPECT_EQ(u.FieldByName("M")->AsString(), std::string(5000, 'q'));
}

TEST_F(TableFilesTest, NoFormatCreatesNothingAndAMissingFileRaises) {
  TvyrMemTable t;
  Define(t);
  // A null format must raise before the file is created, which the next check confirms.
  EXPECT_THROW(t.SaveToFileWithFormat(file_, nullptr), EMemTableError);
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_THROW(t.LoadFromFileWithFormat(file_, &f_), EFOpenError);
}

// A write that fails half-way (the file size limit) leaves the old file,
// whether the container is compressed after the table stream is written or
// alongside (the error then comes from the compressing thread).
TEST_F(TableFilesTest, AFailingWriteLeavesTheOldFileByteIdentical) {
  for (bool alongside : {false, true}) {
    // The flag stays on f_, so WriteJournal below also writes the old file the same way.
    f_.CompressAlongside = alongside;
    WriteJournal(3);
    std::string before = ReadFile(file_);
    TvyrMemTable t;
    Define(t);
    // About 2 MB of text that differs per record, far above the 4096-byte size limit set below.
    for (int i = 0; i < 2000; ++i) Add(t, i, std::string(1000, static_cast<char>('a' + i % 26)) + std::to_string(i * 7919));
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // Exceeding RLIMIT_FSIZE would otherwise kill the process with SIGXFSZ; ignored, the write
    // fails with an error that the save must turn into EWriteError.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered; the hard limit is unchanged, so the old limit can be
    // restored below.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool raised = false;
    try {
      t.SaveToFileWithFormat(file_, &f_);
    } catch (const EWriteError&) {
      raised = true;
    }
    // The limit is restored before the checks so later writes in the test run are not capped.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_TRUE(raised) << alongside;
    EXPECT_EQ(ReadFile(file_), before) << alongside;
    EXPECT_EQ(FilesInDir(), 1) << alongside;
  }
}

TEST_F(TableFilesTest, AFailingCompressionLeavesTheOldFileByteIdentical) {
  for (bool alongside : {false, true}) {
    WriteJournal(3);
    std::string before = ReadFile(file_);
    TvyrMemTable t;
    Define(t);
    for (int i = 0; i < 3000; ++i) Add(t, i);
    TvyrBinaryStreamFormat f;
    f.CompressAlongside = alongside;
    // The handler reads part of the input, writes partial output, then throws, as a compressor
    // failing midway would.
    f.OnCompress = [](TvyrCustomMemTable&, TStream& in, TStream& out) {
      char some[100];
      in.Read(some, sizeof some);
      out.WriteString("half");
      throw Exception("compression failed");
    };
    EXPECT_THROW(t.SaveToFileWithFormat(file_, &f), Exception) << alongside;
    EXPECT_EQ(ReadFile(file_), before) << alongside;
    EXPECT_EQ(FilesInDir(), 1) << alongside;
    // A failed save leaves the table open.
    EXPECT_TRUE(t.Active()) << alongside;
  }
}

// Compressed alongside the save or after it, a journal's file holds the
// same bytes, and reads back.
TEST_F(TableFilesTest, AJournalCompressedAsItIsWrittenHasTheSameBytes) {
  // Indexed by the bool: saved[0] comes from compressing after the write, saved[1] from
  // compressing alongside it.
  std::string saved[2];
  for (bool alongside : {false, true}) {
    f_.CompressAlongside = alongside;
    WriteJournal(3000);
    saved[alongside] = ReadFile(file_);
  }
  EXPECT_EQ(saved[1], saved[0]);
  TvyrMemTable t;
  UseJournalCompression(t, f_);
  Define(t);
  t.LoadFromFileWithFormat(file_, &f_);
  EXPECT_EQ(t.RecordCount(), 3000);
}

TEST_F(TableFilesTest, AReadOnlyFolderLeavesTheOldFile) {
  // Root ignores folder permissions, so a read-only folder would not stop the save.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  WriteJournal(2);
  std::string before = ReadFile(file_);
  // 0500 lets the folder be read and entered, but no entry can be created or replaced in it.
  chmod(dir_.c_str(), 0500);
  TvyrMemTable t;
  Define(t);
  EXPECT_THROW(t.SaveToFileWithFormat(file_, &f_), EStreamError);
  EXPECT_EQ(ReadFile(file_), before);
}

// Damaged journal files: a flipped CRC, a cut container, a damaged code, a
// container around a cut table stream. Each load raises; the table, once
// closed, is never saved over the file (as the data module does at
// shutdown). A load that reads the table stream as it is expanded raises
// exactly what one that expands it first raises, though it may have read
// garbage before the expansion failed.
TEST_F(TableFilesTest, DamagedJournalsRaiseAndAreNeverSavedOver) {
  // Two thousand records give a container large enough to cut in half or damage in its middle.
  WriteJournal(2000);
  const std::string good = ReadFile(file_);
  // The good file is expanded, its table stream cut in half and compressed again, giving a valid
  // container around a truncated stream.
  TMemoryStream in(good), plain;
  LzhDecompressWithHeader(in, plain);
  TMemoryStream cutInner(plain.Bytes().substr(0, plain.Bytes().size() / 2)), rewrapped;
  LzhCompressWithHeader(cutInner, rewrapped);
  std::string badCrc = good;
  badCrc[9] ^= 0x40;
  std::string badCode = good;
  badCode[good.size() / 3] ^= 0x10;
  struct Case { std::string name, bytes, message; };
  // An empty message means only that some exception is raised; the two modes must still agree, as
  // checked below.
  for (const Case& c : {Case{"crc", badCrc, "CRC Decompression Error !"},
                        Case{"cut container", good.substr(0, good.size() / 2), ""},
                        Case{"damaged code", badCode, ""},
                        Case{"cut stream", rewrapped.Bytes(), "Stream read error"},
                        Case{"not a container", plain.Bytes(), "Not LZH Compressed !"}}) {
    SafeWriteFile(file_, c.bytes);
    std::string raised[2];
    for (bool alongside : {false, true}) {
      TvyrMemTable t;
      UseJournalCompression(t, f_);
      f_.DeCompressAlongside = alongside;
      Define(t);
      try {
        t.LoadFromFileWithFormat(file_, &f_);
        ADD_FAILURE() << c.name << ": no error";
      } catch (const Exception& e) {
        // The exception's dynamic type name together with its message, so the comparison between
        // modes covers both.
        raised[alongside] = typeid(e).name() + std::string(": ") + e.Message();
        if (!c.message.empty()) {
          EXPECT_EQ(e.Message(), c.message) << c.name;
        }
      }
      t.Close();
      // Persistent is cleared so that this Close and Open only reopen the table empty; even then,
      // saving over the file whose load failed must raise EMemTableError.
      t.Persistent = false;
      t.Open();
      EXPECT_THROW(t.SaveToFileWithFormat(file_, &f_), EMemTableError) << c.name;
      t.Close();
      // Both the failed load and the refused save leave the damaged bytes untouched.
      EXPECT_EQ(ReadFile(file_), c.bytes) << c.name;
    }
    EXPECT_EQ(raised[1], raised[0]) << c.name;
  }
}

// Expanded alongside the load or first, a journal loads the same records.
TEST_F(TableFilesTest, AJournalReadAsItIsExpandedLoadsTheSameRecords) {
  WriteJournal(3000);
  std::string saved[2];
  for (bool alongside : {false, true}) {
    TvyrMemTable t;
    UseJournalCompression(t, f_);
    f_.DeCompressAlongside = alongside;
    Define(t);
    t.LoadFromFileWithFormat(file_, &f_);
    ASSERT_EQ(t.RecordCount(), 3000);
    t.Last();
    // The last record's memo shows that the final part of the stream was decoded intact.
    EXPECT_EQ(t.FieldByName("M")->AsString(), "{\\rtf1 request 2999}");
    TMemoryStream out;
    // The records are saved again to memory so the two loads can be compared byte for byte.
    t.SaveToStream(out);
    saved[alongside] = out.Bytes();
  }
  EXPECT_EQ(saved[1], saved[0]);
}

TEST_F(TableFilesTest, ASuccessfulLoadAllowsSavingAgain) {
  SafeWriteFile(file_, "TPF0 broken");
  TvyrMemTable t;
  Define(t);
  EXPECT_THROW(t.LoadFromFileWithFormat(file_, &f_), EReadError);
  // The path with "/./" names the same file and is still refused, so the refusal goes by the file
  // itself rather than by the spelling of its path.
  EXPECT_THROW(t.SaveToFileWithFormat(dir_ + "/./journal.bin", &f_), EMemTableError);
  t.SaveToFileWithFormat(dir_ + "/other.bin", &f_);  // another file is fine
  // WriteJournal replaces file_ with a valid journal, and loading it successfully lifts the
  // refusal to save over it.
  WriteJournal(1);
  t.LoadFromFileWithFormat(file_, &f_);
  EXPECT_NO_THROW(t.SaveToFileWithFormat(file_, &f_));
}

// ---- persistent tables ----

TEST_F(TableFilesTest, PersistentTableLoadsOnOpenAndSavesOnClose) {
  std::string path = dir_ + "/todo.bin";
  {
    TvyrMemTable t;
    // The file and format are set before Persistent and before Define opens the table, so Open
    // already knows where to load from.
    t.PersistentFile = path;
    t.PersistentFormat = &f_;
    t.Persistent = true;
    Define(t);  // no file yet: opens empty
    EXPECT_EQ(t.RecordCount(), 0);
    Add(t, 1);
    Add(t, 2);
    // Closing saves the two records to path.
    t.Close();
  }
  ASSERT_TRUE(fs::exists(path));
  TvyrMemTable u;
  u.PersistentFile = path;
  u.PersistentFormat = &f_;
  u.Persistent = true;
  Define(u);
  EXPECT_EQ(u.RecordCount(), 2);
  EXPECT_TRUE(u.Persistent);
  EXPECT_EQ(u.FieldByName("N")->AsInteger(), 1);
  EXPECT_EQ(FilesInDir(), 1);
}

TEST_F(TableFilesTest, APersistentTableWithAFilterOpensOnAVisibleRecord) {
  std::string path = dir_ + "/todo.bin";
  {
    TvyrMemTable t;
    t.PersistentFile = path;
    t.PersistentFormat = &f_;
    t.Persistent = true;
    Define(t);
    Add(t, 1);
    Add(t, 2);
    t.Close();
  }
  TvyrMemTable u;
  u.PersistentFile = path;
  u.PersistentFormat = &f_;
  u.Persistent = true;
  // The filter is set before Open, so the table opens on record 2, the only visible one; RecNo
  // still counts its place in the whole table.
  u.SetFilterText("N = 2");
  u.SetFiltered(true);
  Define(u);
  EXPECT_EQ(u.RecordCount(), 1);
  EXPECT_EQ(u.FieldByName("N")->AsInteger(), 2);
  EXPECT_EQ(u.RecNo(), 2);
}

TEST_F(TableFilesTest, PersistentBackupHoldsTheStateBeforeTheLastClose) {
  std::string path = dir_ + "/todo.bin";
  TvyrMemTable t;
  t.PersistentFile = path;
  t.PersistentFormat = &f_;
  t.Persistent = true;
  t.PersistentBackup = true;
  t.PersistentBackupExt = ".bak";
  Define(t);
  Add(t, 1);
  t.Close();
  std::string first = ReadFile(path);
  t.Open();
  Add(t, 2);
  t.Close();
  // The backup takes the ".bak" extension in place of ".bin" and holds the file as the first Close
  // wrote it.
  EXPECT_EQ(ReadFile(dir_ + "/todo.bak"), first);
  TvyrMemTable u;
  u.LoadFromFileWithFormat(path, &f_);
  EXPECT_EQ(u.RecordCount(), 2);
}

TEST_F(TableFilesTest, PersistentTablesWithoutFileOrFormatSaveNothing) {
  TvyrMemTable t;
  // t has a format but no file, and u below has a file but no format; neither may write anything,
  // so the folder stays empty.
  t.Persistent = true;
  t.PersistentFormat = &f_;
  Define(t);
  Add(t, 1);
  t.Close();
  TvyrMemTable u;
  u.Persistent = true;
  u.PersistentFile = dir_ + "/x.bin";
  Define(u);
  u.Close();
  EXPECT_EQ(FilesInDir(), 0);
}

TEST_F(TableFilesTest, APersistentFileThatFailedToLoadIsNotSavedOver) {
  std::string path = dir_ + "/todo.bin";
  SafeWriteFile(path, "TPF0\x03");
  {
    TvyrMemTable t;
    t.PersistentFile = path;
    t.PersistentFormat = &f_;
    t.Persistent = true;
    t.FieldDefs().Add("N", ftInteger);
    t.CreateTable();
    // The failed load may or may not leave the table open, hence the conditional Open that
    // follows.
    EXPECT_THROW(t.Open(), EReadError);
    if (!t.Active()) t.Open();
    // Close refuses to save over the file whose load failed and raises, leaving the table open.
    EXPECT_THROW(t.Close(), EMemTableError);
    EXPECT_TRUE(t.Active());
  }  // the destructor closes without saving
  EXPECT_EQ(ReadFile(path), "TPF0\x03");
  EXPECT_EQ(FilesInDir(), 1);
}

}  // namespace
