// The platform's code page conversions through iconv and its file locks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/FileLocks.h"

using namespace orisonary;

namespace {

TEST(CodePages, ConvertsThroughTheNamedConverters) {
  TCodePageConverter oemToAnsi(437, 1252);
  EXPECT_EQ(oemToAnsi.Convert("\x81\x84 ok"), "\xFC\xE4 ok");  // u-umlaut, a-umlaut
  TCodePageConverter ansiToOem(1252, 437);
  EXPECT_EQ(ansiToOem.Convert("\x80"), "?");  // the euro sign has no CP437 byte
  TCodePageConverter toUtf8(866, CP_UTF8);
  EXPECT_EQ(toUtf8.Convert("\x80"), "\xD0\x90");  // Cyrillic A
  // A character the target lacks is one replacement however many bytes it
  // takes: full-width katakana A (83 41 in page 932), Cyrillic A in UTF-8.
  TCodePageConverter sjisToAnsi(932, 1252);
  EXPECT_EQ(sjisToAnsi.Convert("\x83\x41" "a"), "?a");
  EXPECT_EQ(TCodePageConverter(CP_UTF8, 1252).Convert("\xD0\x90" "a"), "?a");
  TCodePageConverter ansiToSjis(1252, 932);
  EXPECT_EQ(ansiToSjis.Convert("\xD7\xE9"), "\x81\x7E?");  // the multiplication sign; no e-acute
  EXPECT_THROW(TCodePageConverter(867, 1252), EConvertError);
  EXPECT_EQ(IconvNameOfCodePage(868), nullptr);
}

TEST(FileLocks, FailuresOtherThanContentionRaise) {
  char name[] = "/tmp/orisonary-lockXXXXXX";
  int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  int readOnly = ::open(name, O_RDONLY | O_CLOEXEC);
  // An exclusive lock needs a descriptor open for writing: EBADF, not "busy".
  EXPECT_THROW(TryLockRange(readOnly, 10, 1, TLockKind::Exclusive), EStreamError);
  EXPECT_EQ(TryLockRange(readOnly, 10, 1, TLockKind::Shared), TLockResult::Granted);
  EXPECT_THROW(TryLockRange(-1, 10, 1, TLockKind::Shared), EStreamError);
  ::close(readOnly);
  ::close(fd);
  ::unlink(name);
}

TEST(FileLocks, OpenFilesInOneProcessConflict) {
  char name[] = "/tmp/orisonary-lockXXXXXX";
  int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  int other = ::open(name, O_RDWR | O_CLOEXEC);
  EXPECT_EQ(TryLockRange(fd, 5, 1, TLockKind::Exclusive), TLockResult::Granted);
  EXPECT_EQ(TryLockRange(other, 5, 1, TLockKind::Shared), TLockResult::Busy);
  EXPECT_EQ(TryLockRange(other, 6, 1, TLockKind::Exclusive), TLockResult::Granted);
  EXPECT_TRUE(UnlockRange(fd, 5, 1));
  EXPECT_EQ(TryLockRange(other, 5, 1, TLockKind::Shared), TLockResult::Granted);
  ::close(other);
  ::close(fd);
  ::unlink(name);
}

// Only the locks of other open files count, shared and exclusive alike, each
// byte once however its locks lie.
TEST(FileLocks, LocksOfOtherOpenFilesAreCounted) {
  char name[] = "/tmp/orisonary-lockXXXXXX";
  int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  int other = ::open(name, O_RDWR | O_CLOEXEC);
  int third = ::open(name, O_RDONLY | O_CLOEXEC);
  const int64_t far = int64_t{1} << 32;
  EXPECT_EQ(TryLockRange(other, far + 3, 1, TLockKind::Exclusive), TLockResult::Granted);
  EXPECT_EQ(TryLockRange(other, far + 10, 2, TLockKind::Shared), TLockResult::Granted);
  EXPECT_EQ(TryLockRange(third, far + 11, 3, TLockKind::Shared), TLockResult::Granted);
  EXPECT_EQ(TryLockRange(fd, far + 20, 1, TLockKind::Exclusive), TLockResult::Granted);
  EXPECT_EQ(CountLockedByOthers(fd, far, 100), 1 + 4);
  EXPECT_EQ(CountLockedByOthers(fd, far + 4, 7), 1);
  EXPECT_EQ(CountLockedByOthers(third, far, 100), 1 + 2 + 1);
  EXPECT_TRUE(UnlockRange(other, far, 100));
  EXPECT_EQ(CountLockedByOthers(fd, far, 100), 3);
  EXPECT_THROW(CountLockedByOthers(-1, far, 1), EStreamError);
  ::close(third);
  ::close(other);
  ::close(fd);
  ::unlink(name);
}

}  // namespace
