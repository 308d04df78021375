// The windows' text boundary for the user list: names and passwords are
// Windows-1252 text in the program and in its files, QString in the widgets.
#pragma once

#include <QString>
#include <QValidator>

#include <string>

class QObject;

namespace orisonary {

QString FromAnsi(const std::string& bytes);
// REQUIRES: Text holds only characters Windows-1252 has (see TAnsiTextValidator).
std::string ToAnsi(const QString& text);

// A validator that refuses characters Windows-1252 has no byte for, so that
// no two typed names or passwords become the same stored text. It keeps the
// first such character of the last text it refused, so that the window can
// say why the text did not go in.
class TAnsiTextValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
  // The character that made the last text refused, and forgets it; 0 when
  // the last text was taken.
  char32_t TakeRefused();

 private:
  mutable char32_t refused_ = 0;
};

// How a refused character is named to the user: its code (U+3000), after
// the character itself in quotes when it shows ("Ω" (U+03A9)); a blank or
// an invisible character is named by its code alone.
QString RefusedCharacterName(char32_t c);

}  // namespace orisonary
