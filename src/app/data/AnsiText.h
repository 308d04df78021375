// The windows' text boundary for the user list: names and passwords are
// Windows-1252 text in the program and in its files, QString in the widgets.
#pragma once

#include <QString>

#include <string>

class QObject;
class QValidator;

namespace orisonary {

QString FromAnsi(const std::string& bytes);
// REQUIRES: Text holds only characters Windows-1252 has (see AnsiTextValidator).
std::string ToAnsi(const QString& text);

// A validator that refuses characters Windows-1252 has no byte for, so that
// no two typed names or passwords become the same stored text.
QValidator* NewAnsiTextValidator(QObject* parent);

}  // namespace orisonary
