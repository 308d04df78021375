// The main window in real use: a suggestion picked on the pop-up menu of a
// misspelt word replaces it in each of the four editors, round after
// round, while the journal posts and saves in the background; the typing
// after it follows it, and the stored journal holds the corrections after
// a restart. On a 1024x768 screen the category caption shows on one line,
// uncut, in every category, a caption too long for it is shortened with
// its whole text in the balloon over it, and the window's other texts are
// whole.
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QRect>
#include <QStringList>

#include <array>
#include <map>

#include "spelling_e2e_steps.h"

namespace orisonary::e2e {
namespace {

const QString kRequest = "DBRichPrayerItem";
const QString kAnswers = "DBRichGodsAnswer";
const QString kVerse = "DBMemo1";
const QString kThoughts = "DBRichMyThoughts";

class MainWindowRealUseE2e : public SpellingJourney {
 protected:
  // Attaches a verse of Text, typed in the verse library, to the item
  // shown.
  void AttachVerse(const std::string& text) {
    ASSERT_TRUE(S().Click("Button2", "FormMain"));
    ASSERT_TRUE(S().WaitForActive("FormAddVerse")) << "the verse library did not open";
    ASSERT_TRUE(S().Click("DBRichVerse", "FormAddVerse"));
    S().Type(text);
    ASSERT_TRUE(S().WaitFor([&] {
      return S().Widget("DBRichVerse", "FormAddVerse")["text"].toString() == QString::fromStdString(text);
    }));
    ASSERT_TRUE(S().Click("ButtonAttachVerse", "FormAddVerse"));
    ASSERT_TRUE(S().WaitFor([&] { return !S().Window("FormAddVerse") && S().ActiveWindow() == "FormMain"; }))
        << "the verse was not attached";
  }

  // Right-clicks the first "helth" in Editor and picks the first entry of
  // the pop-up, which must be a suggestion; returns it.
  QString PickFirstSuggestion(const QString& editor) {
    const QJsonArray actions = OpenPopUpOn(editor, "helth");
    const QStringList entries = Texts(actions);
    // The suggestions come first, before "Ignore".
    if (entries.indexOf("Ignore") < 1) {
      ADD_FAILURE() << "no suggestions on \"helth\" in " << editor.toStdString() << ": "
                    << entries.join(" | ").toStdString();
      return {};
    }
    if (!ClickEntry(actions, entries[0])) return {};
    return entries[0];
  }
};

TEST_F(MainWindowRealUseE2e, ASuggestionPickedInEachEditorReplacesTheWordThroughPostsSavesAndARestart) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Pray for helth", "Daily", kCategory1, true));
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Bless the harvest", "Daily", kCategory1, false));
  ASSERT_NO_FATAL_FAILURE(ShowItem("Pray for"));
  const QString verse = "Give helth and more helth to all in helth";
  ASSERT_NO_FATAL_FAILURE(AttachVerse(verse.toStdString()));
  ASSERT_NO_FATAL_FAILURE(ShowItem("Pray for"));
  ASSERT_NO_FATAL_FAILURE(ExpectText(kVerse, verse));

  std::map<QString, QString> expected = {{kRequest, "Pray for helth"}, {kAnswers, ""}, {kVerse, verse}, {kThoughts, ""}};
  const std::array<QString, 4> editors = {kRequest, kAnswers, kVerse, kThoughts};
  // Three rounds over the four editors, the last through the pop-up's
  // "Spelling..." dialog; after each correction the item is posted (a click
  // on the other item and back), so that the background save of one edit
  // runs while the next word is right-clicked and corrected.
  for (int round = 0; round < 3; ++round) {
    const bool dialog = round == 2;
    for (const QString& editor : editors) {
      SCOPED_TRACE(QString("round %1, %2").arg(round).arg(editor).toStdString());
      QString& text = expected[editor];
      const bool typing = editor != kVerse;  // the verse is read-only here
      // The dialog checks the whole text: one "helth" in it at a time.
      if (typing && !(dialog && text.contains("helth"))) {
        ASSERT_NO_FATAL_FAILURE(GoToEnd(editor));
        // Never right after another "helth": the second of two is a
        // repeated word.
        const QString slip = text.isEmpty() ? "Good helth" : " and helth";
        S().Type(slip.toStdString());
        text += slip;
        ASSERT_NO_FATAL_FAILURE(ExpectText(editor, text));
      }
      const QString pick = dialog ? ChangeInTheSpellingDialog(editor, "helth") : PickFirstSuggestion(editor);
      ASSERT_FALSE(pick.isEmpty());
      text.replace(text.indexOf("helth"), 5, pick);
      ASSERT_NO_FATAL_FAILURE(ExpectText(editor, text));
      if (typing && !dialog) {
        // The typing goes on after the word.
        S().Type(" now");
        text += " now";
        ASSERT_NO_FATAL_FAILURE(ExpectText(editor, text));
      }
      ExpectNoMessageBox();
      ASSERT_NO_FATAL_FAILURE(ShowItem("Bless"));
      ASSERT_NO_FATAL_FAILURE(ShowItem("Pray for"));
      for (const QString& e : editors) ASSERT_NO_FATAL_FAILURE(ExpectText(e, expected[e]));
    }
  }
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  const E2eSession::Record r = StoredRecord("Pray for");
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(Plain(r.at("REQUEST")), expected[kRequest].toStdString());
  EXPECT_EQ(r.at("REQUST_TXT"), expected[kRequest].toStdString());
  EXPECT_EQ(Plain(r.at("GODSHOWED")), expected[kAnswers].toStdString());
  EXPECT_EQ(Plain(r.at("VERSES")), expected[kVerse].toStdString());
  EXPECT_EQ(Plain(r.at("THOUGHTS")), expected[kThoughts].toStdString());

