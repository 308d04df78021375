// The prayer item record of the journal table (journal.bin): its 23 fields
// in the order the table defines them. None is required; strings hold 8-bit
// text of at most Size characters; the four memos hold rich text.
#pragma once

#include "platform/FieldTypes.h"

namespace orisonary {

struct TFieldDescription {
  const char* Name;
  TFieldType Type;
  int Size;
};

inline constexpr TFieldDescription kPrayerItemFields[] = {
    {"PRINT", ftBoolean, 0},       {"REQUST_TXT", ftString, 254}, {"PRINT_CAT", ftString, 100},
    {"GOD_SH_TXT", ftString, 254}, {"ATTACHED_V", ftString, 254}, {"MY_THO_TXT", ftString, 254},
    {"ARCHIVE", ftBoolean, 0},     {"DATE_LAST", ftDate, 0},      {"LORDS_ORD", ftSmallint, 0},
    {"FREQUENCY", ftString, 10},   {"RESTRICTED", ftString, 15},  {"VERSE_REFE", ftString, 15},
    {"BIBLE_VERS", ftString, 10},  {"MEMORY_LIS", ftBoolean, 0},  {"PRAISE_LIS", ftBoolean, 0},
    {"USER_NAME", ftString, 20},   {"USER_PWORD", ftString, 20},  {"DATE_ENTER", ftDate, 0},
    {"DUETOPRAY", ftBoolean, 0},   {"REQUEST", ftMemo, 0},        {"GODSHOWED", ftMemo, 0},
    {"VERSES", ftMemo, 0},         {"THOUGHTS", ftMemo, 0}};

}  // namespace orisonary
