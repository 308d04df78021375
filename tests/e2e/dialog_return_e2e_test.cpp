// A window opened while an item is being edited works beside the journal:
// the spelling dialog's Change, the spell check, the search, the colour and
// printer dialogs, the calendar, the help and about windows and a message
// box each close back into the item the user was on, in the editor and at
// the caret where the typing stopped, so that what is typed next lands in
// that item and is stored there after a restart. The request dialog hands
// the journal over and takes it back: its return goes to the first item.
#include <functional>
#include <map>

#include "spelling_e2e_steps.h"

namespace orisonary::e2e {
namespace {

const QString kRequest = "DBRichPrayerItem";
const QString kAnswers = "DBRichGodsAnswer";
const QString kThoughts = "DBRichMyThoughts";

class DialogReturnE2e : public SpellingJourney {
 protected:
  // Three requests; the second of them is shown.
  void OnTheSecondOfThreeItems() {
    ASSERT_NO_FATAL_FAILURE(CreateRequests({"First item", "Second item", "Third item"}));
    ASSERT_NO_FATAL_FAILURE(ShowItem("Second item"));
  }

  // Waits until a window other than the main window is active; its name.
  QString OtherWindowActive() {
    QString active;
    if (!S().WaitFor([&] { return !(active = S().ActiveWindow()).isEmpty() && active != "FormMain"; }))
      ADD_FAILURE() << "no window opened";
    return active;
  }

  // The stored item whose request starts with Start: its three texts.
  std::map<QString, std::string> StoredTexts(const std::string& start) {
    const E2eSession::Record r = StoredRecord(start);
    if (r.empty()) return {};
    return {{kRequest, Plain(r.at("REQUEST"))}, {kAnswers, Plain(r.at("GODSHOWED"))},
            {kThoughts, Plain(r.at("THOUGHTS"))}};
  }
};

TEST_F(DialogReturnE2e, SpellingDialogsChangeKeepsTheItemTheEditorAndTheCaret) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OnTheSecondOfThreeItems());
  std::map<QString, QString> expected = {{kRequest, "Second item"}, {kAnswers, ""}, {kThoughts, ""}};
  for (const QString& editor : {kRequest, kAnswers, kThoughts}) {
    SCOPED_TRACE(editor.toStdString());
    QString& text = expected[editor];
    ASSERT_NO_FATAL_FAILURE(GoToEnd(editor));
    const QString slip = text.isEmpty() ? "Good helth" : " for helth";
    S().Type(slip.toStdString());
    text += slip;
    ASSERT_NO_FATAL_FAILURE(ExpectText(editor, text));
    const QString to = ChangeInTheSpellingDialog(editor, "helth");
    ASSERT_FALSE(to.isEmpty());
    text.replace("helth", to);
    ASSERT_TRUE(S().WaitFor([&] { return FocusName() == editor; })) << "the focus is on " << FocusName().toStdString();
    // The typing goes on after the corrected word, in the same item.
    S().Type(" now");
    text += " now";
    ASSERT_NO_FATAL_FAILURE(ExpectText(editor, text));
    ASSERT_NO_FATAL_FAILURE(ExpectText(kRequest, expected[kRequest]));
    ExpectNoMessageBox();
  }
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  const std::map<QString, std::string> second = StoredTexts("Second item");
  for (const auto& [editor, text] : expected) EXPECT_EQ(second.at(editor), text.toStdString()) << editor.toStdString();
  EXPECT_EQ(StoredRecord("Second item").at("REQUST_TXT"), expected[kRequest].toStdString());
  const std::map<QString, std::string> first = StoredTexts("First item");
  EXPECT_EQ(first, (std::map<QString, std::string>{{kRequest, "First item"}, {kAnswers, ""}, {kThoughts, ""}}));