  S().StartProgram();
  ASSERT_NO_FATAL_FAILURE(SignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(ShowItem("Pray for"));
  for (const QString& e : editors) ASSERT_NO_FATAL_FAILURE(ExpectText(e, expected[e]));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  EXPECT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
}

// The category texts of the New Living Bible, as the fixture writes them.
const QStringList kNltCategories = {"Our Father in heaven",
                                    "may your name be kept holy",
                                    "May your Kingdom come soon",
                                    "May your will be done here on earth",
                                    "Give us our food for today",
                                    "and forgive us our sins",
                                    "just as we have forgiven those who have sinned against us",
                                    "And don't let us yield to temptation",
                                    "but rescue us from the evil one",
                                    "For yours is the kingdom and the power",
                                    "and the glory forever. Amen."};

class SmallScreenE2e : public MainWindowRealUseE2e {
 protected:
  void SetUp() override { StartSession(TestName(), "1024x768"); }

  // The caption label as the window's layout reports it: its place in the
  // window, its text and the room its text and shade need on one line.
  QJsonObject CaptionLayout() {
    const QJsonObject layout = S().Query({{"q", "layout"}, {"window", "FormMain"}});
    for (const QJsonValue& v : layout["widgets"].toArray())
      if (v.toObject()["name"].toString() == "RxLabelPrayerCategory") return v.toObject();
    ADD_FAILURE() << "no category caption in the main window's layout";
    return {};
  }

  // The rows of the caption label, as painted on the screen, that hold the
  // caption's strong red.
  std::vector<int> RedRows() {
    const QJsonObject label = S().Widget("RxLabelPrayerCategory", "FormMain");
    const QImage picture =
        S().ScreenPicture(QRect(label["x"].toInt(), label["y"].toInt(), label["w"].toInt(), label["h"].toInt()));
    std::vector<int> rows;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        const QColor c = picture.pixelColor(x, y);
        if (c.red() > 180 && c.green() < 90 && c.blue() < 90) {
          rows.push_back(y);
          break;
        }
      }
    }
    return rows;
  }
};

TEST_F(SmallScreenE2e, TheCategoryCaptionShowsOnOneLineUncutInEveryCategory) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  // An item in the last category: its boxes show text when the walk
  // through the categories ends there.
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Pray for the harvest", "Weekly", "and the glory forever. Amen.", false));
  ASSERT_TRUE(S().ClickMenu({"&Options", "&Bible Version for Lord's Prayer Categories", "New Living Bible"}));
  bool shortened = false;
  for (int category = 1; category <= 11; ++category) {
    SCOPED_TRACE(category);
    const QString whole = "\"" + kNltCategories[category - 1] + "\"";
    if (category > 1) {
      ASSERT_TRUE(S().Click("NextCatButton", "FormMain"));
    }
    QJsonObject caption;
    // The whole text, or its beginning within the quotes and an ellipsis.
    ASSERT_TRUE(S().WaitFor([&] {
      caption = CaptionLayout();
      const QString shown = caption["text"].toString();
      return shown == whole || (shown.endsWith(QString(QChar(0x2026)) + "\"") && shown.size() > 3 &&
                                whole.startsWith(shown.chopped(2)));
    })) << "the caption reads \"" << caption["text"].toString().toStdString() << "\"";
    EXPECT_LE(caption["textW"].toInt(), caption["w"].toInt()) << caption["text"].toString().toStdString();
    EXPECT_LE(caption["textH"].toInt(), caption["h"].toInt());
    // Painted: the caption's red lies in one line that ends inside the label.
    std::vector<int> red;
    ASSERT_TRUE(S().WaitFor([&] { return !(red = RedRows()).empty(); })) << "no caption painted";
    EXPECT_LE(red.back() - red.front() + 1, caption["textH"].toInt()) << "more than one line painted";
    EXPECT_LT(red.back(), caption["h"].toInt() - 1) << "the caption's line reaches the label's bottom edge";
    if (caption["text"].toString() == whole) continue;
    // Shortened: the balloon over the caption shows it whole.
    shortened = true;
    const QJsonObject label = S().Widget("RxLabelPrayerCategory", "FormMain");
    S().ToolOutput({"xdotool", "mousemove", std::to_string(label["x"].toInt() + label["w"].toInt() / 2),
                    std::to_string(label["y"].toInt() + label["h"].toInt() / 2)});
    EXPECT_TRUE(S().WaitForWindow("BalloonHint", 15s)) << "no balloon over the shortened caption";
    S().ToolOutput({"xdotool", "mousemove", "0", "0"});
    EXPECT_TRUE(S().WaitFor([&] { return !S().Window("BalloonHint"); }, 20s));
  }
  EXPECT_TRUE(shortened) << "no caption was too long for the label at 1024x768: the test shows nothing shortened";
  // The window's other texts are whole too: headings with their shade,
  // and the texts of its boxes.
  for (const QJsonValue& v : S().Query({{"q", "layout"}, {"window", "FormMain"}})["widgets"].toArray()) {
    const QJsonObject w = v.toObject();
    SCOPED_TRACE(w["name"].toString().toStdString());
    if (w.contains("textH")) {
      EXPECT_LE(w["textW"].toInt(), w["w"].toInt()) << w["text"].toString().toStdString();
      EXPECT_LE(w["textH"].toInt(), w["h"].toInt()) << w["text"].toString().toStdString();
    }
    if (w.contains("roomW")) {
      EXPECT_LE(w["textW"].toInt(), w["roomW"].toInt()) << w["shown"].toString().toStdString();
    }
  }
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

}  // namespace
}  // namespace orisonary::e2e
