// Typing in the main window's editors after "Create Request" and after a
// spelling correction: every keystroke reaches the item, the list text
// follows the request, and all of it is stored with its formatting.
#include "journal_e2e_test.h"

namespace orisonary::e2e {
namespace {

class EditorsE2e : public JournalE2e {
 protected:
  // Types into the three editable editors of the item on screen, a word of
  // the thoughts in bold, and leaves the last editor for the first.
  void TypeInTheEditors() {
    ASSERT_NO_FATAL_FAILURE(TypeInEditor("DBRichPrayerItem", " and Sara"));
    ASSERT_NO_FATAL_FAILURE(TypeInEditor("DBRichGodsAnswer", "Answered in part"));
    ASSERT_NO_FATAL_FAILURE(TypeInEditor("DBRichMyThoughts", "I trust Him"));
    // "trust" made bold through Edit > Bold (Ctrl+B) on the selected word.
    S().Key("ctrl+Left");
    S().Key("ctrl+shift+Left");
    S().Key("ctrl+b");
    // Leaving the editor stores it; no "not in edit mode" may come.
    ASSERT_TRUE(S().Click("DBRichPrayerItem", "FormMain"));
    ASSERT_TRUE(S().WaitFor([&] { return S().Windows()["focus"].toObject()["name"].toString() == "DBRichPrayerItem"; }));
    ExpectNoMessageBox();
  }

  void ExpectStored(const std::string& request) {
    const E2eSession::Record r = StoredRecord(request.substr(0, 8));
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(Plain(r.at("REQUEST")), request + " and Sara");
    EXPECT_EQ(r.at("REQUST_TXT"), request + " and Sara") << "the list text does not follow the request";
    EXPECT_EQ(Plain(r.at("GODSHOWED")), "Answered in part");
    EXPECT_EQ(Plain(r.at("THOUGHTS")), "I trust Him");
    // "trust" alone is bold.
    const std::string& rtf = r.at("THOUGHTS");
    const size_t bold = rtf.find("\\b trust");
    EXPECT_NE(bold, std::string::npos) << "no bold word in " << rtf;
    EXPECT_LT(rtf.find("\\b0"), rtf.find("Him")) << "\"Him\" is bold too in " << rtf;
  }

  void ExpectShownAfterRestart(const std::string& request) {
    S().StartProgram();
    ASSERT_NO_FATAL_FAILURE(SignIn("Anna"));
    ASSERT_TRUE(S().WaitFor([&] {
      return S().Widget("DBRichPrayerItem", "FormMain")["text"].toString().toStdString() == request + " and Sara";
    })) << S().Widget("DBRichPrayerItem", "FormMain")["text"].toString().toStdString();
    EXPECT_EQ(S().Widget("DBRichGodsAnswer", "FormMain")["text"].toString(), "Answered in part");
    EXPECT_EQ(S().Widget("DBRichMyThoughts", "FormMain")["text"].toString(), "I trust Him");
    ASSERT_NO_FATAL_FAILURE(ExitProgram());
    EXPECT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  }
};

TEST_F(EditorsE2e, TextTypedAfterCreateRequestIsKept) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Healing for Ben", "Daily", kCategory1, false));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows() == QStringList{"Healing for Ben"}; }));
  ASSERT_NO_FATAL_FAILURE(TypeInTheEditors());
  EXPECT_EQ(ListRows(), QStringList{"Healing for Ben and Sara"});
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  ASSERT_NO_FATAL_FAILURE(ExpectStored("Healing for Ben"));
  ASSERT_NO_FATAL_FAILURE(ExpectShownAfterRestart("Healing for Ben"));
}

TEST_F(EditorsE2e, SpellingCorrectionReachesTheListTextAndTypingAfterItIsKept) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Pray for hte family", "Daily", kCategory1, false));
  ASSERT_TRUE(S().Click("DBRichPrayerItem", "FormMain"));
  S().Key("F2");
  ASSERT_TRUE(S().WaitForActive("SpellCheckDialog")) << "no spelling dialog";
  EXPECT_EQ(S().Widget("EditWord", "SpellCheckDialog")["text"].toString(), "hte");
  ASSERT_TRUE(S().Click("EditChangeTo", "SpellCheckDialog"));
  S().Key("ctrl+a");
  S().Type("the");
  ASSERT_TRUE(S().Click("ButtonChange", "SpellCheckDialog"));
  ASSERT_TRUE(S().AnswerMessageBox("OK", "The spell check for this prayer request is complete."));
  ASSERT_TRUE(S().WaitForActive("FormMain"));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows() == QStringList{"Pray for the family"}; }))
      << "the list shows " << ListRows().join("|").toStdString();
  ASSERT_NO_FATAL_FAILURE(TypeInTheEditors());
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  ASSERT_NO_FATAL_FAILURE(ExpectStored("Pray for the family"));
  ASSERT_NO_FATAL_FAILURE(ExpectShownAfterRestart("Pray for the family"));
}

}  // namespace
}  // namespace orisonary::e2e
