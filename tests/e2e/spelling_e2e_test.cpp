// Live spelling in real windows: a slip typed in the request dialog or a
// main window editor is corrected as the word ends and one Ctrl+Z brings
// it back; a suggestion picked on the pop-up menu is offered first after a
// restart; a correction chosen with the pop-up's "Auto-correct" applies
// as the word is typed again, also after a restart; a repeated word is
// marked and deleted from the pop-up, while addresses and abbreviations are
// left alone.
#include <QDir>
#include <QJsonArray>

#include "spelling_e2e_steps.h"

namespace orisonary::e2e {
namespace {

// SpellingE2e adds nothing to SpellingJourney; it gives these tests their own fixture name while
// they share its steps for reading editors, opening the pop-up on a word and clicking its entries.
class SpellingE2e : public SpellingJourney {};

TEST_F(SpellingE2e, ASlipIsCorrectedAsTheWordEndsAndOneUndoBringsItBack) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  // The request dialog corrects as the main window's editors do.
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_TRUE(S().Click("RichAddPrayerRequest", "FormAddRequest"));
  // The space after "teh" ends the word, which is when the slip is corrected; the text is checked
  // in the dialog before posting, so the stored request holds the corrected form.
  S().Type("Pray for teh family");
  ASSERT_NO_FATAL_FAILURE(ExpectText("RichAddPrayerRequest", "Pray for the family", "FormAddRequest"));
  ASSERT_TRUE(S().ChooseComboItem("RxDBComboFrequency", "FormAddRequest", "Daily"));
  ASSERT_TRUE(S().ChooseComboItem("RxDbComboLordsPrayer", "FormAddRequest", kCategory1));
  ASSERT_TRUE(S().WaitForWidget("ButtonPostNewRequest", "FormAddRequest"));
  ASSERT_TRUE(S().Click("ButtonPostNewRequest", "FormAddRequest"));
  // Answering "&No" to "Create another request?" closes the dialog, so the list can then show the
  // one request.
  ASSERT_TRUE(S().AnswerMessageBox("&No", "Create another request?"));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows() == QStringList{"Pray for the family"}; }))
      << ListRows().join("|").toStdString();

  // In the request editor the correction reaches the list text at once.
  ASSERT_NO_FATAL_FAILURE(GoToEnd("DBRichPrayerItem"));
  // The leading space separates " adn" from "family", and the space before "Ben" ends "adn" so
  // that it becomes "and".
  S().Type(" adn Ben");
  ASSERT_NO_FATAL_FAILURE(ExpectText("DBRichPrayerItem", "Pray for the family and Ben"));
  // The editor showing the correction is not enough: the list row must change too, without leaving
  // the editor.
  ASSERT_TRUE(S().WaitFor([&] { return ListRows() == QStringList{"Pray for the family and Ben"}; }))
      << ListRows().join("|").toStdString();

  // One Ctrl+Z right after a correction gives back what was typed.
  ASSERT_NO_FATAL_FAILURE(GoToEnd("DBRichMyThoughts"));
  // The trailing space ends "beleive", so the expected text keeps that space after "believe".
  S().Type("I beleive ");
  ASSERT_NO_FATAL_FAILURE(ExpectText("DBRichMyThoughts", "I believe "));
  // A single undo must give back the slip together with its space, so the correction counts as one
  // undo step.
  S().Key("ctrl+z");
  ASSERT_NO_FATAL_FAILURE(ExpectText("DBRichMyThoughts", "I beleive "));
  // Typing on after the undo must leave the restored "beleive" as it is; it is stored that way
  // too.
  S().Type("it");
  ASSERT_NO_FATAL_FAILURE(ExpectText("DBRichMyThoughts", "I beleive it"));
  ExpectNoMessageBox();

  // The focus moves out of the thoughts editor before Exit.
  ASSERT_TRUE(S().Click("DBRichPrayerItem", "FormMain"));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  // REQUEST and THOUGHTS are compared through Plain, while REQUST_TXT is compared as it stands.
  const E2eSession::Record r = StoredRecord("Pray for");
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(Plain(r.at("REQUEST")), "Pray for the family and Ben");
  EXPECT_EQ(r.at("REQUST_TXT"), "Pray for the family and Ben");
  EXPECT_EQ(Plain(r.at("THOUGHTS")), "I beleive it");
}

