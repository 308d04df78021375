// First start, a user added, signed in, the program left through its own
// Exit, and the user still there at the next start.
#include "E2eSession.h"

#include <QJsonArray>

namespace orisonary::e2e {
namespace {

using SignInE2e = E2eTest;

TEST_F(SignInE2e, AddedUserIsListedAfterExitAndRestart) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  ASSERT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();

  S().StartProgram();
  ASSERT_TRUE(S().WaitForActive("Formlogin"));
  const QJsonArray rows = S().Widget("ListBoxUserName", "Formlogin")["rows"].toArray();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].toArray()[0].toString(), "Anna");
  ASSERT_NO_FATAL_FAILURE(SignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  EXPECT_EQ(S().WaitProgramExit(), 0) << S().ProgramStderr();
}

}  // namespace
}  // namespace orisonary::e2e
