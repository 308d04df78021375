// A journal of 10,000 items in the real program: the sign-in form works
// while it loads, and Start waits for the load; Find of a word only the
// last item holds (all prayers, filters off) shows that item with the word
// selected, a burst of typing lands in it, shows in the list at once and is
// stored; a temporary file a killed save left is gone after the start; the
// window comes back where it was closed.
#include <QJsonArray>

#include <filesystem>
#include <string>

#include "app/data/DataModule.h"
#include "journal_e2e_test.h"
#include "platform/DateTime.h"
#include "support/test_files.h"

namespace orisonary::e2e {
namespace {

constexpr int kItems = 10000;
constexpr const char* kLastWord = "Zephyrine";

class LargeJournalE2e : public JournalE2e {
 protected:
  // Items of Anna's in all eleven categories, every fifth archived, each
  // with a short rich-text request; only the last holds kLastWord.
  void WriteLargeJournal() {
    testsupport::ScopedEnv home("ORISONARY_HOME", S().Home());
    TDataModule1 module;
    module.DataModule1Create();
    TvyrMemTable& t = module.TablePrayers;
    t.DisableControls();
    const char* words[] = {"mercy", "grace", "family", "healing", "peace", "church", "work", "wisdom"};
    for (int i = 1; i <= kItems; ++i) {
      const std::string text = i == kItems ? std::string("Thanks for ") + kLastWord + " and her family"
                                           : std::string("Pray for ") + words[i % 8] + " number " + std::to_string(i);
      t.Append();
      t.FieldByName("USER_NAME")->SetAsString("Anna");
      t.FieldByName("ARCHIVE")->SetAsBoolean(i % 5 == 0 && i != kItems);
      t.FieldByName("LORDS_ORD")->SetAsInteger(1 + i % 11);
      t.FieldByName("FREQUENCY")->SetAsString("Weekly");
      t.FieldByName("DATE_LAST")->SetAsDateTime(Date() - i % 30);
      t.FieldByName("REQUST_TXT")->SetAsString(text);
      t.FieldByName("REQUEST")->SetAsString("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n"
                                            "\\pard\\f0\\fs20 " + text + "\\par\r\n}");
      t.Post();
    }
    t.EnableControls();
    module.DataModuleDestroy();
  }

  QJsonObject Request() { return S().Widget("DBRichPrayerItem", "FormMain"); }
  QString FocusName() { return S().Windows()["focus"].toObject()["name"].toString(); }
};

TEST_F(LargeJournalE2e, FindTheLastItemTypeIntoItAndComeBackToTheSamePlace) {
  WriteLargeJournal();
  const std::string stale = S().Data() + "journal.bin.$$$.Qx7Lm2";
  testsupport::WriteFileBytes(stale, "the first bytes of a save that was killed");

  // The sign-in form works while the journal loads (at this size the load
  // may end before the first look): a user is added; Start is never on
  // while the form says that the journal is loading, and works once it is
  // loaded. (Start is read before the note: a note still shown means the
  // load had not ended when Start was read.)
  S().StartProgram();
  ASSERT_TRUE(S().WaitForActive("Formlogin")) << "the sign-in form is not active";
  ASSERT_TRUE(S().Click("EditNewUser", "Formlogin"));
  S().Type("Anna");
  ASSERT_TRUE(S().Click("BitBtnAddUser", "Formlogin"));
  ASSERT_TRUE(S().WaitFor([&] {
    const bool start = S().Widget("BitBtnStart", "Formlogin")["enabled"].toBool();
    const bool loading = S().Widget("LabelLoading", "Formlogin")["visible"].toBool();
    EXPECT_FALSE(start && loading) << "Start works while the journal loads";
    return start && !loading;
  }, 120s)) << "Start never came on";
  ASSERT_TRUE(S().Click("BitBtnStart", "Formlogin"));
  ASSERT_TRUE(S().WaitFor([&] { return !S().Window("Formlogin") && S().ActiveWindow() == "FormMain"; }))
      << "the main window did not become active after sign-in";
  EXPECT_FALSE(std::filesystem::exists(stale)) << "the killed save's temporary file is still there";
  ASSERT_TRUE(S().WaitFor([&] { return !ListRows().isEmpty(); })) << "the list shows no item";

  // Find, from the start of the first item's request.
  ASSERT_TRUE(S().Click("DBRichPrayerItem", "FormMain"));
  ASSERT_TRUE(S().WaitFor([&] { return FocusName() == "DBRichPrayerItem"; })) << "the request editor took no focus";
  S().Key("ctrl+Home");
  S().Key("ctrl+f");
  ASSERT_TRUE(S().WaitForActive("FindDlg")) << "the search dialog did not open";
  ASSERT_TRUE(S().Click("RadioAllPrayersFiltersOff", "FindDlg"));
  ASSERT_TRUE(S().Click("Editfindtext", "FindDlg"));
  S().Type(kLastWord);
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("Editfindtext", "FindDlg")["text"].toString() == kLastWord; }));
  ASSERT_TRUE(S().WaitForWidget("FindBtn", "FindDlg"));
  ASSERT_TRUE(S().Click("FindBtn", "FindDlg"));
  const QString last = QString("Thanks for ") + kLastWord + " and her family";
  ASSERT_TRUE(S().WaitFor(
      [&] {
        const QJsonObject editor = Request();
        return S().ActiveWindow() == "FormMain" && editor["text"].toString() == last &&
               editor["selection"].toString() == kLastWord;
      },
      120s))
      << "the request editor shows \"" << Request()["text"].toString().toStdString() << "\" with \""
      << Request()["selection"].toString().toStdString() << "\" selected";
  ExpectNoMessageBox();

  // A burst of typing at the end of the found request.
  S().Key("ctrl+End");
  const std::string typed = " and for every year of her long and faithful life";
  S().Type(typed);
  const QString expected = last + QString::fromStdString(typed);
  ASSERT_TRUE(S().WaitFor([&] { return Request()["text"].toString() == expected; }))
      << "the request editor shows \"" << Request()["text"].toString().toStdString() << "\"";
  // The list shows the request as typed, before anything is posted.
  EXPECT_TRUE(S().WaitFor([&] {
    return S().Widget("ExRxDBGrid1", "FormMain")["currentCells"].toArray().first().toString() == expected;
  })) << "the list does not show the typing";
  const QJsonObject placed = *S().Window("FormMain");
  ASSERT_NO_FATAL_FAILURE(ExitProgram());

  const E2eSession::Record stored = StoredRecord("Thanks for ");
  EXPECT_EQ(Plain(stored.at("REQUEST")), expected.toStdString());
  EXPECT_EQ(stored.at("REQUST_TXT"), expected.toStdString());
  EXPECT_EQ(S().ReadJournal().size(), static_cast<size_t>(kItems));

  // The next start shows the window where this one was closed.
  S().StartProgram();
  ASSERT_NO_FATAL_FAILURE(SignIn("Anna"));
  const QJsonObject again = *S().Window("FormMain");
  for (const char* key : {"x", "y", "w", "h"}) EXPECT_EQ(again[key].toInt(), placed[key].toInt()) << key;
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

}  // namespace
}  // namespace orisonary::e2e
