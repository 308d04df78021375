// A memory table behind the data-aware controls: people with a name, a done
// mark, a due date, a category number (looked up in a second table), an
// owner for the record filter, and a text long enough for a rich-text memo.
// Message boxes answer from a script.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

#include "controls/MessageBoxes.h"
#include "platform/DataSource.h"
#include "support/qt_app.h"
#include "support/scripted_boxes.h"
#include "store/vyrMemTable.h"

namespace orisonary::dbtest {

using testsupport::TScriptedBoxes;

struct TPerson {
  const char* Name;
  bool Done;
  int DueYear;  // 0: no date
  int Cat;
  const char* User;
};

inline const std::vector<TPerson>& People() {
  static const std::vector<TPerson> people = {
      {"Abel", false, 2024, 1, "ann"}, {"Bela", true, 0, 2, "bob"}, {"Cora", false, 2025, 3, "ann"},
      {"Dina", true, 2026, 2, "ann"},  {"Emil", false, 0, 1, "bob"},
  };
  return people;
}

class DbControlsTest : public ::testing::Test {
 protected:
  // Before the derived fixtures construct their widgets.
  DbControlsTest() { qttest::EnsureQtApplication(); }

  void SetUp() override {
    SetMessageBoxes(&boxes_);
    table_.FieldDefs().Add("NAME", ftString, 40);
    table_.FieldDefs().Add("DONE", ftBoolean);
    table_.FieldDefs().Add("DUE", ftDate);
    table_.FieldDefs().Add("CAT", ftSmallint);
    table_.FieldDefs().Add("USER", ftString, 20);
    table_.FieldDefs().Add("TEXT", ftMemo);
    table_.CreateTable();
    table_.Open();
    for (const TPerson& p : People()) {
      table_.Append();
      Field("NAME")->SetAsString(p.Name);
      Field("DONE")->SetAsBoolean(p.Done);
      if (p.DueYear) Field("DUE")->SetAsDateTime(EncodeDate(p.DueYear, 3, 1));
      Field("CAT")->SetAsInteger(p.Cat);
      Field("USER")->SetAsString(p.User);
      table_.Post();
    }
    table_.First();
    source_.SetDataSet(&table_);

    cats_.FieldDefs().Add("MY_ORDER", ftSmallint);
    cats_.FieldDefs().Add("CAT_TEXT", ftString, 20);
    cats_.CreateTable();
    cats_.Open();
    const char* texts[] = {"One", "Two", "Three"};
    for (int i = 0; i < 3; ++i) {
      cats_.Append();
      cats_.FieldByName("MY_ORDER")->SetAsInteger(i + 1);
      cats_.FieldByName("CAT_TEXT")->SetAsString(texts[i]);
      cats_.Post();
    }
    cats_.First();
    cat_source_.SetDataSet(&cats_);
  }

  void TearDown() override {
    SetMessageBoxes(nullptr);
    EXPECT_TRUE(boxes_.Answers.empty()) << "unused scripted answers";
  }

  TField* Field(const char* name) { return table_.FieldByName(name); }
  std::string Name() { return Field("NAME")->AsString(); }

  // NAME of every record, read through a second walk of the table.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    TBookmark here = table_.GetBookmark();
    for (table_.First(); !table_.Eof(); table_.Next()) names.push_back(Name());
    table_.GotoBookmark(here);
    return names;
  }

  TScriptedBoxes boxes_{TScriptedBoxes::TUnscripted::Fail};
  TvyrMemTable table_, cats_;
  TDataSource source_, cat_source_;
};

}  // namespace orisonary::dbtest