  S().StartProgram();
  ASSERT_NO_FATAL_FAILURE(SignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(ShowItem("Second item"));
  for (const auto& [editor, text] : expected) ASSERT_NO_FATAL_FAILURE(ExpectText(editor, text));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  EXPECT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
}

// Each window is opened from the second item with its thoughts being
// typed, and closed without a choice that changes the item (the spell
// check changes the slip typed before it).
TEST_F(DialogReturnE2e, EveryOtherWindowClosesBackIntoTheItemBeingEdited) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OnTheSecondOfThreeItems());
  QString correction;  // what the spell check changed "helth" to
  struct Case {
    const char* Window;
    const char* Typed;  // before the window opens
    std::function<void()> OpenAndClose;
  };
  const Case cases[] = {
      {"the spell check", "Good helth", [&] {
         S().Key("F2");
         ASSERT_TRUE(S().WaitForActive("SpellCheckDialog")) << "no spelling dialog";
         ASSERT_EQ(S().Widget("EditWord", "SpellCheckDialog")["text"].toString(), "helth");
         ASSERT_TRUE(S().WaitFor([&] {
           return !(correction = S().Widget("EditChangeTo", "SpellCheckDialog")["text"].toString()).isEmpty();
         })) << "the spelling dialog offers nothing";
         ASSERT_TRUE(S().Click("ButtonChange", "SpellCheckDialog"));
         ASSERT_TRUE(S().AnswerMessageBox("OK", "The spell check for this prayer request is complete."));
       }},
      {"the search", " one", [&] {
         S().Key("ctrl+f");
         ASSERT_TRUE(S().WaitForActive("FindDlg"));
         ASSERT_NO_FATAL_FAILURE(CloseWindow("FindDlg"));
       }},
      {"a message box", " two", [&] {
         ASSERT_TRUE(S().ClickMenu({"&Edit", "Find &Again"}));
         ASSERT_TRUE(S().AnswerMessageBox("OK", "before \"Find Again\""));
       }},
      {"the colour dialog", " three", [&] {
         ASSERT_TRUE(S().ClickMenu({"&Options", "&Appearance", "&Grid Row Colors", "Row Color 1"}));
         ASSERT_NO_FATAL_FAILURE(CloseWindow(OtherWindowActive()));
       }},
      {"the printer set-up", " four", [&] {
         ASSERT_TRUE(S().ClickMenu({"&File", "Printer &Setup"}));
         ASSERT_NO_FATAL_FAILURE(CloseWindow(OtherWindowActive()));
       }},
      {"the about box", " five", [&] {
         ASSERT_TRUE(S().ClickMenu({"&Help", "&About"}));
         ASSERT_TRUE(S().WaitForActive("FormAbout"));
         ASSERT_NO_FATAL_FAILURE(CloseWindow("FormAbout"));
       }},
      {"the help window", " six", [&] {
         ASSERT_TRUE(S().ClickMenu({"&Help", "&Contents"}));
         ASSERT_TRUE(S().WaitForActive("FormHelp"));
         ASSERT_NO_FATAL_FAILURE(CloseWindow("FormHelp"));
       }},
      {"the calendar", " seven", [&] {
         ASSERT_TRUE(S().Click("CalendarButton", "FormMain"));
         ASSERT_TRUE(S().WaitForWindow("CalendarPopup")) << "no calendar";
         S().Key("Escape");
         ASSERT_TRUE(S().WaitFor([&] { return !S().Window("CalendarPopup"); })) << "the calendar stays open";
         // The date editor took the focus to open it: back to the thoughts.
         ASSERT_NO_FATAL_FAILURE(GoToEnd(kThoughts));
       }},
  };
  QString thoughts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Window);
    ASSERT_NO_FATAL_FAILURE(GoToEnd(kThoughts));
    S().Type(c.Typed);
    thoughts += c.Typed;
    ASSERT_NO_FATAL_FAILURE(ExpectText(kThoughts, thoughts));
    ASSERT_NO_FATAL_FAILURE(c.OpenAndClose());
    thoughts.replace("helth", correction);
    ASSERT_TRUE(S().WaitForActive("FormMain"));
    ASSERT_TRUE(S().WaitFor([&] { return FocusName() == kThoughts; })) << "the focus is on " << FocusName().toStdString();
    S().Type("!");
    thoughts += "!";
    ASSERT_NO_FATAL_FAILURE(ExpectText(kThoughts, thoughts));
    ASSERT_NO_FATAL_FAILURE(ExpectText(kRequest, "Second item"));
    ExpectNoMessageBox();
  }

  // The request dialog takes the journal and gives it back: the window's
  // activation runs again and shows the list's first item.
  const QString first = ListRows().value(0);
  ASSERT_NE(first, "Second item");
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CancelRequest());
  ASSERT_NO_FATAL_FAILURE(ExpectText(kRequest, first));

  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  EXPECT_EQ(StoredTexts("Second item").at(kThoughts), thoughts.toStdString());
  EXPECT_EQ(StoredTexts("First item").at(kThoughts), "");
}

}  // namespace
}  // namespace orisonary::e2e
