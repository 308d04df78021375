// New requests: several categories through "Create another", Cancel, and
// "New Prayer" in a later run adding records and never overwriting one.
#include <QJsonArray>

#include <gmock/gmock.h>

#include "journal_e2e_test.h"

namespace orisonary::e2e {
namespace {

using ::testing::UnorderedElementsAre;

TEST_F(JournalE2e, NewRequestsAreAddedNeverOverwrittenAndCancelAddsNothing) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Healing for Ben", "Daily", kCategory1, true));
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Thanks for the harvest", "Weekly", kCategory2, true));
  S().Type("never stored");
  ASSERT_NO_FATAL_FAILURE(CancelRequest());
  // Cancel alone, with nothing typed, adds nothing either.
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  ASSERT_NO_FATAL_FAILURE(CancelRequest());
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  ASSERT_NO_FATAL_FAILURE(ExpectNoBlankRecords());
  EXPECT_THAT(StoredTexts(), UnorderedElementsAre("Healing for Ben", "Thanks for the harvest"));
  for (const auto& r : S().ReadJournal()) {
    EXPECT_EQ(r.at("USER_NAME"), "Anna");
    EXPECT_EQ(r.at("ARCHIVE"), "False");
    if (r.at("REQUST_TXT") == "Healing for Ben") {
      EXPECT_EQ(r.at("FREQUENCY"), "Daily");
      EXPECT_EQ(r.at("LORDS_ORD"), "1");
    } else {
      EXPECT_EQ(r.at("FREQUENCY"), "Weekly");
      EXPECT_EQ(r.at("LORDS_ORD"), "2");
    }
  }

  // A later run: New Prayer twice adds two records; the items already
  // stored stay as they were, whatever the main window showed.
  S().StartProgram();
  ASSERT_NO_FATAL_FAILURE(SignIn("Anna"));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows() == QStringList{"Healing for Ben"}; }))
      << "category 1 does not list its item: " << ListRows().join("|").toStdString();
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  EXPECT_TRUE(S().Widget("RichAddPrayerRequest", "FormAddRequest")["text"].toString().isEmpty());
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Wisdom at work", "Monthly", kCategory5, false));
  ASSERT_NO_FATAL_FAILURE(OpenNewPrayer());
  // Untouched boxes: the new record has no frequency or category yet.
  EXPECT_EQ(S().Widget("RxDBComboFrequency", "FormAddRequest")["text"].toString(), "");
  ASSERT_NO_FATAL_FAILURE(CreateRequest("Rain for the fields", "Daily", kCategory1, false));
  ASSERT_TRUE(S().WaitFor([&] { return ListRows().size() == 2; }))
      << "category 1 lists: " << ListRows().join("|").toStdString();
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
  ASSERT_NO_FATAL_FAILURE(ExpectNoBlankRecords());
  EXPECT_THAT(StoredTexts(), UnorderedElementsAre("Healing for Ben", "Thanks for the harvest", "Wisdom at work",
                                                  "Rain for the fields"));
}

}  // namespace
}  // namespace orisonary::e2e
