// Reading printed and exported files back with tools nobody here wrote:
// pdftotext (poppler-utils) for the text of a PDF, Python's zipfile for the
// strings of an .xlsx workbook.
#pragma once

#include <stdio.h>

#include <memory>
#include <optional>
#include <string>

namespace orisonary::testsupport {

// Runs Command through the shell and returns what it wrote on stdout.
inline std::string RunCommand(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return std::string();
  std::string out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return out;
}

inline bool HavePdfToText() { return RunCommand("command -v pdftotext") != ""; }

// The text of the PDF at Path in drawing order, pages separated by form
// feeds; none when pdftotext is missing.
inline std::optional<std::string> PdfText(const std::string& path) {
  if (!HavePdfToText()) return std::nullopt;
  return RunCommand("pdftotext -raw -enc UTF-8 '" + path + "' - 2>&1");
}

// The shared strings and the first sheet of the .xlsx workbook at Path, as
// their XML texts, or the error Python reports.
inline std::string XlsxContents(const std::string& path) {
  return RunCommand(
      "/usr/bin/python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "names = z.namelist()\n"
      "for n in (\"xl/sharedStrings.xml\", \"xl/worksheets/sheet1.xml\"):\n"
      "    if n in names: sys.stdout.write(z.read(n).decode(\"utf-8\"))\n"
      "' '" + path + "' 2>&1");
}

// The extension a spreadsheet file's first bytes call for: ".xlsx" for a
// zip package (an Office Open XML workbook), ".xls" for an OLE compound
// file (a BIFF workbook), empty for anything else.
inline std::string SpreadsheetExtensionOfBytes(const std::string& path) {
  char magic[4] = {};
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file || std::fread(magic, 1, sizeof magic, file.get()) != sizeof magic) return std::string();
  const std::string bytes(magic, sizeof magic);
  if (bytes == std::string("PK\x03\x04", 4)) return ".xlsx";
  if (bytes == std::string("\xD0\xCF\x11\xE0", 4)) return ".xls";
  return std::string();
}

}  // namespace orisonary::testsupport
