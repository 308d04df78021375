// The data module's life: the files it creates, loads and saves in the
// program's folder, what it keeps safe when a file is damaged, the prayer
// category table read through independent dBase tools, and what it tells
// the main window when the journal moves.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/data/Application.h"
#include "app/data/DataModule.h"
#include "app_test_support.h"
#include "platform/Streams.h"
#include "store/vyrCompress.h"
#include "store/vyrMemBinaryStreamFormat.h"
#include "store/vyrTableSnapshot.h"

namespace orisonary {
namespace {

using apptest::Column;
using apptest::Exists;
using apptest::ReadFileBytes;
using apptest::WriteFileBytes;
using Texts = std::vector<std::string>;

class DataModuleTest : public apptest::ProgramFolderTest {
 protected:
  // Writes a journal with two items, a verse and a verse category, and
  // saves them by destroying the module.
  void WriteSession() {
    TDataModule1 module;
    module.DataModule1Create();
    TvyrMemTable& t = module.TablePrayers;
    t.Append();
    t.FieldByName("REQUST_TXT")->SetAsString("Healing for Mum");
    t.FieldByName("USER_NAME")->SetAsString("ann");
    t.FieldByName("FREQUENCY")->SetAsString("Weekly");
    t.FieldByName("LORDS_ORD")->SetAsInteger(4);
    t.FieldByName("DATE_LAST")->SetAsDateTime(EncodeDate(2024, 2, 29));
    t.FieldByName("DATE_ENTER")->SetAsDateTime(EncodeDate(2023, 12, 31));
    t.FieldByName("REQUEST")->SetAsString(kRequestRtf);
    t.FieldByName("THOUGHTS")->SetAsString(std::string(3000, 'x'));
    t.Post();
    t.Append();
    t.FieldByName("REQUST_TXT")->SetAsString("Caf\xE9 ministry");
    t.FieldByName("USER_NAME")->SetAsString("bob");
    t.FieldByName("DATE_LAST")->SetAsDateTime(0);
    t.FieldByName("ARCHIVE")->SetAsBoolean(true);
    t.Post();
    // An edit after posting is what gets saved.
    t.First();
    t.Edit();
    t.FieldByName("GODSHOWED")->SetAsString("{\\rtf1 He answered.}");
    t.Post();

    module.TableVerseCategory.Append();
    module.TableVerseCategory.FieldByName("REFERENCE")->SetAsString("Phil 4:6");
    module.TableVerseCategory.FieldByName("CATEGORY")->SetAsString("Peace");
    module.TableVerseCategory.FieldByName("KJV")->SetAsString("Be careful for nothing;");
    module.TableVerseCategory.Post();
    module.TableCategoriesForVerses.Append();
    module.TableCategoriesForVerses.FieldByName("VERSECAT")->SetAsString("Peace");
    module.TableCategoriesForVerses.Post();
    module.DataModuleDestroy();
  }

