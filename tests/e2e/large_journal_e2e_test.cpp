// A journal of 10,000 items in the real program: the sign-in form works
// while it loads, and Start waits for the load; Find of a word only the
// last item holds (all prayers, filters off) shows that item with the word
// selected, a burst of typing lands in it, shows in the list at once; the
// exit with the typing pending shows the saving window, painted, until the
// program ends (it and the backup offer named in both of the window
// system's name properties), and the typing is stored and shown after the
// restart; a temporary file a killed save left is gone after the start;
// the window comes back where it was closed. Items edited one after the
// other from clicks on the list, each posted while the save of the one
// before may still be written, are all in journal.bin after a kill -9.
#include <QImage>
#include <QJsonArray>
#include <QRect>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
  // with a short rich-text request and about a kilobyte of thoughts (so
  // that the exit's save lasts long enough for its window); only the last
  // request holds kLastWord.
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
      std::string thoughts = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n\\pard\\f0\\fs20";
      uint32_t seed = static_cast<uint32_t>(i);
      for (int w = 0; w < 140; ++w) {
        seed = seed * 1103515245u + 12345u;
        thoughts += std::string(w % 23 == 0 ? "\\par\r\n" : " ") + words[(seed >> 16) % 8];
      }
      t.FieldByName("THOUGHTS")->SetAsString(thoughts + "\\par\r\n}");
      t.Post();
    }
    t.EnableControls();
    module.DataModuleDestroy();
  }

  // File > Exit, Yes, and No to the backup offer; the window that says the
  // journal is being saved shows, painted on the screen (the bare root
  // behind it is black), until the program ends. The backup offer and the
  // saving window carry the program's name in both of the window system's
  // name properties, the old one (WM_NAME) and the new.
  void ExitThroughTheSavingWindow() {
    ASSERT_TRUE(S().ClickMenu({"&File", "E&xit Program"})) << "File > Exit Program not found";
    ASSERT_TRUE(S().AnswerMessageBox("&Yes", "Close application?")) << "no close question";
    const std::optional<QJsonObject> offer = S().WaitForMessageBox("Do you want to backup your Orisonary files?");
    ASSERT_TRUE(offer) << "no backup offer";
    ExpectNamed((*offer)["xid"].toString(), "the backup offer");
    ASSERT_TRUE(S().AnswerMessageBox("&No", "Do you want to backup your Orisonary files?")) << "no backup offer";
    bool painted = false, named = false;
    QString text;
    std::vector<int> values;
    ASSERT_TRUE(S().WaitFor([&] {
      if (const std::optional<QJsonObject> w = S().Window("ExitSaveWindow")) {
        if (!named && (*w)["xid"].toString() != "0") {
          named = true;
          ExpectNamed((*w)["xid"].toString(), "the saving window");
        }
        const QJsonObject bar = S().Widget("ProgressSaving", "ExitSaveWindow");
        if (bar.contains("value")) values.push_back(bar["value"].toInt());
        const QString shown = S().Widget("LabelSaving", "ExitSaveWindow")["text"].toString();
        if (!shown.isEmpty()) text = shown;
        const QRect area((*w)["x"].toInt(), (*w)["y"].toInt(), (*w)["w"].toInt(), (*w)["h"].toInt());
        painted = painted || LightShare(S().ScreenPicture(area)) > 0.5;
      }
      return !S().ProgramRunning();
    }, 180s)) << "the program did not end";
    EXPECT_TRUE(painted) << "no saving window painted on the screen while the journal was saved";
    EXPECT_TRUE(named) << "the saving window's names were not read";
    EXPECT_EQ(text.toStdString(), "Saving the journal...");
    EXPECT_FALSE(values.empty()) << "no progress shown";
    for (int v : values) EXPECT_TRUE(v >= 0 && v <= 100) << v;
  }

  // The window Xid is named "Orisonary" in WM_NAME and _NET_WM_NAME.
  void ExpectNamed(const QString& xid, const char* what) {
    for (const char* property : {"WM_NAME", "_NET_WM_NAME"})
      EXPECT_EQ(S().TextProperty(xid, property).value_or("(none)").toStdString(), "Orisonary")
          << what << "'s " << property;
  }

  // The share of sampled pixels that are not near black.
  static double LightShare(const QImage& image) {
    int light = 0, all = 0;
    for (int y = 0; y < image.height(); y += 5)
      for (int x = 0; x < image.width(); x += 5, ++all)
        if (qGray(image.pixel(x, y)) > 16) ++light;
    return all == 0 ? 0.0 : double(light) / all;
  }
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
  const QString last = QString("Thanks for ") + kLastWord + " and her family";
  ASSERT_NO_FATAL_FAILURE(Find(kLastWord, true));
  ASSERT_NO_FATAL_FAILURE(ExpectFound(last, kLastWord, 120s));
  ASSERT_FALSE(HasFailure());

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
  ASSERT_NO_FATAL_FAILURE(ExitThroughTheSavingWindow());
  EXPECT_EQ(S().WaitProgramExit(), 0);

  const E2eSession::Record stored = StoredRecord("Thanks for ");
  EXPECT_EQ(Plain(stored.at("REQUEST")), expected.toStdString());
  EXPECT_EQ(stored.at("REQUST_TXT"), expected.toStdString());
  EXPECT_EQ(S().ReadJournal().size(), static_cast<size_t>(kItems));

  // The next start shows the window where this one was closed, and Find
  // shows the typing.
  S().StartProgram();
  ASSERT_NO_FATAL_FAILURE(SignIn("Anna"));
  const QJsonObject again = *S().Window("FormMain");
  for (const char* key : {"x", "y", "w", "h"}) EXPECT_EQ(again[key].toInt(), placed[key].toInt()) << key;
  ASSERT_NO_FATAL_FAILURE(Find(kLastWord, true));
  ExpectFound(expected, kLastWord, 120s);
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

