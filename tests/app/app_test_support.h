// A private program folder for one test (ORISONARY_HOME points at a fresh
// temporary folder and is put back afterwards), file helpers, and the
// prayer items the tests put into the journal.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/data/DataModule.h"
#include "controls/TunePlayer.h"
#include "support/test_files.h"

namespace orisonary::apptest {

using testsupport::ReadFileBytes;
using testsupport::ScopedEnv;
using testsupport::WriteFileBytes;

inline std::string MakeTempFolder() { return testsupport::MakeTempFolder("orisonary-app"); }

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// ORISONARY_HOME = a fresh folder; Data() is its data/ folder. The per-user
// configuration (XDG_CONFIG_HOME: the user list, the spelling lists) is a
// fresh folder of its own too, so no test reads or writes the real one.
class ProgramFolderTest : public ::testing::Test {
 protected:
  ProgramFolderTest()
      : root_(MakeTempFolder()),
        home_(root_ + "/"),
        env_("ORISONARY_HOME", home_),
        config_root_(MakeTempFolder()),
        config_env_("XDG_CONFIG_HOME", config_root_) {}
  ~ProgramFolderTest() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    std::filesystem::remove_all(config_root_, ec);
  }

  std::string Home() const { return home_; }
  std::string Data() const { return home_ + "data/"; }
  std::string Journal() const { return Data() + "journal.bin"; }
  std::string Verses() const { return Data() + "BibleVerses.bin"; }
  std::string VerseCats() const { return Data() + "CatForVerses.bin"; }
  std::string Categories() const { return Data() + "Prayer Categories.DBF"; }
  void MakeDataFolder() const { std::filesystem::create_directories(Data()); }

 private:
  std::string root_;
  std::string home_;
  ScopedEnv env_;
  std::string config_root_;
  ScopedEnv config_env_;
};

// A tune player that plays without sound: the window's tune handling runs
// in tests whatever the machine has. It opens any file that exists.
class TSilentTunePlayer : public TTunePlayer {
 public:
  bool Available() override { return true; }
  void Close() override { playing_ = open_ = false; }
  void Open() override {
    Close();
    if (!std::filesystem::is_regular_file(FileName)) throw ETuneError("Cannot open the MIDI file " + FileName);
    open_ = true;
  }
  void Play() override {
    if (!open_) throw ETuneError("No tune is open to play");
    playing_ = true;
  }
  void Stop() override { playing_ = false; }
  void Rewind() override {}
  bool Playing() const override { return playing_; }

 private:
  bool open_ = false, playing_ = false;
};

// One prayer item as the tests write it; Id goes into REQUST_TXT.
struct TItem {
  const char* Id;
  const char* User;
  bool Archive;
  int Category;
  bool Due;
  bool Print;
};

inline void AppendItem(TvyrMemTable& table, const TItem& item) {
  table.Append();
  table.FieldByName("REQUST_TXT")->SetAsString(item.Id);
  table.FieldByName("USER_NAME")->SetAsString(item.User);
  table.FieldByName("ARCHIVE")->SetAsBoolean(item.Archive);
  table.FieldByName("LORDS_ORD")->SetAsInteger(item.Category);
  // Due or not by its date too, as the due filter works it out: a daily
  // item never prayed is due, one prayed today is not.
  table.FieldByName("FREQUENCY")->SetAsString("Daily");
  if (!item.Due) table.FieldByName("DATE_LAST")->SetAsDateTime(Date());
  table.FieldByName("DUETOPRAY")->SetAsBoolean(item.Due);
  table.FieldByName("PRINT")->SetAsBoolean(item.Print);
  table.Post();
}

// The values of Field over the records the table shows, in order.
inline std::vector<std::string> Column(TDataSet& table, const std::string& field) {
  std::vector<std::string> values;
  table.First();
  while (!table.Eof()) {
    values.push_back(table.FieldByName(field)->AsString());
    table.Next();
  }
  return values;
}

}  // namespace orisonary::apptest