  static constexpr const char* kRequestRtf =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard\\f0\\fs20 Lord, heal \\b her\\b0 .\\par}";
};

const Texts kPrayerItemFields = {"PRINT",      "REQUST_TXT", "PRINT_CAT",  "GOD_SH_TXT", "ATTACHED_V", "MY_THO_TXT",
                                 "ARCHIVE",    "DATE_LAST",  "LORDS_ORD",  "FREQUENCY",  "RESTRICTED", "VERSE_REFE",
                                 "BIBLE_VERS", "MEMORY_LIS", "PRAISE_LIS", "USER_NAME",  "USER_PWORD", "DATE_ENTER",
                                 "DUETOPRAY",  "REQUEST",    "GODSHOWED",  "VERSES",     "THOUGHTS"};

const char* const kMemoFields[] = {"REQUEST", "GODSHOWED", "VERSES", "THOUGHTS"};

Texts FieldNames(TDataSet& table) {
  Texts names;
  for (int i = 0; i < table.FieldCount(); ++i) names.push_back(table.Fields()[i]->FieldName());
  return names;
}

// The files in data/, by name.
std::set<std::string> DataFiles(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST_F(DataModuleTest, FirstStartMakesTheDataFolderAndAnEmptyJournal) {
  TDataModule1 module;
  module.DataModule1Create();
  EXPECT_EQ(FieldNames(module.TablePrayers), kPrayerItemFields);
  EXPECT_TRUE(module.TablePrayers.Active());
  EXPECT_EQ(module.TablePrayers.RecordCount(), 0);
  // The sort commands' two indexes, and no other.
  EXPECT_EQ(module.TablePrayers.IndexDefs().Count(), 2);
  EXPECT_TRUE(module.TableVerseCategory.Active());
  EXPECT_TRUE(module.TableCategoriesForVerses.Active());
  EXPECT_TRUE(module.TablePrayerCategory.Active());
  EXPECT_EQ(Application().HelpFile, Home() + "Orisonary.Hlp");
  EXPECT_EQ(DataFiles(Data()), (std::set<std::string>{"Prayer Categories.DBF"}));

  module.DataModuleDestroy();
  EXPECT_FALSE(module.TablePrayers.Active());
  EXPECT_EQ(DataFiles(Data()), (std::set<std::string>{"BibleVerses.bin", "CatForVerses.bin", "journal.bin",
                                                      "Prayer Categories.DBF"}));
}

TEST_F(DataModuleTest, TheTablesComeBackAsTheyWereSaved) {
  WriteSession();
  TDataModule1 module;
  module.DataModule1Create();
  TvyrMemTable& t = module.TablePrayers;
  ASSERT_EQ(FieldNames(t), kPrayerItemFields);
  ASSERT_EQ(t.RecordCount(), 2);
  t.First();
  EXPECT_EQ(t.FieldByName("REQUST_TXT")->AsString(), "Healing for Mum");
  EXPECT_EQ(t.FieldByName("FREQUENCY")->AsString(), "Weekly");
  EXPECT_EQ(t.FieldByName("LORDS_ORD")->AsInteger(), 4);
  EXPECT_EQ(t.FieldByName("DATE_LAST")->AsDateTime(), EncodeDate(2024, 2, 29));
  EXPECT_EQ(t.FieldByName("DATE_ENTER")->AsDateTime(), EncodeDate(2023, 12, 31));
  EXPECT_EQ(t.FieldByName("REQUEST")->AsString(), kRequestRtf);
  EXPECT_EQ(t.FieldByName("GODSHOWED")->AsString(), "{\\rtf1 He answered.}");
  EXPECT_EQ(t.FieldByName("THOUGHTS")->AsString(), std::string(3000, 'x'));
  EXPECT_TRUE(t.FieldByName("VERSES")->IsNull());
  t.Next();
  EXPECT_EQ(t.FieldByName("REQUST_TXT")->AsString(), "Caf\xE9 ministry");
  EXPECT_TRUE(t.FieldByName("ARCHIVE")->AsBoolean());
  // A zero date comes back empty; both count as never prayed.
  EXPECT_TRUE(t.FieldByName("DATE_LAST")->IsNull());
  module.CalculateDaysSincePrayed();
  EXPECT_TRUE(t.FieldByName("DUETOPRAY")->AsBoolean());
  t.Cancel();

  EXPECT_EQ(Column(module.TableVerseCategory, "KJV"), Texts{"Be careful for nothing;"});
  EXPECT_EQ(Column(module.TableCategoriesForVerses, "VERSECAT"), Texts{"Peace"});
}

// The sort commands choose LORDS_ORD_INDEX and DATE_LAST_INDEX: a journal
// made here, or loaded without them, gets them, and the file keeps them and
// the order of the one current at the save.
TEST_F(DataModuleTest, SortIndexesAreDefinedWhenMissingAndSort) {
  const struct {
    const char* Id;
    int Category;
    int DaysAgo;  // -1: never prayed
  } items[] = {{"c4", 4, 1}, {"c1", 1, 10}, {"c11", 11, -1}, {"c2", 2, 3}};
  {
    TDataModule1 module;
    module.DataModule1Create();
    TvyrMemTable& t = module.TablePrayers;
    for (const auto& item : items) {
      t.Append();
      t.FieldByName("REQUST_TXT")->SetAsString(item.Id);
      t.FieldByName("LORDS_ORD")->SetAsInteger(item.Category);
      t.FieldByName("DATE_LAST")->SetAsDateTime(item.DaysAgo < 0 ? 0 : EncodeDate(2024, 5, 20) - item.DaysAgo);
      t.Post();
    }
    t.SetIndexName("LORDS_ORD_INDEX");
    EXPECT_EQ(Column(t, "REQUST_TXT"), (Texts{"c1", "c2", "c4", "c11"}));
    t.SetIndexName("DATE_LAST_INDEX");
    EXPECT_EQ(Column(t, "REQUST_TXT"), (Texts{"c11", "c1", "c2", "c4"}));
    // A journal saved without them (as one written before they were made).
    t.SetIndexName("");
    t.DeleteIndex("LORDS_ORD_INDEX");
    t.DeleteIndex("DATE_LAST_INDEX");
    ASSERT_EQ(t.IndexDefs().Count(), 0);
    module.DataModuleDestroy();
  }
  {
    TDataModule1 module;
    module.DataModule1Create();
    TvyrMemTable& t = module.TablePrayers;
    EXPECT_EQ(Column(t, "REQUST_TXT"), (Texts{"c4", "c1", "c11", "c2"}));
    t.SetIndexName("LORDS_ORD_INDEX");
    EXPECT_EQ(Column(t, "REQUST_TXT"), (Texts{"c1", "c2", "c4", "c11"}));
    module.DataModuleDestroy();
  }
  // The file now defines both; the next start loads them and the order of
  // the last save.
  TDataModule1 module;
  module.DataModule1Create();
  TvyrMemTable& t = module.TablePrayers;
  EXPECT_EQ(t.IndexDefs().Count(), 2);
  EXPECT_GE(t.IndexDefs().IndexOf("DATE_LAST_INDEX"), 0);
  EXPECT_EQ(Column(t, "REQUST_TXT"), (Texts{"c1", "c2", "c4", "c11"}));
  t.SetIndexName("DATE_LAST_INDEX");
  EXPECT_EQ(Column(t, "REQUST_TXT"), (Texts{"c11", "c1", "c2", "c4"}));
}

// journal.bin is a table stream inside the "@LHC" container: a reader that
// knows nothing of the data module takes it apart with the container
// routine and the default binary format. The verse files are plain streams.
TEST_F(DataModuleTest, JournalFileIsACompressedTableStream) {
  WriteSession();
  EXPECT_EQ(ReadFileBytes(Journal()).substr(0, 4), "@LHC");
  EXPECT_NE(ReadFileBytes(Verses()).substr(0, 4), "@LHC");

  TFileStream file(Journal(), fmOpenRead);
  TMemoryStream plain;
  LzhDecompressWithHeader(file, plain);
  plain.SetPosition(0);
  TvyrMemTable reader;
  reader.LoadFromStream(plain);
  ASSERT_TRUE(reader.Active());
  EXPECT_EQ(FieldNames(reader), kPrayerItemFields);
  EXPECT_EQ(Column(reader, "REQUST_TXT"), (Texts{"Healing for Mum", "Caf\xE9 ministry"}));
  reader.First();
  EXPECT_EQ(reader.FieldByName("REQUEST")->AsString(), kRequestRtf);

  TvyrMemTable verses;
  verses.LoadFromFile(Verses());
  EXPECT_EQ(Column(verses, "REFERENCE"), Texts{"Phil 4:6"});
}

// The journal's memos are held as the file holds them. A journal saved by a
// table that held them compressed in memory (as the program did before)
// loads, at once and on the worker, with every value and every null as
// saved, empty memos apart from null ones; saved again, by the format and
// by the snapshot the running program writes, it is the same file.
TEST_F(DataModuleTest, JournalMemosComeBackAsSavedAndSaveToTheSameBytes) {
  {
    TDataModule1 first;  // a first start: the empty journal with its indexes
    first.DataModule1Create();
  }
  TvyrMemTable held;
  held.OnCompressBlobStream = [](TvyrCustomMemTable&, TStream& in, TStream& out) { LzhCompressBlob(in, out); };
  held.OnDecompressBlobStream = [](TvyrCustomMemTable&, TStream& in, TStream& out) { LzhDecompressBlob(in, out); };
  TvyrBinaryStreamFormat format;
  format.OnCompress = [](TvyrCustomMemTable&, TStream& in, TStream& out) { LzhCompressWithHeader(in, out); };
  format.OnDeCompress = [](TvyrCustomMemTable&, TStream& in, TStream& out) { LzhDecompressWithHeader(in, out); };
  held.LoadFromFileWithFormat(Journal(), &format);
  std::string high;
  for (int c = 1; c < 256; ++c) high += static_cast<char>(c);
  std::string large;
  for (int i = 0; large.size() < 300000; ++i) large += "{\\par line " + std::to_string(i * 7919 % 10007) + "}";
  // REQUEST, GODSHOWED, VERSES, THOUGHTS per item; null: not written.
  const std::optional<std::string> items[][4] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, "", std::nullopt},
      {kRequestRtf, "", high, std::string(3000, 'x')},
      {large, "{\\rtf1 He answered.}", std::nullopt, ""},
  };
  int n = 0;
  for (const auto& memos : items) {
    held.Append();
    held.FieldByName("REQUST_TXT")->SetAsString("item " + std::to_string(++n));
    for (int k = 0; k < 4; ++k)
      if (memos[k]) held.FieldByName(kMemoFields[k])->SetAsString(*memos[k]);
    held.Post();
  }
  held.SaveToFileWithFormat(Journal(), &format);
  const std::string saved = ReadFileBytes(Journal());