TEST_F(SpellingE2e, ASuggestionPickedOnThePopUpIsOfferedFirstAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Thanks for the prayr group", "Daily", kCategory1, false));
  // "Thanks " is 7 characters, "for " and "the " are 4 each, so "prayr" starts at 15 and is 5
  // long; it is the only mark.
  ASSERT_TRUE(S().WaitFor([&] { return Marks("DBRichPrayerItem") == std::vector<std::pair<int, int>>{{15, 5}}; }))
      << "\"prayr\" is not marked";
  const QJsonArray actions = OpenPopUpOn("DBRichPrayerItem", "prayr");
  const QStringList entries = Texts(actions);
  // The suggestions come first, before "Ignore".
  const int suggestions = entries.indexOf("Ignore");
  ASSERT_GE(suggestions, 3) << entries.join(" | ").toStdString();
  // The third suggestion is picked rather than the first, so that seeing it first after the
  // restart shows what was learned, not the usual order.
  const QString pick = entries[2];
  ASSERT_TRUE(ClickEntry(actions, pick));
  ASSERT_NO_FATAL_FAILURE(ExpectText("DBRichPrayerItem", "Thanks for the " + pick + " group"));
  ExpectNoMessageBox();
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  EXPECT_EQ(Plain(StoredRecord("Thanks").at("REQUEST")), "Thanks for the " + pick.toStdString() + " group");
  // Exactly one *_sp.adl file must be in the config's Orisonary folder after the pick.
  const QStringList learned =
      QDir(QDir(QString::fromStdString(S().Config())).filePath("Orisonary")).entryList({"*_sp.adl"}, QDir::Files);
  EXPECT_EQ(learned.size(), 1) << "no learning file beside the custom dictionary";

  S().StartProgram();
  ASSERT_NO_FATAL_FAILURE(SignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(GoToEnd("DBRichMyThoughts"));
  // No space follows "prayr", so the word is not ended and stays as typed for the pop-up.
  S().Type("my prayr");
  ASSERT_NO_FATAL_FAILURE(ExpectText("DBRichMyThoughts", "my prayr"));
  const QJsonArray again = OpenPopUpOn("DBRichMyThoughts", "prayr");
  ASSERT_FALSE(again.isEmpty());
  // The suggestion that was third before the restart is now the first entry.
  EXPECT_EQ(again[0].toObject()["text"].toString(), pick) << Texts(again).join(" | ").toStdString();
  // Escape closes the pop-up without choosing any entry.
  S().Key("Escape");
  ASSERT_TRUE(S().WaitFor([&] { return !S().Windows()["activePopup"].isObject(); }));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  EXPECT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
}

TEST_F(SpellingE2e, AnAutoCorrectionChosenOnThePopUpAppliesAsTheWordIsTypedAgain) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Thanks for the prayr group", "Daily", kCategory1, false));
  const QJsonArray actions = OpenPopUpOn("DBRichPrayerItem", "prayr");
  // Closes is false because "Auto-correct" opens a list of corrections instead of closing the
  // pop-up.
  ASSERT_TRUE(ClickEntry(actions, "Auto-correct", false));
  // Not closed: the entry opens its list of corrections.
  QJsonArray corrections;
  ASSERT_TRUE(S().WaitFor([&] {
    const QJsonObject popup = S().Windows()["activePopup"].toObject();
    corrections = popup["actions"].toArray();
    // The list is matched by its name, so the first pop-up, still open, is not taken for it.
    return popup["name"].toString() == "SpellingAutoCorrectMenu" && !corrections.isEmpty();
  })) << "no list of corrections";
  const QString to = corrections[0].toObject()["text"].toString();
  ASSERT_TRUE(ClickEntry(corrections, to));
  ASSERT_NO_FATAL_FAILURE(ExpectText("DBRichPrayerItem", "Thanks for the " + to + " group"));
  ASSERT_NO_FATAL_FAILURE(GoToEnd("DBRichMyThoughts"));
  // The full stop ends "prayr", and the chosen correction replaces it.
  S().Type("my prayr.");
  ASSERT_NO_FATAL_FAILURE(ExpectText("DBRichMyThoughts", "my " + to + "."));
  ExpectNoMessageBox();
  ASSERT_TRUE(S().Click("DBRichPrayerItem", "FormMain"));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  EXPECT_EQ(Plain(StoredRecord("Thanks").at("THOUGHTS")), "my " + to.toStdString() + ".");

  S().StartProgram();
  ASSERT_NO_FATAL_FAILURE(SignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(GoToEnd("DBRichGodsAnswer"));
  // "Prayr" starts with a capital, so the correction is expected with its first letter
  // upper-cased.
  S().Type("Prayr answered");
  QString capital = to;
  capital[0] = capital[0].toUpper();
  ASSERT_NO_FATAL_FAILURE(ExpectText("DBRichGodsAnswer", capital + " answered"));
  ASSERT_TRUE(S().Click("DBRichPrayerItem", "FormMain"));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  EXPECT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
}

TEST_F(SpellingE2e, ARepeatedWordIsMarkedAndDeletedAddressesAndAbbreviationsAreNot) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Bless the work", "Daily", kCategory1, false));
  ASSERT_NO_FATAL_FAILURE(GoToEnd("DBRichGodsAnswer"));
  // "Read " is 5 characters and "the " is 4, so the second "the" starts at 9 and is 3 long; NIV,
  // the web address and the mail address must stay unmarked.
  const QString typed = "Read the the NIV at www.prayr.org or ann@prayr.org today";
  S().Type(typed.toStdString());
  ASSERT_NO_FATAL_FAILURE(ExpectText("DBRichGodsAnswer", typed));
  // Only the second "the" is marked.
  ASSERT_TRUE(S().WaitFor([&] { return Marks("DBRichGodsAnswer") == std::vector<std::pair<int, int>>{{9, 3}}; }))
      << "marks: " << [&] {
           std::string out;
           for (const auto& [start, length] : Marks("DBRichGodsAnswer"))
             out += std::to_string(start) + "+" + std::to_string(length) + " ";
           return out;
         }();
  // Occurrence 1 is the second "the", the repeated one; occurrence 0 would be the first at 5.
  const QJsonArray actions = OpenPopUpOn("DBRichGodsAnswer", "the", 1);
  ASSERT_TRUE(ClickEntry(actions, "Delete Repeated Word"));
  ASSERT_NO_FATAL_FAILURE(ExpectText("DBRichGodsAnswer", "Read the NIV at www.prayr.org or ann@prayr.org today"));
  ASSERT_TRUE(S().WaitFor([&] { return Marks("DBRichGodsAnswer").empty(); }));
  ASSERT_TRUE(S().Click("DBRichPrayerItem", "FormMain"));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  // The answer editor's text is stored under GODSHOWED, with one "the" left.
  EXPECT_EQ(Plain(StoredRecord("Bless").at("GODSHOWED")), "Read the NIV at www.prayr.org or ann@prayr.org today");
}

}  // namespace
}  // namespace orisonary::e2e
