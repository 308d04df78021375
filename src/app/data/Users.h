// The user list of the journal and the password values that guard it.
//
// The list lives in the per-user store (platform/UserStore.h), section USERS
// of the key named after the application title, all values strings:
//   NumberOfUsers      N, in decimal ("0" when missing)
//   USER<n>            the name of user n, n = 1..N ("error" when missing)
//   USER<n>PASSWORD    the password value of user n ("error" when missing)
// Users occupy 1..N without gaps, in the order they were added. Names are
// Windows-1252 text; the journal's USER_NAME and the to-do list's USER
// fields hold them unchanged. No two names look alike: a name is unique
// without regard to letter case and to blanks before, after and between
// its words (UserNameKey). Names stored before this rule keep working as
// they are; only a new name is trimmed and checked against them.
//
// A password value has one of two forms:
//   hashed  "PBKDF2-SHA256$<iterations>$<salt>$<result>": PBKDF2 with
//           HMAC-SHA-256 over the password's bytes, the salt 16 random bytes
//           as 32 lower-case hex digits, the result 32 bytes as 64 lower-case
//           hex digits. The only form written (100000 iterations).
//   legacy  EnDeCode(name + first character of the decimal slot number +
//           password): what older versions stored. Read, never written; a
//           legacy value that verifies is replaced by the hashed form.
// A value that splits into four "$" fields whose first is the tag is hashed;
// every other value is legacy. A missing value ("error") opens with nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/DataSet.h"

namespace orisonary {

// The legacy transform: every byte replaced by its complement (255 - byte).
// It is its own inverse.
std::string EnDeCode(std::string_view s);

// A new hashed-form value of Password, with a fresh random salt.
std::string HashPassword(std::string_view password);

// True when Value is in the hashed form (whether or not its fields are sound).
bool IsHashedPasswordValue(std::string_view value);

// True when Value, the password value of user N named Name, opens with Entry.
// A hashed value whose count, salt or result is malformed opens with nothing.
bool PasswordMatches(std::string_view value, std::string_view name, int n, std::string_view entry);

// The longest name a new user gets: the user fields of prayer items and
// to-do items hold this many characters (bytes of Windows-1252 text), so a
// longer name would no longer equal what they hold.
constexpr size_t kMaxUserNameLength = 20;

// The name a new user gets from the text typed: blanks (spaces, no-break
// spaces, control characters) before and after it dropped and every run of
// blanks inside it made one space, then cut to kMaxUserNameLength and any
// blank the cut left at its end dropped. Empty when Text holds no name.
std::string NewUserName(std::string_view text);

// What two names that look alike in the list share: the name with its
// blanks as NewUserName leaves them (not cut), upper-cased with the
// Windows-1252 letters.
std::string UserNameKey(std::string_view name);

// True when Text and one of Names have the same UserNameKey.
bool IsNameInUse(const std::vector<std::string>& names, std::string_view text);

// The user list in the per-user store. Every call reads the store anew.
// Writes raise EIniFileException when the store cannot be written.
class TUserList {
 public:
  static constexpr char kSection[] = "USERS";
  // A count above this is taken for damage rather than users.
  static constexpr int kMaxUsers = 1000;

  TUserList() = default;
  TUserList(const TUserList&) = delete;
  TUserList& operator=(const TUserList&) = delete;

  // Raises EConvertError when NumberOfUsers is not a decimal integer in
  // 0..kMaxUsers.
  int NumberOfUsers() const;
  std::string UserName(int n) const;
  std::string PasswordValue(int n) const;
  // USER1..USERN in slot order.
  std::vector<std::string> Names() const;

  // Stores Name as user N + 1 with the value of the empty password.
  void AddUser(const std::string& name);

  // True when the last slot named Name does not open with the empty password.
  // False when no slot holds Name.
  bool HasPassword(std::string_view name) const;

  // True when a slot named Name opens with Entry. A legacy value that opens
  // is re-stored in the hashed form (best effort: a store that cannot be
  // written keeps the legacy value and the answer stands).
  bool CheckPassword(std::string_view name, std::string_view entry);

  // Stores the hashed value of Password for the first slot named Name;
  // false when no slot holds Name.
  bool SetPassword(std::string_view name, std::string_view password);

  // Removes the first slot named Name: the users after it move down one
  // slot, taking their password values along (a legacy value, which depends
  // on the slot number, is re-stored hashed), and the last slot's values are
  // deleted. False when no slot holds Name.
  bool RemoveUser(std::string_view name);

 private:
  // The value slot N + 1's password value gets when it moves to slot N.
  std::string MovedPasswordValue(int from) const;
};

// Deletes every record of Table whose Field equals User (exactly), whatever
// the table's filter: the walk runs with the filter off and the controls
// detached, and both are restored afterwards. A pending edit is posted first.
// Returns the number of records deleted. REQUIRES: Table is open.
int DeleteUserItems(TDataSet& table, const std::string& field, std::string_view user);

}  // namespace orisonary