  for (const bool onTheWorker : {false, true}) {
    SCOPED_TRACE(onTheWorker ? "on the worker" : "at once");
    TDataModule1 module;
    if (onTheWorker) {
      module.DataModule1Create([] {});
      module.FinishJournalLoad();
    } else {
      module.DataModule1Create();
    }
    TvyrMemTable& t = module.TablePrayers;
    ASSERT_EQ(t.RecordCount(), static_cast<int>(std::size(items)));
    held.First();
    t.First();
    for (const auto& memos : items) {
      SCOPED_TRACE(held.FieldByName("REQUST_TXT")->AsString());
      for (int k = 0; k < 4; ++k) {
        TField* f = t.FieldByName(kMemoFields[k]);
        EXPECT_EQ(f->IsNull(), !memos[k]) << kMemoFields[k];
        EXPECT_EQ(f->AsString(), memos[k].value_or("")) << kMemoFields[k];
      }
      held.Next();
      t.Next();
    }
    EXPECT_FALSE(module.HasUnsavedChanges());
    const std::string again = Home() + "again.bin";
    t.SaveToFileWithFormat(again, &module.vyrBinaryStreamFormat1);
    EXPECT_EQ(ReadFileBytes(again), saved);
    TTableSnapshot snapshot = TakeTableSnapshot(t, module.vyrBinaryStreamFormat1, again, true);
    WriteTableSnapshot(snapshot);
    EXPECT_EQ(ReadFileBytes(again), saved);
  }
}

