// The platform's index option set: what an index definition asks of the
// index it describes (shared by the table engines and the data-set layer).
#pragma once

#include <cstdint>
#include <initializer_list>

namespace orisonary {

enum TIndexOption : uint8_t {
  ixPrimary,
  ixUnique,
  ixDescending,
  ixCaseInsensitive,
  ixExpression,
  ixNonMaintained,
};

class TIndexOptions {
 public:
  constexpr TIndexOptions() = default;
  constexpr TIndexOptions(std::initializer_list<TIndexOption> options) {
    for (TIndexOption option : options) Include(option);
  }
  constexpr bool Contains(TIndexOption option) const { return (bits_ & Bit(option)) != 0; }
  constexpr void Include(TIndexOption option) { bits_ = static_cast<uint8_t>(bits_ | Bit(option)); }
  constexpr void Exclude(TIndexOption option) { bits_ = static_cast<uint8_t>(bits_ & ~Bit(option)); }
  constexpr bool operator==(const TIndexOptions&) const = default;

 private:
  static constexpr uint8_t Bit(TIndexOption option) { return static_cast<uint8_t>(1u << option); }
  uint8_t bits_ = 0;
};

}  // namespace orisonary
