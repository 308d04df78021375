// Helpers shared by the RTF tests: the Qt application the text documents
// need (offscreen), fixture files and ways to look into a document.
#pragma once

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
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

// Whether anything is drawn in front of the first line of Block (where a
// list marker goes), inside the document's area: the document is painted on
// white and the band of the first line left of its text is searched for a
// pixel that is not white. A marker drawn left of the page is not seen.
inline bool DrawnBeforeFirstLine(QTextDocument& document, const QTextBlock& block) {
  document.setTextWidth(400);
  const QSizeF size = document.size();
  QImage image(static_cast<int>(size.width()) + 1, static_cast<int>(size.height()) + 1, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    document.drawContents(&painter);
  }
  const QRectF box = document.documentLayout()->blockBoundingRect(block);
  const QTextLine line = block.layout()->lineAt(0);
  const int textLeft = static_cast<int>(box.left() + line.x());
  const int top = static_cast<int>(box.top() + line.y());
  const int bottom = static_cast<int>(box.top() + line.y() + line.height());
  for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
    for (int x = 0; x < std::min(textLeft, image.width()); ++x)
      if (image.pixel(x, y) != qRgb(255, 255, 255)) return true;
  return false;
}

}  // namespace orisonary::rtftest