// The verse library shows its verses by reference, also after a reload; the
// verse category index exists only when a loaded file defines it.
TEST_F(DataModuleTest, VerseLibraryIsInReferenceOrder) {
  for (int session = 0; session < 2; ++session) {
    TDataModule1 module;
    module.DataModule1Create();
    TvyrMemTable& v = module.TableVerseCategory;
    EXPECT_EQ(v.IndexName(), "IndexRef");
    EXPECT_EQ(module.TableCategoriesForVerses.IndexName(), "") << "no such index: the name is ignored";
    if (session == 0) {
      for (const char* ref : {"Rom 8:28", "Gen 1:1", "Ps 23:1"}) {
        v.Append();
        v.FieldByName("REFERENCE")->SetAsString(ref);
        v.Post();
      }
    }
    EXPECT_EQ(Column(v, "REFERENCE"), (Texts{"Gen 1:1", "Ps 23:1", "Rom 8:28"})) << "session " << session;
    module.DataModuleDestroy();
  }
}

// The destructor saves what the owner did not save itself.
TEST_F(DataModuleTest, DestructionWithoutTheExplicitCallStillSaves) {
  {
    TDataModule1 module;
    module.DataModule1Create();
    apptest::AppendItem(module.TablePrayers, {"kept", "ann", false, 1, false, false});
  }
  TDataModule1 module;
  module.DataModule1Create();
  EXPECT_EQ(Column(module.TablePrayers, "REQUST_TXT"), Texts{"kept"});
}

// An item still being edited or inserted when the program ends is saved.
TEST_F(DataModuleTest, PendingEditsAreSaved) {
  {
    TDataModule1 module;
    module.DataModule1Create();
    apptest::AppendItem(module.TablePrayers, {"first", "ann", false, 1, false, false});
    module.TablePrayers.Edit();
    module.TablePrayers.FieldByName("REQUST_TXT")->SetAsString("first, edited");
    module.TableCategoriesForVerses.Append();
    module.TableCategoriesForVerses.FieldByName("VERSECAT")->SetAsString("Joy");
    module.DataModuleDestroy();
  }
  TDataModule1 module;
  module.DataModule1Create();
  EXPECT_EQ(Column(module.TablePrayers, "REQUST_TXT"), Texts{"first, edited"});
  EXPECT_EQ(Column(module.TableCategoriesForVerses, "VERSECAT"), Texts{"Joy"});
}

// A filter switched on by the windows does not thin out the saved file.
TEST_F(DataModuleTest, SaveIgnoresTheRecordFilter) {
  {
    TDataModule1 module;
    module.DataModule1Create();
    apptest::AppendItem(module.TablePrayers, {"mine", "ann", false, 1, false, false});
    apptest::AppendItem(module.TablePrayers, {"theirs", "bob", false, 1, false, false});
    module.CurrentUser = "ann";
    module.TablePrayers.SetFiltered(true);
    module.TablePrayers.Refresh();
    ASSERT_EQ(module.TablePrayers.RecordCount(), 1);
    module.DataModuleDestroy();
  }
  TDataModule1 module;
  module.DataModule1Create();
  EXPECT_EQ(Column(module.TablePrayers, "REQUST_TXT"), (Texts{"mine", "theirs"}));
}

