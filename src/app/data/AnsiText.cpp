/*
 * Converts between the widgets' QString and Windows-1252 bytes through UTF-8, and validates by
 * walking the text's code points, refusing it at the first one UnicodeToCp1252 gives a negative
 * value for.
 */
#include "app/data/AnsiText.h"

#include <QChar>

#include <utility>

#include "platform/Cp1252.h"

namespace orisonary {

QValidator::State TAnsiTextValidator::validate(QString& input, int&) const {
  const std::string utf8 = input.toStdString();
  size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t c = NextUtf8(utf8, pos);
    if (UnicodeToCp1252(c) < 0) {
      // Mutable because validate is const; TakeRefused returns it once and resets it to 0.
      refused_ = c;
      return Invalid;
    }
  }
  refused_ = 0;
  return Acceptable;
}

char32_t TAnsiTextValidator::TakeRefused() { return std::exchange(refused_, 0); }

QString RefusedCharacterName(char32_t c) {
  const QString code = QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
  if (!QChar::isPrint(c) || QChar::isSpace(c)) return code;
  return "\"" + QString::fromUcs4(&c, 1) + "\" (" + code + ")";
}

QString FromAnsi(const std::string& bytes) { return QString::fromStdString(Cp1252ToUtf8(bytes)); }

std::string ToAnsi(const QString& text) { return Utf8ToCp1252(text.toStdString()); }

}  // namespace orisonary
