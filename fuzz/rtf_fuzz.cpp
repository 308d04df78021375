// Feeds arbitrary bytes to the RTF reader, to the plain-text extraction and,
// for what the reader made, to the writer and the reader again. Checks that
// the plain text equals the document's (DocumentPlainText), and that a written document reads
// back to the same text.
#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "controls/RtfPlainText.h"
#include "controls/RtfReader.h"
#include "controls/RtfWriter.h"

namespace {

void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "rtf_fuzz";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnsureApplication();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  QTextDocument document;
  orisonary::RtfToDocument(bytes, document);
  QString text = orisonary::DocumentPlainText(document);
  if (orisonary::RtfToPlainText(bytes) != text) std::abort();
  if (orisonary::RtfToPlainText(bytes, 10) != text.left(10)) std::abort();
  std::string rtf = orisonary::DocumentToRtf(document);
  for (char c : rtf)
    if (static_cast<unsigned char>(c) >= 0x80) std::abort();
  QTextDocument again;
  orisonary::RtfToDocument(rtf, again);
  if (orisonary::DocumentPlainText(again) != text) std::abort();
  return 0;
}