TEST_F(DataModuleTest, FilesAreFoundWithoutRegardToCase) {
  WriteSession();
  std::filesystem::rename(Journal(), Data() + "JOURNAL.BIN");
  std::filesystem::rename(Home() + "data", Home() + "Data");
  TDataModule1 module;
  module.DataModule1Create();
  EXPECT_EQ(module.TablePrayers.RecordCount(), 2);
  module.DataModuleDestroy();
  EXPECT_EQ(DataFiles(Home() + "Data"), (std::set<std::string>{"BibleVerses.bin", "CatForVerses.bin",
                                                               "JOURNAL.BIN", "Prayer Categories.DBF"}));
}

// ---- damaged files ----

struct TDamage {
  const char* Name;
  std::string (*Damage)(const std::string& good);
};

const TDamage kDamages[] = {
    {"NotAContainer", [](const std::string&) { return std::string("PK\x03\x04 not a journal at all"); }},
    {"Empty", [](const std::string&) { return std::string(); }},
    {"HeaderOnly", [](const std::string& g) { return g.substr(0, 6); }},
    {"Truncated", [](const std::string& g) { return g.substr(0, g.size() / 2); }},
    {"ChecksumWrong",
     [](const std::string& g) {
       std::string b = g;
       b[8] = static_cast<char>(b[8] ^ 0x5A);
       return b;
     }},
    {"CodeFlipped",
     [](const std::string& g) {
       std::string b = g;
       b[b.size() - 3] = static_cast<char>(b[b.size() - 3] ^ 0x21);
       return b;
     }},
    {"SizeTooLarge",
     [](const std::string& g) {
       std::string b = g;
       b[7] = '\x7F';
       return b;
     }},
    {"ContainerOfNoTable",
     [](const std::string&) {
       TMemoryStream junk, packed;
       const std::string text = "TPF0 this is no table stream";
       junk.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
       LzhCompressWithHeader(junk, packed);
       return std::string(reinterpret_cast<const char*>(packed.Memory()), static_cast<size_t>(packed.Size()));
     }},
};

class DamagedJournalTest : public DataModuleTest, public ::testing::WithParamInterface<TDamage> {};

// The load raises and creation stops there; the verse tables, loaded
// before, are saved as usual, and journal.bin is left exactly as it was.
TEST_P(DamagedJournalTest, IsNeverSavedOver) {
  WriteSession();
  const std::string damaged = GetParam().Damage(ReadFileBytes(Journal()));
  WriteFileBytes(Journal(), damaged);
  {
    TDataModule1 module;
    EXPECT_THROW(module.DataModule1Create(), Exception);
    EXPECT_FALSE(module.JournalLoaded());
    ASSERT_TRUE(module.VersesLoaded());
    EXPECT_FALSE(module.TablePrayers.Active()) << "nothing can be typed into a journal that would not be saved";
    module.TableVerseCategory.Append();
    module.TableVerseCategory.FieldByName("REFERENCE")->SetAsString("Ps 46:1");
    module.TableVerseCategory.Post();
    EXPECT_NO_THROW(module.DataModuleDestroy());
  }
  EXPECT_EQ(ReadFileBytes(Journal()), damaged);
  EXPECT_EQ(DataFiles(Data()), (std::set<std::string>{"BibleVerses.bin", "CatForVerses.bin", "journal.bin",
                                                      "Prayer Categories.DBF"}));
  TvyrMemTable verses;
  verses.LoadFromFile(Verses());
  EXPECT_EQ(verses.RecordCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedJournalTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<TDamage>& info) { return info.param.Name; });

// A large journal (its two sort indexes rebuilt side by side over what a
// load read) damaged in each way: the load raises the engine's error, at
// once and on the worker, the journal stays closed and its file as it was.
TEST_F(DataModuleTest, ADamagedLargeJournalIsReportedAndKept) {
  {
    TDataModule1 module;
    module.DataModule1Create();
    TvyrMemTable& t = module.TablePrayers;
    for (int i = 0; i < 3000; ++i) {
      t.Append();
      t.FieldByName("REQUST_TXT")->SetAsString("item " + std::to_string(i));
      t.FieldByName("LORDS_ORD")->SetAsInteger(1 + i % 11);
      t.FieldByName("DATE_LAST")->SetAsDateTime(45000 + i % 300);
      t.FieldByName("REQUEST")->SetAsString("{\\rtf1 request " + std::to_string(i) + "}");
      t.Post();
    }
    module.DataModuleDestroy();
  }
  const std::string whole = ReadFileBytes(Journal());
  for (const TDamage& damage : kDamages) {
    const std::string damaged = damage.Damage(whole);
    for (const bool onTheWorker : {false, true}) {
      SCOPED_TRACE(std::string(damage.Name) + (onTheWorker ? " on the worker" : " at once"));
      WriteFileBytes(Journal(), damaged);
      {
        TDataModule1 module;
        if (onTheWorker) {
          module.DataModule1Create([] {});
          EXPECT_THROW(module.FinishJournalLoad(), ETableLoadError);
        } else {
          EXPECT_THROW(module.DataModule1Create(), ETableLoadError);
        }
        EXPECT_FALSE(module.JournalLoaded());
        EXPECT_FALSE(module.TablePrayers.Active());
        EXPECT_NO_THROW(module.DataModuleDestroy());
      }
      EXPECT_EQ(ReadFileBytes(Journal()), damaged);
    }
  }
}

