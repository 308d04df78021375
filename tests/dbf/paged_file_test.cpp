#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "ChildProcess.h"
#include "DbfTestUtil.h"
#include "dbf/DbfCommon.h"
#include "dbf/DbfPagedFile.h"

using namespace orisonary;
using orisonary::dbftest::LimitFileSize;
using orisonary::dbftest::ReadAll;
using orisonary::dbftest::WriteAll;

namespace {

// How an exclusive opener's writes reach the file: each with pwrite, or
// into room reserved ahead, stored through a mapping or with pwrite.
enum class Writes { Direct, ReservedMapped, ReservedPwrite };
constexpr Writes kAllWrites[] = {Writes::Direct, Writes::ReservedMapped, Writes::ReservedPwrite};

class PagedFileTest : public dbftest::ScratchDir {
 protected:
  // A file of a 16-byte header and pages of 8 bytes.
  std::unique_ptr<TPagedFile> Open(const std::string& name, TPagedFileMode mode, Writes writes = Writes::Direct) {
    auto file = std::make_unique<TPagedFile>(Path(name));
    file->SetMode(mode);
    file->SetReservedAppends(writes != Writes::Direct);
    file->SetMapReserved(writes == Writes::ReservedMapped);
    file->OpenFile();
    file->SetHeaderSize(16);
    file->SetRecordSize(8);
    return file;
  }
};

// Runs Body in a child process and returns its exit code (Body's result).
int InChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
      code = 98;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PagedFileTest, MissingFileIsNotFoundUnlessAutoCreated) {
  TPagedFile file(Path("missing.dat"));
  try {
    file.OpenFile();
    FAIL() << "opened a missing file";
  } catch (const EDbfError&) {
    FAIL() << "wrong class";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Open: file not found: \"" + Path("missing.dat") + "\"");
  }
  EXPECT_FALSE(file.IsFileOpen());
  file.SetAutoCreate(true);
  file.OpenFile();
  EXPECT_EQ(file.Mode(), opCreateShared);  // read-only + auto-create -> shared create
  EXPECT_TRUE(std::filesystem::exists(Path("missing.dat")));
}

TEST_F(PagedFileTest, RecordCountIgnoresTheTrailingPartialPage) {
  WriteAll(Path("t.dat"), std::string(16 + 3 * 8 + 1, 'x'));
  auto file = Open("t.dat", opReadOnly);
  EXPECT_EQ(file->GetRecordCount(), 3);
  EXPECT_EQ(file->PageOffset(0), 0);
  EXPECT_EQ(file->PageOffset(2), 24);
}

TEST_F(PagedFileTest, ShortHeaderAndLastShortPageReadAsZeros) {
  WriteAll(Path("t.dat"), std::string(10, 'h'));
  auto file = Open("t.dat", opOpenExclusive);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(file->Header()), 16), std::string(10, 'h') + std::string(6, '\0'));
  WriteAll(Path("u.dat"), std::string(16, 'h') + "abc");
  auto other = Open("u.dat", opOpenExclusive);
  char page[8];
  std::memset(page, 'S', sizeof page);  // stale bytes must not survive
  EXPECT_EQ(other->ReadRecord(1, page), 3);
  EXPECT_EQ(std::string(page, 8), std::string("abc") + std::string(5, '\0'));
}

TEST_F(PagedFileTest, HeaderReachesTheFileAtCloseExclusiveAndAtOnceShared) {
  WriteAll(Path("t.dat"), std::string(16, '\0'));
  for (TPagedFileMode mode : {opOpenExclusive, opOpenShared}) {
    auto file = Open("t.dat", mode);
    file->Header()[0] = static_cast<uint8_t>(mode);
    file->WriteHeader();
    EXPECT_EQ(ReadAll(Path("t.dat"))[0], mode == opOpenShared ? mode : 0);
    file->CloseFile();
    EXPECT_EQ(ReadAll(Path("t.dat"))[0], mode);
  }
}

TEST_F(PagedFileTest, SetRecordCountCutsOrExtendsTheFile) {
  WriteAll(Path("t.dat"), std::string(16 + 5 * 8, 'x'));
  auto file = Open("t.dat", opOpenExclusive);
  file->SetRecordCount(2);
  EXPECT_EQ(ReadAll(Path("t.dat")).size(), 32u);
  file->WriteRecord(4, "12345678");
  EXPECT_EQ(file->GetRecordCount(), 4);
}

