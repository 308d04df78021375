#include "app/data/Users.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <optional>

#include "platform/Exceptions.h"
#include "platform/Finally.h"
#include "platform/Fields.h"
#include "platform/IniFile.h"
#include "platform/MyUnit.h"
#include "platform/SettingText.h"
#include "platform/SysStrings.h"

namespace orisonary {
namespace {

constexpr char kHashTag[] = "PBKDF2-SHA256";
constexpr int kHashIterations = 100000;
// Counts read from a value above this are refused, so that a damaged or
// planted value cannot hold the sign-in for minutes.
constexpr long kMaxHashIterations = 10000000;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
constexpr char kMissing[] = "error";

using THash = std::array<unsigned char, kHashBytes>;

std::string UserKey(int n) { return "USER" + std::to_string(n); }
std::string PasswordKey(int n) { return UserKey(n) + "PASSWORD"; }

// The first character of N in decimal: "1" for users 1 and 10 to 19.
char SlotDigit(int n) { return std::to_string(n)[0]; }

std::string LegacyValue(std::string_view name, int n, std::string_view entry) {
  std::string text(name);
  text += SlotDigit(n);
  text += entry;
  return EnDeCode(text);
}

THash Pbkdf2(std::string_view password, const unsigned char* salt, size_t saltSize, int iterations) {
  THash out{};
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, static_cast<int>(saltSize),
                        iterations, EVP_sha256(), static_cast<int>(out.size()), out.data()) != 1)
    throw Exception("The password could not be hashed.");
  return out;
}

