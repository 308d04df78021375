#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "platform/SafeFile.h"
#include "platform/Streams.h"

using namespace orisonary;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orisonary-streams-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

}  // namespace

TEST(MemoryStream, ReadBufferRaisesAtTheEndAndWritesGrow) {
  TMemoryStream s;
  s.WriteString("abcdef");
  s.SetPosition(4);
  char buf[4];
  EXPECT_EQ(s.Read(buf, 4), 2);
  s.SetPosition(4);
  try {
    s.ReadBuffer(buf, 3);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  s.SetPosition(10);
  s.WriteString("z");
  EXPECT_EQ(s.Size(), 11);
  EXPECT_EQ(s.Bytes().substr(6, 4), std::string(4, '\0'));
}

TEST_F(TempDir, FileStreamRoundTripsAndReportsMissingFiles) {
  std::string path = (dir_ / "a.bin").string();
  {
    TFileStream f(path, fmCreate);
    f.WriteString("hello");
    EXPECT_EQ(f.Size(), 5);
  }
  TFileStream f(path, fmOpenRead);
  TMemoryStream m;
  m.CopyFrom(f, 0);
  EXPECT_EQ(m.Bytes(), "hello");
  EXPECT_THROW(TFileStream((dir_ / "none").string(), fmOpenRead), EFOpenError);
}

TEST_F(TempDir, SafeWriterReplacesOnlyOnCommit) {
  fs::path target = dir_ / "journal.bin";
  { std::ofstream(target) << "old"; }
  ::chmod(target.c_str(), 0600);
  {
    TSafeFileWriter w(target.string());
    w.Stream().WriteString("new, never committed");
  }
  EXPECT_EQ(ReadAll(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  SafeWriteFile(target.string(), "new");
  EXPECT_EQ(ReadAll(target), "new");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(TempDir, SafeWriterWhoseRenameFailsRaisesAndLeavesTheTarget) {
  // A folder in the target's place makes the rename fail even for root.
  fs::path target = dir_ / "journal.bin";
  fs::create_directories(target / "kept");
  TSafeFileWriter w(target.string());
  w.Stream().WriteString("new");
  EXPECT_THROW(w.Commit(), EWriteError);
  EXPECT_TRUE(fs::is_directory(target / "kept"));
}

TEST_F(TempDir, SafeWriterLeavesNoTemporaryFileAfterAFailure) {
  fs::path target = dir_ / "journal.bin";
  fs::create_directories(target / "kept");
  EXPECT_THROW(SafeWriteFile(target.string(), "new"), EWriteError);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}