// A verse library that fails to load stops creation before the journal is
// read: at destruction none of the three files may be written.
TEST_F(DataModuleTest, DamagedVerseLibraryKeepsEveryFile) {
  WriteSession();
  const std::string journal = ReadFileBytes(Journal());
  const std::string verses = ReadFileBytes(Verses()).substr(0, 40);
  const std::string verseCats = ReadFileBytes(VerseCats());
  WriteFileBytes(Verses(), verses);
  {
    TDataModule1 module;
    EXPECT_THROW(module.DataModule1Create(), Exception);
    EXPECT_FALSE(module.VersesLoaded());
    EXPECT_FALSE(module.JournalLoaded());
    EXPECT_NO_THROW(module.DataModuleDestroy());
  }
  EXPECT_EQ(ReadFileBytes(Journal()), journal);
  EXPECT_EQ(ReadFileBytes(Verses()), verses);
  EXPECT_EQ(ReadFileBytes(VerseCats()), verseCats);
}

// A category table that cannot be opened stops creation before the journal
// is read; the journal file stays as it was.
TEST_F(DataModuleTest, DamagedCategoryTableKeepsTheJournal) {
  WriteSession();
  const std::string journal = ReadFileBytes(Journal());
  WriteFileBytes(Categories(), std::string(40, '\xFF'));
  {
    TDataModule1 module;
    EXPECT_THROW(module.DataModule1Create(), Exception);
    EXPECT_FALSE(module.TablePrayers.Active());
    EXPECT_FALSE(module.JournalLoaded());
    EXPECT_NO_THROW(module.DataModuleDestroy());
  }
  EXPECT_EQ(ReadFileBytes(Journal()), journal);
  EXPECT_EQ(ReadFileBytes(Categories()), std::string(40, '\xFF'));
}

