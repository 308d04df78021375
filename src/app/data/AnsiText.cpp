#include "app/data/AnsiText.h"

#include <QValidator>

#include "platform/Cp1252.h"

namespace orisonary {
namespace {

class TAnsiTextValidator : public QValidator {
 public:
  using QValidator::QValidator;

  State validate(QString& input, int&) const override {
    std::string utf8 = input.toStdString();
    size_t pos = 0;
    while (pos < utf8.size())
      if (UnicodeToCp1252(NextUtf8(utf8, pos)) < 0) return Invalid;
    return Acceptable;
  }
};

}  // namespace

QString FromAnsi(const std::string& bytes) { return QString::fromStdString(Cp1252ToUtf8(bytes)); }

std::string ToAnsi(const QString& text) { return Utf8ToCp1252(text.toStdString()); }

QValidator* NewAnsiTextValidator(QObject* parent) { return new TAnsiTextValidator(parent); }

}  // namespace orisonary