TEST_F(PagedFileTest, ExclusiveReadAheadNeverServesOverwrittenOrCutBytes) {
  WriteAll(Path("t.dat"), std::string(16, 'h') + "aaaaaaaabbbbbbbbcccccccc");
  auto file = Open("t.dat", opOpenExclusive);
  char page[8];
  file->ReadRecord(1, page);  // fills the window with all three pages
  file->WriteRecord(2, "BBBBBBBB");
  file->ReadRecord(2, page);
  EXPECT_EQ(std::string(page, 8), "BBBBBBBB");
  file->SetRecordCount(1);
  std::memset(page, 'S', sizeof page);
  EXPECT_EQ(file->ReadRecord(3, page), 0);
  EXPECT_EQ(std::string(page, 8), std::string(8, '\0'));
  file->WriteAt(16, "xy", 2);
  EXPECT_EQ(file->ReadRecord(1, page), 8);
  EXPECT_EQ(std::string(page, 8), "xyaaaaaa");
}

// Every write in exclusive use reaches the file when it is made (a process
// that ends without closing loses nothing it wrote), while the read-ahead
// window follows the writes; only inside GatherWrites may writes wait, and
// they are in the file when it returns. Against a model of the bytes, every
// read, the length and the record count must see each write at once. The
// writes mix appends one after the other, writes back into the middle,
// writes beyond the end (leaving a gap of zeros) and cuts. With reserved
// appends the file runs on past the model in zeros until it is closed.
TEST_F(PagedFileTest, ExclusiveWritesReachTheFileAtOnceOrWhenTheGatheringCallEnds) {
  for (Writes writes : kAllWrites) {
    SCOPED_TRACE(static_cast<int>(writes));
    WriteAll(Path("t.dat"), std::string(16, 'h'));
    std::string model(16, 'h');
    auto file = Open("t.dat", opOpenExclusive, writes);
    std::mt19937 random(7);
    auto write = [&](int64_t offset, const std::string& bytes) {
      file->WriteAt(offset, bytes.data(), static_cast<int64_t>(bytes.size()));
      if (model.size() < offset + bytes.size()) model.resize(offset + bytes.size(), '\0');
      model.replace(static_cast<size_t>(offset), bytes.size(), bytes);
    };
    auto check = [&](int step) {
      SCOPED_TRACE(step);
      ASSERT_EQ(file->FileLength(), static_cast<int64_t>(model.size()));
      EXPECT_EQ(file->GetRecordCount(), static_cast<int32_t>((model.size() - 16) / 8));
      const int64_t offset = random() % (model.size() + 8);
      const int64_t count = 1 + random() % 300;
      std::string read(static_cast<size_t>(count), '?');
      const int64_t n = file->ReadAt(offset, read.data(), count);
      const std::string want = offset < static_cast<int64_t>(model.size()) ? model.substr(offset, count) : "";
      ASSERT_EQ(n, static_cast<int64_t>(want.size()));
      EXPECT_EQ(read.substr(0, static_cast<size_t>(n)), want);
    };
    auto step = [&](int n) {
      const unsigned dice = random() % 100;
      const std::string bytes(1 + random() % 40, static_cast<char>('a' + n % 26));
      if (dice < 70) {
        write(static_cast<int64_t>(model.size()), bytes);  // an append
      } else if (dice < 85) {
        write(random() % model.size(), bytes);
      } else if (dice < 92) {
        write(static_cast<int64_t>(model.size()) + random() % 100, bytes);
      } else if (dice < 95) {
        const int32_t records = static_cast<int32_t>((model.size() - 16) / 8);
        const int32_t keep = records > 0 ? static_cast<int32_t>(random() % records) : 0;
        if (keep != records) {  // the same count leaves a partial page as it is
          file->SetRecordCount(keep);
          model.resize(16 + static_cast<size_t>(keep) * 8);
        }
      } else {
        std::string header(16, static_cast<char>('A' + n % 26));
        write(0, header);
      }
      check(n);
    };
    for (int n = 0; n < 4000; ++n) {
      if (random() % 50 == 0) {
        file->GatherWrites([&] {
          for (int k = 0; k < 40; ++k) step(n);
        });
      } else {
        step(n);
      }
      if (writes == Writes::Direct) {
        ASSERT_EQ(ReadAll(Path("t.dat")), model) << n;
      } else if (n % 100 == 0) {
        const std::string bytes = ReadAll(Path("t.dat"));
        ASSERT_EQ(bytes.substr(0, model.size()), model) << n;
        ASSERT_EQ(bytes.find_first_not_of('\0', model.size()), std::string::npos) << n;
      } else {
        std::ifstream in(Path("t.dat"), std::ios::binary);
        std::string bytes(model.size(), '?');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_EQ(bytes, model) << n;
      }
    }
    file->CloseFile();
    EXPECT_EQ(ReadAll(Path("t.dat")), model);
  }
}

