#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "platform/PipeStream.h"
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

// ---- produced streams ----

namespace {

// Bytes 0..n-1 of a pattern with no short period.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (char& c : s) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  return s;
}

// Writes Bytes in blocks of 1..Block bytes, announcing the size first when told.
void WriteInBlocks(TStream& out, const std::string& bytes, size_t block, bool announce) {
  if (announce) out.ExpectWrite(static_cast<int64_t>(bytes.size()));
  for (size_t at = 0, k = 1; at < bytes.size(); k = k % block + 1) {
    size_t n = std::min(k * 37 % block + 1, bytes.size() - at);
    out.WriteBuffer(bytes.data() + at, static_cast<int64_t>(n));
    at += n;
  }
}

std::string ReadToEnd(TStream& in, size_t chunk) {
  std::string got, buffer(chunk, '\0');
  for (int64_t n; (n = in.Read(buffer.data(), static_cast<int64_t>(chunk))) > 0;) got.append(buffer.data(), n);
  return got;
}

}  // namespace

// What the producer writes reaches the reader whole and in order through a
// bound far smaller than the stream, its size announced or not (an
// unannounced size waits for the end without the bound holding the producer).
TEST(ProducedStream, ReadsWhatIsWrittenInOrderThroughASmallBound) {
  const std::string bytes = Pattern(3 << 20);
  for (bool announce : {true, false}) {
    TProducedStream in([&](TStream& out) { WriteInBlocks(out, bytes, 5000, announce); }, 4096);
    EXPECT_EQ(in.Size(), static_cast<int64_t>(bytes.size())) << announce;
    EXPECT_EQ(ReadToEnd(in, 777), bytes) << announce;
    EXPECT_EQ(in.Position(), static_cast<int64_t>(bytes.size()));
    EXPECT_NO_THROW(in.Finish());
  }
}

// A producer that raises: the reader has what came before, then the error;
// Finish raises it too, also when the reader stopped before the end (the
// producer is let run to its end, its further bytes dropped).
TEST(ProducedStream, TheProducersErrorReachesTheReaderAndFinish) {
  const std::string bytes = Pattern(1 << 20);
  auto failing = [&](TStream& out) {
    WriteInBlocks(out, bytes, 4096, true);
    throw EReadError("CRC Decompression Error !");
  };
  {
    TProducedStream in(failing, 8192);
    std::string got, buffer(1000, '\0');
    try {
      for (int64_t n; (n = in.Read(buffer.data(), 1000)) > 0;) got.append(buffer.data(), n);
      ADD_FAILURE() << "no error at the end";
    } catch (const EReadError& e) {
      EXPECT_STREQ(e.what(), "CRC Decompression Error !");
    }
    EXPECT_EQ(got, bytes);
    EXPECT_THROW(in.Finish(), EReadError);
  }
  {
    TProducedStream in(failing, 8192);
    char head[10];
    in.ReadBuffer(head, sizeof head);
    EXPECT_THROW(in.Finish(), EReadError);
  }
  bool ended = false;
  {
    TProducedStream in([&](TStream& out) { WriteInBlocks(out, bytes, 4096, true); ended = true; }, 8192);
    char head[10];
    in.ReadBuffer(head, sizeof head);
    in.Finish();
    EXPECT_TRUE(ended);
  }
  // Destroyed with the producer held by the bound: it ends, nothing hangs.
  { TProducedStream in([&](TStream& out) { WriteInBlocks(out, bytes, 4096, true); }, 1024); }
}

// The reader may step back (or on) within the block it read last, as a
// buffered reader gives back what it read ahead; elsewhere a seek raises. The
// producer's side cannot be read and seeks only where it stands.
TEST(ProducedStream, SeeksOnlyWithinTheBlockLastRead) {
  const std::string bytes = Pattern(300);
  TProducedStream in([&](TStream& out) {
    EXPECT_EQ(out.Seek(0, soBeginning), 0);
    out.WriteBuffer(bytes.data(), 100);
    EXPECT_THROW(out.Seek(0, soBeginning), EStreamError);
    char c;
    EXPECT_THROW(out.Read(&c, 1), EStreamError);
    out.WriteBuffer(bytes.data() + 100, 200);
  });
  char buffer[150];
  ASSERT_EQ(in.Read(buffer, 150), 100);  // one block at a time
  EXPECT_EQ(in.Seek(-30, soCurrent), 70);
  ASSERT_EQ(in.Read(buffer, 10), 10);
  EXPECT_EQ(std::string(buffer, 10), bytes.substr(70, 10));
  EXPECT_THROW(in.Seek(-81, soCurrent), EStreamError);
  EXPECT_THROW(in.SetPosition(101), EStreamError);
  EXPECT_EQ(ReadToEnd(in, 64), bytes.substr(80));
  EXPECT_THROW(in.Write(buffer, 1), EStreamError);
}

// What the caller writes reaches the consumer whole and in order through a
// bound far smaller than the stream.
TEST(ConsumedStream, TheConsumerReadsWhatIsWrittenInOrder) {
  const std::string bytes = Pattern(3 << 20);
  std::string got;
  TConsumedStream out([&](TStream& in) { got = ReadToEnd(in, 1000); }, 4096);
  WriteInBlocks(out, bytes, 5000, false);
  EXPECT_EQ(out.Size(), static_cast<int64_t>(bytes.size()));
  out.Finish();
  EXPECT_EQ(got, bytes);
}

// A consumer that raises stops the caller at a later write, and Finish
// raises it; one that stops reading early holds no one; neither hangs.
TEST(ConsumedStream, AConsumerThatRaisesOrStopsEarlyStopsNoOne) {
  const std::string block(4096, 'x');
  {
    TConsumedStream out([](TStream& in) {
      char some[10];
      in.ReadBuffer(some, sizeof some);
      throw EWriteError("disk full");
    }, 8192);
    bool raised = false;
    try {
      for (int i = 0; i < 100000; ++i) out.WriteBuffer(block.data(), 4096);
    } catch (const EWriteError& e) {
      raised = true;
      EXPECT_STREQ(e.what(), "disk full");
    }
    EXPECT_TRUE(raised);
    EXPECT_THROW(out.Finish(), EWriteError);
  }
  {
    TConsumedStream out([](TStream& in) {
      char some[10];
      in.ReadBuffer(some, sizeof some);
    }, 8192);
    for (int i = 0; i < 1000; ++i) out.WriteBuffer(block.data(), 4096);
    EXPECT_NO_THROW(out.Finish());
  }
  // Destroyed unfinished: the consumer reads the end.
  bool ended = false;
  {
    TConsumedStream out([&](TStream& in) { ReadToEnd(in, 100); ended = true; });
    out.WriteBuffer(block.data(), 4096);
  }
  EXPECT_TRUE(ended);
}
