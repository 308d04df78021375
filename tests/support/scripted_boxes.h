// Message boxes for tests: every box shown is recorded, and each is answered
// with the next result of a script. What an unscripted box gets depends on
// the test: mrOk (a notice's only button), or a test failure and mrCancel
// where every box a test meets must be scripted.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <deque>
#include <string>
#include <vector>

#include "controls/MessageBoxes.h"

namespace orisonary::testsupport {

class TScriptedBoxes : public TMessageBoxes {
 public:
  // What happens when a box is shown and no scripted answer is left.
  enum class TUnscripted { AnswerOk, Fail };

  struct TShown {
    std::string Text;
    TMsgDlgType Type;
    TMsgDlgButtons Buttons;
  };

  explicit TScriptedBoxes(TUnscripted unscripted = TUnscripted::AnswerOk) : unscripted_(unscripted) {}

  TModalResult Show(QWidget*, const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) override {
    Shown.push_back({text.toStdString(), type, buttons});
    if (Answers.empty()) {
      if (unscripted_ == TUnscripted::AnswerOk) return mrOk;
      ADD_FAILURE() << "unexpected message box: " << Shown.back().Text;
      return mrCancel;
    }
    const TModalResult answer = Answers.front();
    Answers.pop_front();
    return answer;
  }

  // The text of every box shown, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const TShown& shown : Shown) texts.push_back(shown.Text);
    return texts;
  }

  // The text of the latest box, or "" when none was shown.
  std::string LastText() const { return Shown.empty() ? std::string() : Shown.back().Text; }

  std::deque<TModalResult> Answers;
  std::vector<TShown> Shown;

 private:
  const TUnscripted unscripted_;
};

// Makes Boxes the program's message boxes while it lives; Qt's own are back
// afterwards. Declare it after the boxes it installs.
class ScopedMessageBoxes {
 public:
  explicit ScopedMessageBoxes(TMessageBoxes& boxes) { SetMessageBoxes(&boxes); }
  ~ScopedMessageBoxes() { SetMessageBoxes(nullptr); }
  ScopedMessageBoxes(const ScopedMessageBoxes&) = delete;
  ScopedMessageBoxes& operator=(const ScopedMessageBoxes&) = delete;
};

}  // namespace orisonary::testsupport
