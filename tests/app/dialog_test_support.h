// What the dialog tests share: a data module over a private program folder
// with a few prayer categories.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app_test_support.h"
#include "controls/HelpViewer.h"
#include "dbf/DbfTable.h"
#include "support/qt_app.h"

namespace orisonary::apptest {

// Installs a log of the help topics asked for while it lives.
class TRecordingHelp : public THelpTopicLog {
 public:
  TRecordingHelp() { SetHelpViewer(this); }
  ~TRecordingHelp() override { SetHelpViewer(nullptr); }
  std::vector<int> Topics() const {
    std::vector<int> topics;
    for (const TRequest& r : Requests) topics.push_back(r.Topic);
    return topics;
  }
};

// A program folder whose prayer category table holds categories 1 to 3
// ("Tres 1", "Kj 1", ...), and a created data module on it whose journal
// shows the items of user "ann".
class DialogTest : public ProgramFolderTest {
 protected:
  DialogTest() {
    qttest::EnsureQtApplication();
    MakeDataFolder();
    WriteCategories();
    module_.DataModule1Create();
    module_.CurrentUser = "ann";
    module_.TablePrayers.SetFiltered(true);
  }

  TDataModule1& Module() { return module_; }
  TvyrMemTable& Prayers() { return module_.TablePrayers; }

 private:
  void WriteCategories() {
    TDbfTable t;
    t.SetFilePath(Data());
    t.SetTableName("Prayer Categories.DBF");
    t.OpenMode = omAutoCreate;
    const std::pair<const char*, int> fields[] = {{"LORD_TRES", 70}, {"LORD_KJ", 70}, {"LORD_NLT", 70},
                                                  {"LORD_NIV", 70},  {"PRAY_CAT", 35}};
    for (const auto& [name, size] : fields) t.FieldDefs().Add(name, ftString, size, false);
    t.FieldDefs().Add("MY_ORDER", ftSmallint, 0, false);
    t.Open();
    for (int i = 1; i <= 3; ++i) {
      t.Append();
      t.FieldByName("LORD_TRES")->SetAsString("Tres " + std::to_string(i));
      t.FieldByName("LORD_KJ")->SetAsString("Kj " + std::to_string(i));
      t.FieldByName("MY_ORDER")->SetAsInteger(i);
      t.Post();
    }
    t.Close();
  }

  TDataModule1 module_;
};

}  // namespace orisonary::apptest
