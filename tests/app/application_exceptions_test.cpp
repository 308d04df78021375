// Errors that end a command reach the user through the application's
// exception handler: an error message box, and nothing for the silent abort.
#include <gtest/gtest.h>

#include "app/data/Application.h"
#include "platform/ExceptionHandler.h"
#include "platform/Exceptions.h"
#include "support/qt_app.h"
#include "support/scripted_boxes.h"

namespace orisonary {
namespace {

using testsupport::ScopedMessageBoxes;
using testsupport::TScriptedBoxes;

TEST(ApplicationExceptions, ErrorsAreShownAndTheSilentAbortIsNot) {
  qttest::EnsureQtApplication();
  TScriptedBoxes boxes(TScriptedBoxes::TUnscripted::Fail);
  boxes.Answers = {mrOk, mrOk};
  ScopedMessageBoxes scoped(boxes);
  Application().HandleException(EAbort());
  Application().HandleException(EDatabaseError("Record not found"));
  // What a data set hands to the platform's handler takes the same road.
  try {
    throw EAbort();
  } catch (...) {
    TExceptionHandler::HandleCurrentException();
  }
  TExceptionHandler::HandleException(EConvertError("'x' is not a valid integer value"));
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Record not found", "'x' is not a valid integer value"}));
  for (const auto& shown : boxes.Shown) {
    EXPECT_EQ(shown.Type, mtError);
    EXPECT_EQ(shown.Buttons, static_cast<TMsgDlgButtons>(mbOK));
  }
}

}  // namespace
}  // namespace orisonary