std::string ToHex(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex of exactly Size bytes into Out; false when malformed.
bool FromHex(std::string_view hex, unsigned char* out, size_t size) {
  if (hex.size() != size * 2) return false;
  for (size_t i = 0; i < size; ++i) {
    int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return true;
}

std::vector<std::string_view> SplitDollar(std::string_view value) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t end = value.find('$', start);
    fields.push_back(value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

bool ConstantTimeEqual(const unsigned char* a, const unsigned char* b, size_t size) {
  return CRYPTO_memcmp(a, b, size) == 0;
}

bool HashedValueMatches(std::string_view value, std::string_view entry) {
  std::vector<std::string_view> f = SplitDollar(value);
  int32_t iterations = 0;
  if (!TryDecimalToInt(f[1], iterations) || iterations < 1 || iterations > kMaxHashIterations) return false;
  std::array<unsigned char, kSaltBytes> salt;
  THash expected;
  if (!FromHex(f[2], salt.data(), salt.size()) || !FromHex(f[3], expected.data(), expected.size())) return false;
  THash actual = Pbkdf2(entry, salt.data(), salt.size(), iterations);
  return ConstantTimeEqual(actual.data(), expected.data(), expected.size());
}

bool LegacyValueMatches(std::string_view value, std::string_view name, int n, std::string_view entry) {
  std::string expected = LegacyValue(name, n, entry);
  if (expected.size() != value.size()) return false;
  return ConstantTimeEqual(reinterpret_cast<const unsigned char*>(expected.data()),
                           reinterpret_cast<const unsigned char*>(value.data()), expected.size());
}

// Blanks look like a space, or like nothing, in the list of names: the
// control characters, the space and the no-break space (0xA0).
bool IsBlank(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7F || byte == 0xA0;
}

// Text without blanks at either end, each run of blanks inside it one space.
std::string SingleSpaced(std::string_view text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    if (IsBlank(c)) {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

}  // namespace

std::string EnDeCode(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(255 - static_cast<unsigned char>(c));
  return out;
}

std::string HashPassword(std::string_view password) {
  std::array<unsigned char, kSaltBytes> salt;
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
    throw Exception("No random salt could be drawn for the password.");
  THash hash = Pbkdf2(password, salt.data(), salt.size(), kHashIterations);
  return std::string(kHashTag) + "$" + std::to_string(kHashIterations) + "$" + ToHex(salt.data(), salt.size()) +
         "$" + ToHex(hash.data(), hash.size());
}

bool IsHashedPasswordValue(std::string_view value) {
  std::vector<std::string_view> f = SplitDollar(value);
  return f.size() == 4 && f[0] == kHashTag;
}

bool PasswordMatches(std::string_view value, std::string_view name, int n, std::string_view entry) {
  if (IsHashedPasswordValue(value)) return HashedValueMatches(value, entry);
  return LegacyValueMatches(value, name, n, entry);
}

std::string NewUserName(std::string_view text) {
  std::string name = SingleSpaced(text);
  if (name.size() > kMaxUserNameLength) name.resize(kMaxUserNameLength);
  if (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::string UserNameKey(std::string_view name) { return AnsiUpperCase(SingleSpaced(name)); }

bool IsNameInUse(const std::vector<std::string>& names, std::string_view text) {
  const std::string key = UserNameKey(text);
  for (const std::string& name : names)
    if (UserNameKey(name) == key) return true;
  return false;
}

// ---- TUserList ----

int TUserList::NumberOfUsers() const {
  std::string text = ReadRegString(kSection, "NumberOfUsers", "0");
  int32_t n = 0;
  if (!TryDecimalToInt(text, n) || n < 0 || n > kMaxUsers)
    throw EConvertError("'" + text + "' is not a valid integer value");
  return n;
}

std::string TUserList::UserName(int n) const { return ReadRegString(kSection, UserKey(n), kMissing); }

std::string TUserList::PasswordValue(int n) const { return ReadRegString(kSection, PasswordKey(n), kMissing); }

std::vector<std::string> TUserList::Names() const {
  std::vector<std::string> names;
  int count = NumberOfUsers();
  for (int n = 1; n <= count; ++n) names.push_back(UserName(n));
  return names;
}

void TUserList::AddUser(const std::string& name) {
  int n = NumberOfUsers() + 1;
  // The slot is filled before it is counted, so a failed write never leaves
  // a counted slot without a name.
  WriteRegString(kSection, UserKey(n), name);
  WriteRegString(kSection, PasswordKey(n), HashPassword(""));
  WriteRegString(kSection, "NumberOfUsers", std::to_string(n));
}

bool TUserList::HasPassword(std::string_view name) const {
  bool required = false;
  int count = NumberOfUsers();
  for (int n = 1; n <= count; ++n)
    if (UserName(n) == name) required = !PasswordMatches(PasswordValue(n), name, n, "");
  return required;
}

bool TUserList::CheckPassword(std::string_view name, std::string_view entry) {
  bool verified = false;
  int count = NumberOfUsers();
  for (int n = 1; n <= count; ++n) {
    if (UserName(n) != name) continue;
    std::string value = PasswordValue(n);
    if (!PasswordMatches(value, name, n, entry)) continue;
    verified = true;
    if (IsHashedPasswordValue(value)) continue;
    try {
      WriteRegString(kSection, PasswordKey(n), HashPassword(entry));
    } catch (const EIniFileException&) {
      // The legacy value still opens; it is replaced at the next sign-in.
    }
  }
  return verified;
}

bool TUserList::SetPassword(std::string_view name, std::string_view password) {
  int count = NumberOfUsers();
  for (int n = 1; n <= count; ++n) {
    if (UserName(n) != name) continue;
    WriteRegString(kSection, PasswordKey(n), HashPassword(password));
    return true;
  }
  return false;
}

std::string TUserList::MovedPasswordValue(int from) const {
  std::string value = PasswordValue(from);
  if (IsHashedPasswordValue(value)) return value;
  // A legacy value names its slot, so it is re-stored hashed. One that does
  // not begin with its user's name and slot digit (a missing value among
  // them) opens with nothing, and must keep opening with nothing.
  std::string prefix = UserName(from) + SlotDigit(from);
  std::string text = EnDeCode(value);
  if (text.compare(0, prefix.size(), prefix) != 0) return kMissing;
  return HashPassword(std::string_view(text).substr(prefix.size()));
}

bool TUserList::RemoveUser(std::string_view name) {
  int count = NumberOfUsers();
  int k = 0;
  for (int n = 1; n <= count && k == 0; ++n)
    if (UserName(n) == name) k = n;
  if (k == 0) return false;
  // The users move down before the count shrinks: a failed write may leave
  // a user listed twice, never one lost.
  for (int j = k; j < count; ++j) {
    WriteRegString(kSection, UserKey(j), UserName(j + 1));
    WriteRegString(kSection, PasswordKey(j), MovedPasswordValue(j + 1));
  }
  WriteRegString(kSection, "NumberOfUsers", std::to_string(count - 1));
  DeleteRegValue(kSection, UserKey(count));
  DeleteRegValue(kSection, PasswordKey(count));
  return true;
}

int DeleteUserItems(TDataSet& table, const std::string& field, std::string_view user) {
  table.CheckBrowseMode();
  bool filtered = table.Filtered();
  int deleted = 0;
  table.DisableControls();
  Finally(
      [&] {
        table.SetFiltered(false);
        table.First();
        // After a deletion the next record is current; it is examined next.
        while (!table.Eof()) {
          if (table.FieldByName(field)->AsString() == user) {
            table.Delete();
            ++deleted;
          } else {
            table.Next();
          }
        }
      },
      [&] {
        table.SetFiltered(filtered);
        table.EnableControls();
      });
  return deleted;
}

}  // namespace orisonary
