/*
 * Appends five records using lower-case field names, then walks from the first record, checking
 * that each ID and RecNo follow append order and that the walk ends after five.
 */
#include <gtest/gtest.h>

#include "store/vyrMemTable.h"

using namespace orisonary;

TEST(MemTableSmoke, AppendWalkEdit) {
  TvyrMemTable t;
  t.FieldDefs().Add("ID", ftInteger);
  t.FieldDefs().Add("NAME", ftString, 20);
  t.CreateTable();
  t.Open();
  for (int i = 0; i < 5; ++i) {
    t.Append();
    t.FieldByName("id")->SetAsInteger(i);
    t.FieldByName("name")->SetAsString("n" + std::to_string(i));
    t.Post();
  }
  EXPECT_EQ(t.RecordCount(), 5);
  t.First();
  int n = 0;
  while (!t.Eof()) {
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), n);
    EXPECT_EQ(t.RecNo(), n + 1);
    ++n;
    t.Next();
  }
  EXPECT_EQ(n, 5);
}