// A write the file refuses (here a size limit) is reported by the write
// itself, or, inside GatherWrites, by the gathering call; the bytes written
// before still read back. Room reserved ahead falls back to what the write
// needs when the chunk is refused, and reports when that is refused too.
TEST_F(PagedFileTest, AWriteTheFileRefusesIsReported) {
  for (Writes writes : kAllWrites) {
    for (bool gathered : {false, true}) {
      SCOPED_TRACE(static_cast<int>(writes) * 2 + gathered);
      WriteAll(Path("t.dat"), std::string(16, 'h'));
      const int code = InChild([&] {
        if (!LimitFileSize(16 + 8 * 1000)) return 3;
        auto file = Open("t.dat", opOpenExclusive, writes);
        int32_t written = 0;
        auto writeAll = [&] {
          for (int32_t page = 1; page <= 20000; ++page) {
            file->WriteRecord(page, "abcdefgh");
            written = page;
          }
        };
        try {
          if (gathered)
            file->GatherWrites(writeAll);
          else
            writeAll();
        } catch (const EWriteError&) {
          if ((!gathered || writes != Writes::Direct) && written != 1000) return 5;
          char page[8] = {};
          if (file->ReadRecord(written, page) != 8 || std::string(page, 8) != "abcdefgh") return 4;
          return 0;
        }
        return 1;
      });
      EXPECT_EQ(code, 0);
    }
  }
}

// A file on a tmpfs, where stores go into a mapping of the room reserved
// ahead, filled with a header and pages 1 to 999; then the room is cut off
// behind the writer's back, so that the store of page kPastFirstPage (at
// byte 8008, in the second page of the mapping) lies past the file's end.
constexpr int32_t kPastFirstPage = 1000;
std::unique_ptr<TPagedFile> MappedFileCutBehind(const std::string& path) {
  WriteAll(path, std::string(16, 'h'));
  auto file = std::make_unique<TPagedFile>(path);
  file->SetMode(opOpenExclusive);
  file->SetReservedAppends(true);
  file->OpenFile();
  file->SetHeaderSize(16);
  file->SetRecordSize(8);
  for (int32_t page = 1; page < kPastFirstPage; ++page) file->WriteRecord(page, "abcdefgh");
  EXPECT_EQ(::truncate(path.c_str(), 16 + 8), 0);
  return file;
}

std::string ShmPath(const std::string& name) {
  return "/dev/shm/orisonary-" + name + "-" + std::to_string(::getpid()) + ".dat";
}

// A store into mapped room that the system cannot complete ends in the
// write error, not in SIGBUS; the writes then go on with pwrite.
TEST_F(PagedFileTest, AStoreTheSystemCannotCompleteIsAWriteError) {
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  const std::string path = ShmPath("paged");
  {
    std::unique_ptr<TPagedFile> file = MappedFileCutBehind(path);
    EXPECT_THROW(file->WriteRecord(kPastFirstPage, "ijklmnop"), EWriteError);
    file->WriteRecord(kPastFirstPage, "qrstuvwx");
    char page[8] = {};
    ASSERT_EQ(file->ReadRecord(kPastFirstPage, page), 8);
    EXPECT_EQ(std::string(page, 8), "qrstuvwx");
    file->CloseFile();
  }
  const std::string bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), 16u + 8 * kPastFirstPage);
  EXPECT_EQ(bytes.substr(16, 8), "abcdefgh");
  EXPECT_EQ(bytes.substr(bytes.size() - 8), "qrstuvwx");
  std::filesystem::remove(path);
}

