// The prayer category table, data/Prayer Categories.DBF: one row per
// petition of the Lord's Prayer. The program carries its own eleven rows
// (resources/categories/prayer-categories.txt) and writes them into a table
// that is missing or holds no record, so that a first start can file a
// request under a category.
#pragma once

#include <string>
#include <vector>

#include "app/data/PrayerItem.h"

namespace orisonary {

// The category phrased after the Lord's Prayer in four Bible versions, a
// descriptive reminder and the category number 1..11.
inline constexpr TFieldDescription kPrayerCategoryFields[] = {
    {"LORD_TRES", ftString, 70}, {"LORD_KJ", ftString, 70},  {"LORD_NLT", ftString, 70},
    {"LORD_NIV", ftString, 70},  {"PRAY_CAT", ftString, 35}, {"MY_ORDER", ftSmallint, 0}};

inline constexpr char kPrayerCategoriesFile[] = "Prayer Categories.DBF";

struct TPrayerCategoryRow {
  int Order = 0;
  std::string Kj, Tres, Niv, Nlt, Cat;
};

// The eleven rows the program carries, in MY_ORDER order. Raises Exception
// when the resource is missing or a row does not fit its fields.
std::vector<TPrayerCategoryRow> ShippedPrayerCategories();

// When the category table in Folder (its name matched without regard to
// case) is missing, an empty file, or a table without any record (deleted
// ones included), writes the shipped rows into a new table in a private
// folder beside it and renames that over it. A table that holds records, or
// that cannot be read as a table, is left byte for byte as it is (opening it
// afterwards reports the damage). Returns whether it wrote. Raises Exception
// when the new table cannot be written; the old file is then as it was.
// REQUIRES: Folder ends in "/" and exists.
bool WriteShippedPrayerCategories(const std::string& folder);

}  // namespace orisonary