// A click on a row of the list shows that item; typing into it and a click
// on another row posts it, so the background save of one edit runs while
// the next is typed and posted. kill -9 once journal.bin holds both: every
// item is still there, each edit once, and the restart shows them.
TEST_F(LargeJournalE2e, EditsPostedFromTheListWhileTheJournalSavesSurviveAKill) {
  WriteLargeJournal();
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows().size() > 6; })) << "the list shows too few items";
  const QStringList rows = ListRows();
  const std::vector<std::pair<int, std::string>> edits = {{2, " kept first"}, {5, " kept second"}};
  for (const auto& [row, typed] : edits) {
    ASSERT_TRUE(S().ClickCell("ExRxDBGrid1", "FormMain", row, 0));
    ASSERT_TRUE(S().WaitFor([&] { return Request()["text"].toString() == rows[row]; }))
        << "row " << row << " shows \"" << Request()["text"].toString().toStdString() << "\"";
    ASSERT_NO_FATAL_FAILURE(TypeInEditor("DBRichPrayerItem", typed));
  }
  ASSERT_TRUE(S().ClickCell("ExRxDBGrid1", "FormMain", 0, 0));  // posts the second edit
  const auto stored = [&](int row, const std::string& typed) {
    const std::vector<std::string> texts = StoredTexts();
    return std::count(texts.begin(), texts.end(), rows[row].toStdString() + typed) == 1;
  };
  ASSERT_TRUE(S().WaitFor([&] { return stored(2, " kept first") && stored(5, " kept second"); }, 120s))
      << "the edits did not both reach journal.bin while the program ran";
  S().KillProgram();
  EXPECT_EQ(S().ReadJournal().size(), static_cast<size_t>(kItems));
  EXPECT_TRUE(stored(2, " kept first"));
  EXPECT_TRUE(stored(5, " kept second"));

  S().StartProgram();
  ASSERT_NO_FATAL_FAILURE(SignIn("Anna"));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows().size() > 6; }));
  EXPECT_EQ(ListRows()[2].toStdString(), rows[2].toStdString() + " kept first");
  EXPECT_EQ(ListRows()[5].toStdString(), rows[5].toStdString() + " kept second");
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

}  // namespace
}  // namespace orisonary::e2e