// In the process that runs it: true when a store that faults is the write
// error, which tells that the guard of mapped stores is installed.
bool GuardTurnsAFaultIntoAWriteError(const std::string& name) {
  const std::string path = ShmPath(name);
  bool caught = false;
  {
    std::unique_ptr<TPagedFile> file = MappedFileCutBehind(path);
    try {
      file->WriteRecord(kPastFirstPage, "ijklmnop");
    } catch (const EWriteError&) {
      caught = true;
    }
  }
  std::filesystem::remove(path);
  return caught;
}

// A SIGBUS that no store caused is not the guard's: one sent with raise or
// kill ends a process that has mapped a file, with the default action, as
// it would without the guard. Each runs in a process of its own started
// afresh, where no earlier test installed the guard.
TEST(StoreGuardTest, ASentBusErrorEndsTheProcess) {
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::signal(SIGBUS, SIG_DFL);  // as in a process without a handler of its own (no sanitizer's)
        if (!GuardTurnsAFaultIntoAWriteError("raised")) ::_exit(2);
        ::raise(SIGBUS);
        ::_exit(0);
      },
      ::testing::KilledBySignal(SIGBUS), "");
  EXPECT_EXIT(
      {
        ::signal(SIGBUS, SIG_DFL);
        if (!GuardTurnsAFaultIntoAWriteError("killed")) ::_exit(2);
        ::kill(::getpid(), SIGBUS);
        ::_exit(0);
      },
      ::testing::KilledBySignal(SIGBUS), "");
}

int g_previousCalls = 0;
void PreviousBusAction(int, siginfo_t*, void*) { ++g_previousCalls; }

// A handler the process had before the guard gets every SIGBUS that is not
// the guard's, and the guard stays: a store that faults afterwards is still
// the write error, and no business of that handler.
TEST(StoreGuardTest, AnEarlierHandlerGetsTheSignalsSentAndTheGuardStays) {
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct sigaction action {};
        action.sa_sigaction = PreviousBusAction;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        if (::sigaction(SIGBUS, &action, nullptr) != 0) ::_exit(2);
        if (!GuardTurnsAFaultIntoAWriteError("before")) ::_exit(3);
        ::raise(SIGBUS);
        ::kill(::getpid(), SIGBUS);
        if (g_previousCalls != 2) ::_exit(4);
        if (!GuardTurnsAFaultIntoAWriteError("after")) ::_exit(5);
        ::_exit(g_previousCalls == 2 ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PagedFileTest, ReadOnlyFilesTakeNoWrites) {
  WriteAll(Path("t.dat"), std::string(16, 'a'));
  auto file = Open("t.dat", opReadOnly);
  file->Header()[0] = 'b';
  file->WriteHeader();
  file->WriteRecord(1, "12345678");
  file->CloseFile();
  EXPECT_EQ(ReadAll(Path("t.dat")), std::string(16, 'a'));
}

TEST_F(PagedFileTest, RequireExclusive) {
  WriteAll(Path("t.dat"), std::string(16, 'a'));
  EXPECT_NO_THROW(Open("t.dat", opOpenExclusive)->RequireExclusive());
  try {
    Open("t.dat", opOpenShared)->RequireExclusive();
    FAIL();
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), "Exclusive access is required for this operation.");
  }
}

TEST_F(PagedFileTest, MemoryModeIsPrivateAndNeverForcedToDisk) {
  auto file = Open("mem.dat", opMemory);
  file->WriteRecord(1, "abcdefgh");
  file->ForceExclusive();
  EXPECT_EQ(file->Mode(), opMemory);
  char page[8];
  file->ReadRecord(1, page);
  EXPECT_EQ(std::string(page, 8), "abcdefgh");
  EXPECT_FALSE(std::filesystem::exists(Path("mem.dat")));
}

TEST_F(PagedFileTest, LocksAreNoOpsOutsideSharedAccess) {
  WriteAll(Path("t.dat"), std::string(16, 'a'));
  for (TPagedFileMode mode : {opOpenExclusive, opReadOnly}) {
    auto file = Open("t.dat", mode);
    EXPECT_TRUE(file->LockPage(7, false));
    EXPECT_TRUE(file->LockPage(7, false));
    EXPECT_TRUE(file->UnlockPage(7));
  }
}