// A header that describes no table is refused by the engine without a word;
// the user must still learn which file is damaged and that it was kept.
TEST_F(DataModuleTest, CategoryTableThatDescribesNoTableIsNamed) {
  WriteSession();
  std::string header(32, '\0');
  header[0] = 0x03;
  header[4] = 1;  // one record, but neither a header nor a record size
  WriteFileBytes(Categories(), header);
  TDataModule1 module;
  try {
    module.DataModule1Create();
    ADD_FAILURE() << "the open went on";
  } catch (const ETableLoadError& e) {
    EXPECT_NE(std::string(e.what()).find("Prayer Categories.DBF"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("does not describe a dBase table"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(module.JournalLoaded());
  EXPECT_NO_THROW(module.DataModuleDestroy());
  EXPECT_EQ(ReadFileBytes(Categories()), header);
}

TEST_F(DataModuleTest, DamagedVerseCategoryListIsKept) {
  WriteSession();
  const std::string journal = ReadFileBytes(Journal());
  WriteFileBytes(VerseCats(), "garbage");
  {
    TDataModule1 module;
    EXPECT_THROW(module.DataModule1Create(), Exception);
    EXPECT_TRUE(module.VersesLoaded());
    EXPECT_FALSE(module.VerseCategoriesLoaded());
    EXPECT_NO_THROW(module.DataModuleDestroy());
  }
  EXPECT_EQ(ReadFileBytes(VerseCats()), "garbage");
  EXPECT_EQ(ReadFileBytes(Journal()), journal);
}

// One table that cannot be saved does not cost the others their changes;
// the failure is still raised.
TEST_F(DataModuleTest, FailedSaveOfTheJournalStillSavesTheVerses) {
  MakeDataFolder();
  // A non-empty folder where journal.bin belongs: the rename over it fails.
  std::filesystem::create_directories(Journal());
  WriteFileBytes(Journal() + "/keep", "x");
  {
    TDataModule1 module;
    module.DataModule1Create();
    apptest::AppendItem(module.TablePrayers, {"lost", "ann", false, 1, false, false});
    module.TableCategoriesForVerses.Append();
    module.TableCategoriesForVerses.FieldByName("VERSECAT")->SetAsString("Joy");
    module.TableCategoriesForVerses.Post();
    EXPECT_THROW(module.DataModuleDestroy(), Exception);
  }
  TvyrMemTable cats;
  cats.LoadFromFile(VerseCats());
  EXPECT_EQ(Column(cats, "VERSECAT"), Texts{"Joy"});
  EXPECT_EQ(ReadFileBytes(Journal() + "/keep"), "x");
}

// ---- the prayer category table ----

// Runs Debian's python3 and returns what the script prints.
std::string RunPython(const std::string& script) {
  const std::string command = "/usr/bin/python3 -c '" + script + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return "popen failed";
  std::string out;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
  return out;
}

bool HavePythonModule(const std::string& name) {
  return RunPython("import " + name + "; print(\"ok\")") == "ok\n";
}

// The eleven categories as python3-dbfread reads them back: the field
// layout, then per row MY_ORDER, LORD_KJ, LORD_TRES and the lengths of the
// two modern wordings and the reminder.
std::string ReadCategoriesWithDbfread(const std::string& file) {
  return RunPython(
      "import dbfread\n"
      "t = dbfread.DBF(\"" + file + "\")\n"
      "print(\";\".join(\"%s %s %d\" % (f.name, f.type, f.length) for f in t.fields if f.name != \"MY_ORDER\"))\n"
      "for r in t: print(\"%d|%s|%s|%d|%d|%d\" % (r[\"MY_ORDER\"], r[\"LORD_KJ\"], r[\"LORD_TRES\"], "
      "len(r[\"LORD_NIV\"]), len(r[\"LORD_NLT\"]), len(r[\"PRAY_CAT\"])))\n");
}

// Checks what ReadCategoriesWithDbfread printed: the Lord's Prayer in the
// King James and the prayer-book wordings, in order, every text present.
void ExpectShippedCategories(const std::string& out) {
  const std::vector<std::pair<std::string, std::string>> petitions = {
      {"Our Father which art in heaven", "Our Father, who art in heaven"},
      {"Hallowed be thy name", "Hallowed be thy name"},
      {"Thy kingdom come", "Thy kingdom come"},
      {"Thy will be done in earth, as it is in heaven", "Thy will be done on earth, as it is in heaven"},
      {"Give us this day our daily bread", "Give us this day our daily bread"},
      {"And forgive us our debts", "And forgive us our trespasses"},
      {"As we forgive our debtors", "As we forgive those who trespass against us"},
      {"And lead us not into temptation", "And lead us not into temptation"},
      {"But deliver us from evil", "But deliver us from evil"},
      {"For thine is the kingdom, and the power", "For thine is the kingdom, and the power"},
      {"And the glory, for ever. Amen.", "And the glory, for ever and ever. Amen."}};
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "LORD_TRES C 70;LORD_KJ C 70;LORD_NLT C 70;LORD_NIV C 70;PRAY_CAT C 35") << out;
  for (size_t i = 0; i < petitions.size(); ++i) {
    ASSERT_TRUE(std::getline(lines, line)) << out;
    const std::string head = std::to_string(i + 1) + "|" + petitions[i].first + "|" + petitions[i].second + "|";
    ASSERT_EQ(line.substr(0, head.size()), head) << out;
    int niv = 0, nlt = 0, cat = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + head.size(), "%d|%d|%d", &niv, &nlt, &cat), 3) << line;
    EXPECT_TRUE(niv > 0 && niv <= 70 && nlt > 0 && nlt <= 70 && cat > 0 && cat <= 35) << line;
  }
  EXPECT_FALSE(std::getline(lines, line)) << out;
}

// A first start writes the eleven categories; a table that exists but holds
// no record (an empty file, or a table with fields and no row) gets them
// too. No temporary file stays behind.
TEST_F(DataModuleTest, MissingOrEmptyCategoryTableGetsTheElevenCategories) {
  enum Start { kMissing, kEmptyFile, kEmptyTable };
  const bool oracle = HavePythonModule("dbfread");
  for (Start start : {kMissing, kEmptyFile, kEmptyTable}) {
    SCOPED_TRACE(start);
    std::filesystem::remove_all(Data());
    MakeDataFolder();
    if (start == kEmptyFile) WriteFileBytes(Categories(), "");
    if (start == kEmptyTable) {
      TDbfTable empty;
      empty.SetTableName(Categories());
      empty.FieldDefs().Add("PRAY_CAT", ftString, 35);
      empty.CreateTable();
    }
    {
      TDataModule1 module;
      module.DataModule1Create();
      TDbfTable& c = module.TablePrayerCategory;
      EXPECT_EQ(FieldNames(c), (Texts{"LORD_TRES", "LORD_KJ", "LORD_NLT", "LORD_NIV", "PRAY_CAT", "MY_ORDER"}));
      EXPECT_EQ(c.RecordCount(), 11);
      ASSERT_TRUE(c.Locate("MY_ORDER", Variant(5), 0));
      EXPECT_EQ(c.FieldByName("LORD_KJ")->AsString(), "Give us this day our daily bread");
      module.DataModuleDestroy();
    }
    EXPECT_EQ(DataFiles(Data()), (std::set<std::string>{"BibleVerses.bin", "CatForVerses.bin", "journal.bin",
                                                        "Prayer Categories.DBF"}));
    if (oracle) ExpectShippedCategories(ReadCategoriesWithDbfread(Categories()));
  }
  if (!oracle) GTEST_SKIP() << "python3-dbfread is not installed";
}

// Categories written by an independent dBase writer in the DOS code page 437
// are read as the program's ANSI text, and the file is opened read-only: the
// module never changes it.
TEST_F(DataModuleTest, CategoryTableWrittenElsewhereIsReadAndLeftAlone) {
  if (!HavePythonModule("dbf")) GTEST_SKIP() << "python3-dbf is not installed";
  MakeDataFolder();
  const std::string out = RunPython(
      "import dbf\n"
      "t = dbf.Table(\"" + Categories() + "\", \"LORD_TRES C(70); LORD_KJ C(70); LORD_NLT C(70); "
      "LORD_NIV C(70); PRAY_CAT C(35); MY_ORDER N(2,0)\", dbf_type=\"db3\", codepage=\"cp437\")\n"
      "t.open(dbf.READ_WRITE)\n"
      "for i in range(1, 12): t.append((\"Tres %d\" % i, \"Kj %d\" % i, \"Nlt %d\" % i, \"Niv %d\" % i, "
      "\"Cat\\u00e9gorie %d\" % i, i))\n"
      "t.close()\n"
      "print(\"ok\")\n");
  ASSERT_EQ(out, "ok\n");
  const std::string before = ReadFileBytes(Categories());
  {
    TDataModule1 module;
    module.DataModule1Create();
    TDbfTable& c = module.TablePrayerCategory;
    EXPECT_EQ(c.RecordCount(), 11);
    ASSERT_TRUE(c.Locate("MY_ORDER", Variant(7), loCaseInsensitive));
    EXPECT_EQ(c.FieldByName("LORD_KJ")->AsString(), "Kj 7");
    EXPECT_EQ(c.FieldByName("PRAY_CAT")->AsString(), "Cat\xE9gorie 7");
    EXPECT_THROW(c.Edit(), Exception);
    module.DataModuleDestroy();
  }
  EXPECT_EQ(ReadFileBytes(Categories()), before);
  EXPECT_EQ(DataFiles(Data()).count("Prayer Categories.DBF"), 1u);
}

// ---- moves of the journal ----

class TRecordingWindow : public TJournalWindow {
 public:
  void RepaintLastPrayedDate() override { Calls.push_back("repaint"); }
  void setverseBtns(int mode) override { Calls.push_back("verseBtns " + std::to_string(mode)); }
  void DBRichEditSelectionChange() override { Calls.push_back("selection"); }
  void richcontrolsrefresh() override { Calls.push_back("refresh"); }
  bool NavigatorEnabled() override { return Navigator; }
  void EnablePrayedNextButton() override { Calls.push_back("prayed next"); }
  bool Navigator = true;
  Texts Calls;
};

TEST_F(DataModuleTest, EveryMoveUpdatesTheMainWindow) {
  TDataModule1 module;
  module.DataModule1Create();
  apptest::AppendItem(module.TablePrayers, {"one", "ann", false, 1, false, false});
  apptest::AppendItem(module.TablePrayers, {"two", "ann", false, 1, false, false});
  TRecordingWindow window;
  module.JournalWindow = &window;

  module.TablePrayers.First();
  EXPECT_EQ(window.Calls, (Texts{"repaint", "verseBtns 2", "selection", "refresh", "prayed next"}));
  window.Calls.clear();
  window.Navigator = false;
  module.TablePrayers.Next();
  EXPECT_EQ(window.Calls, (Texts{"repaint", "verseBtns 2", "selection", "refresh"}));
  module.JournalWindow = nullptr;
}

TEST_F(DataModuleTest, MessagesAreProcessedAfterEachSave) {
  int processed = 0;
  Application().OnProcessMessages = [&] { ++processed; };
  {
    TDataModule1 module;
    module.DataModule1Create();
    module.DataModuleDestroy();
  }
  Application().OnProcessMessages = nullptr;
  EXPECT_EQ(processed, 3);
}

}  // namespace
}  // namespace orisonary
