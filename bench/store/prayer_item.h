// The prayer item record the store benchmarks load: its 23 fields in order.
#pragma once

#include "platform/FieldTypes.h"

namespace orisonary::bench {

// For string fields, size is the length; for every other type it is 0.
struct PrayerColumn {
  const char* name;
  TFieldType type;
  int size;
};

// The entries follow the record's field order. Strings carry their lengths, and the four formatted
// memos come last.
constexpr PrayerColumn kPrayerItem[] = {
    {"PRINT", ftBoolean, 0},     {"REQUST_TXT", ftString, 254}, {"PRINT_CAT", ftString, 100},
    {"GOD_SH_TXT", ftString, 254}, {"ATTACHED_V", ftString, 254}, {"MY_THO_TXT", ftString, 254},
    {"ARCHIVE", ftBoolean, 0},   {"DATE_LAST", ftDate, 0},      {"LORDS_ORD", ftSmallint, 0},
    {"FREQUENCY", ftString, 10}, {"RESTRICTED", ftString, 15},  {"VERSE_REFE", ftString, 15},
    {"BIBLE_VERS", ftString, 10}, {"MEMORY_LIS", ftBoolean, 0}, {"PRAISE_LIS", ftBoolean, 0},
    {"USER_NAME", ftString, 20}, {"USER_PWORD", ftString, 20},  {"DATE_ENTER", ftDate, 0},
    {"DUETOPRAY", ftBoolean, 0}, {"REQUEST", ftFmtMemo, 0},     {"GODSHOWED", ftFmtMemo, 0},
    {"VERSES", ftFmtMemo, 0},    {"THOUGHTS", ftFmtMemo, 0}};

}  // namespace orisonary::bench