TEST_F(PagedFileTest, TwoObjectsInOneProcessConflictLikeTwoProcesses) {
  WriteAll(Path("t.dat"), std::string(16, 'a'));
  auto first = Open("t.dat", opOpenShared);
  auto second = Open("t.dat", opOpenShared);
  ASSERT_TRUE(first->LockPage(7, false));
  EXPECT_FALSE(second->LockPage(7, false));
  EXPECT_TRUE(second->LockPage(8, false));
  EXPECT_FALSE(first->LockPage(7, false));  // held already: refused, never waited for
  EXPECT_FALSE(first->LockPage(7, true));
  EXPECT_FALSE(second->UnlockPage(7));  // not second's lock
  EXPECT_TRUE(first->UnlockPage(7));
  EXPECT_TRUE(second->LockPage(7, false));
  EXPECT_FALSE(first->UnlockPage(7));
}

TEST_F(PagedFileTest, APageHeldByOneProcessIsRefusedToAnother) {
  WriteAll(Path("t.dat"), std::string(16, 'a'));
  for (bool highOffsets : {true, false}) {
    auto parent = Open("t.dat", opOpenShared);
    parent->SetHighLockOffsets(highOffsets);
    ASSERT_TRUE(parent->LockPage(7, false));
    int code = InChild([&] {
      auto child = Open("t.dat", opOpenShared);
      child->SetHighLockOffsets(highOffsets);
      bool seven = child->LockPage(7, false);
      bool eight = child->LockPage(8, false);
      return (seven ? 1 : 0) + (eight ? 2 : 0);
    });
    EXPECT_EQ(code, 2) << "high offsets " << highOffsets;
    ASSERT_TRUE(parent->UnlockPage(7));
    EXPECT_EQ(InChild([&] { return Open("t.dat", opOpenShared)->LockPage(7, false) ? 1 : 0; }), 1);
  }
}

TEST_F(PagedFileTest, AWaitingLockIsGrantedOnceTheHolderLetsGo) {
  WriteAll(Path("t.dat"), std::string(16, 'a'));
  auto parent = Open("t.dat", opOpenShared);
  ASSERT_TRUE(parent->LockPage(0, false));
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    auto child = Open("t.dat", opOpenShared);
    bool busy = !child->LockPage(0, false);
    char signal = 'w';
    (void)!::write(pipeFds[1], &signal, 1);
    bool granted = child->LockPage(0, true);
    ::_exit(busy && granted ? 0 : 1);
  }
  ::close(pipeFds[1]);
  char signal;
  ASSERT_EQ(::read(pipeFds[0], &signal, 1), 1);
  parent->UnlockPage(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(pipeFds[0]);
}

TEST_F(PagedFileTest, ExclusiveOpenExcludesOtherWritersButNotReaders) {
  WriteAll(Path("t.dat"), std::string(16, 'a'));
  auto exclusive = Open("t.dat", opOpenExclusive);
  auto tryOpen = [&](TPagedFileMode mode) {
    return InChild([&] {
      try {
        Open("t.dat", mode);
        return 0;
      } catch (const EFOpenError&) {
        return 1;
      }
    });
  };
  EXPECT_EQ(tryOpen(opOpenShared), 1);
  EXPECT_EQ(tryOpen(opOpenExclusive), 1);
  EXPECT_EQ(tryOpen(opCreateShared), 1);
  EXPECT_EQ(tryOpen(opReadOnly), 0);
  EXPECT_EQ(ReadAll(Path("t.dat")), std::string(16, 'a'));  // the refused create did not empty it
  exclusive->CloseFile();

  auto shared = Open("t.dat", opOpenShared);
  EXPECT_EQ(tryOpen(opOpenShared), 0);
  EXPECT_EQ(tryOpen(opOpenExclusive), 1);
  EXPECT_THROW(Open("t.dat", opOpenExclusive), EFOpenError);  // a second object in this process too
}

TEST_F(PagedFileTest, ForceExclusiveFallsBackWhileAnotherOpenerHoldsTheFile) {
  WriteAll(Path("t.dat"), std::string(16, 'a'));
  auto first = Open("t.dat", opOpenShared);
  auto second = Open("t.dat", opOpenShared);
  first->ForceExclusive();
  EXPECT_EQ(first->Mode(), opOpenShared);
  EXPECT_TRUE(first->IsFileOpen());
  second->CloseFile();
  first->ForceExclusive();
  EXPECT_EQ(first->Mode(), opOpenExclusive);
  EXPECT_NO_THROW(first->RequireExclusive());
  first->ReleaseExclusive();
  EXPECT_EQ(first->Mode(), opOpenShared);
}

}  // namespace
