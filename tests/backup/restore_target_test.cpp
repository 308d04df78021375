// Where a stored entry name lands: Windows and Linux names, flat, by full
// path, and to the original path; refused names give nothing.
#include <gtest/gtest.h>

#include "backup/RestoreTarget.h"

namespace orisonary {
namespace {

TEST(RestoreTarget, StoredNamesMapIntoTheRestoreFolder) {
  struct Case {
    const char* stored;
    const char* restorePath;
    bool fullPath;
    const char* expected;  // nullptr: refused
  };
  const Case cases[] = {
      {"c:\\prog\\data\\journal.bin", "/restore", false, "/restore/journal.bin"},
      {"c:\\prog\\data\\journal.bin", "/restore/", true, "/restore/prog/data/journal.bin"},
      {"/home/u/Orisonary/data/todo.bin", "/restore", true, "/restore/home/u/Orisonary/data/todo.bin"},
      {"/home/u/Orisonary/Main.ini", "/restore", false, "/restore/Main.ini"},
      {"data/todo.bin", "/restore", true, "/restore/data/todo.bin"},
      {"/prog/data/journal.bin", "", false, "/prog/data/journal.bin"},
      {"/prog/Main.ini", "", true, "/prog/Main.ini"},
      {"/prog", "", false, nullptr},
      {"/program/x", "", false, nullptr},
      {"/other/x", "", false, nullptr},
      {"c:\\prog\\x", "", false, nullptr},
      {"prog/x", "", false, nullptr},
      {"/prog/../etc/passwd", "", false, nullptr},
      {"../x", "/restore", false, nullptr},
      {"a/./x", "/restore", false, nullptr},
      {"a\\\\x", "/restore", true, nullptr},
      {"x/", "/restore", false, nullptr},
      {"c:", "/restore", false, nullptr},
      {"\\\\server\\share\\x", "/restore", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    auto target = ResolveRestoreTarget(c.stored, c.restorePath, c.fullPath, "/prog/");
    if (c.expected == nullptr) {
      EXPECT_FALSE(target.has_value());
    } else {
      ASSERT_TRUE(target.has_value());
      EXPECT_EQ(target->Path(), c.expected);
    }
  }
}

TEST(RestoreTarget, OriginalPathKeepsTheProgramFolderAsTheTrustedBase) {
  auto target = ResolveRestoreTarget("/prog/data/sub/journal.bin", "", false, "/prog");
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->Base, "/prog/");
  EXPECT_EQ(target->Folders, (std::vector<std::string>{"data", "sub"}));
  EXPECT_EQ(target->Name, "journal.bin");
}

}  // namespace
}  // namespace orisonary
