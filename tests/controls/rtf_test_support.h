// Helpers shared by the RTF tests: the Qt application the text documents
// need (offscreen), fixture files and ways to look into a document.
#pragma once

#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/qt_app.h"

namespace orisonary::rtftest {

inline void EnsureApplication() { qttest::EnsureQtApplication(); }

inline std::string ReadTestFile(const std::string& name) {
  std::ifstream in(std::string(ORISONARY_TEST_DATA) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<QTextBlock> Blocks(const QTextDocument& document) {
  std::vector<QTextBlock> blocks;
  for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) blocks.push_back(b);
  return blocks;
}

// The character format at the first occurrence of Text in Document.
inline QTextCharFormat FormatOf(const QTextDocument& document, const QString& text) {
  for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().text().contains(text)) return it.fragment().charFormat();
  return QTextCharFormat();
}

inline QString FamilyOf(const QTextCharFormat& format) {
  QString family = format.property(QTextFormat::FontFamilies).toStringList().value(0);
  return family.isEmpty() ? format.property(QTextFormat::FontFamily).toString() : family;
}

inline QColor ColorOf(const QTextCharFormat& format) {
  return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : QColor();
}

}  // namespace orisonary::rtftest
