// An independent check of the coder's bit stream: the LHA archive method
// "-lh1-" is the same LZHUF code (4096-byte ring prefilled with spaces,
// 60-byte matches, adaptive Huffman tree, fixed position code). The test wraps
// our code in a hand-built level-0 LHA header and asks Debian's lhasa to
// extract it; lhasa checks the CRC-16 of what it decodes and fails otherwise.
// Skipped when lhasa is not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <unistd.h>

#include "lzh_test_util.h"
#include "platform/ByteOrder.h"

namespace orisonary {
namespace {

namespace fs = std::filesystem;

// CRC-16 of LHA (reflected polynomial A001, preset 0).
uint16_t Crc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// Level-0 header: size, checksum, "-lh1-", packed and original size, DOS
// time, attribute, level 0, name length, name, CRC-16; then the code; then
// the archive's end mark 00.
std::string LhaArchive(const std::string& original, const std::string& code) {
  const std::string name = "f.txt";
  std::string body = "-lh1-";
  char word[4];
  PutLE32(word, static_cast<uint32_t>(code.size()));
  body.append(word, 4);
  PutLE32(word, static_cast<uint32_t>(original.size()));
  body.append(word, 4);
  PutLE32(word, 0x5A8E0000);
  body.append(word, 4);
  body += '\x20';
  body += '\x00';
  body += static_cast<char>(name.size());
  body += name;
  PutLE16(word, Crc16(original));
  body.append(word, 2);
  unsigned sum = 0;
  for (unsigned char b : body) sum += b;
  std::string archive;
  archive += static_cast<char>(body.size());
  archive += static_cast<char>(sum & 0xFF);
  return archive + body + code + std::string(1, '\0');
}

bool HaveLhasa() { return std::system("command -v lhasa >/dev/null 2>&1") == 0; }

TEST(LzhLhasaOracle, LhasaExtractsOurCode) {
  if (!HaveLhasa()) GTEST_SKIP() << "lhasa is not installed";
  std::mt19937 rng(9);
  std::string random(100000, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  const std::string text = lzh_test::RtfLikeText(300000);
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"one byte", "a"},
      {"60 bytes", text.substr(0, 60)},
      {"61 bytes", text.substr(0, 61)},
      {"spaces against the ring", std::string(5000, ' ') + text.substr(0, 1000)},
      {"run longer than the ring", std::string(20000, 'q')},
      {"random (rebuilds)", random},
      {"text (rebuilds)", text},
  };
  fs::path dir = fs::temp_directory_path() / ("lzh_lhasa_" + std::to_string(::getpid()));
  for (const auto& [name, original] : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "a.lzh", std::ios::binary) << LhaArchive(original, lzh_test::Compress(original));
    std::string command = "cd '" + dir.string() + "' && lhasa -xq a.lzh >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << name;
    std::ifstream extracted(dir / "f.txt", std::ios::binary);
    std::stringstream got;
    got << extracted.rdbuf();
    EXPECT_EQ(got.str(), original) << name;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orisonary
