// TWriteJournal: the bytes a change of a file overwrites, kept so that the
// change can be taken back. A change runs in steps; within a step each
// range is kept once, as it was before the step first wrote it, in the
// order of those first writes, and only what lay within the file when the
// step began (what a step writes past that length is cut off instead).
// Steps are put back the latest first.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orisonary {

class TWriteJournal {
 public:
  // Starts keeping, in a first step; Length is the file's length now.
  void Begin(int64_t length);
  // Starts another step at the file's length now.
  void NextStep(int64_t length);
  // Forgets every step and stops keeping.
  void End();
  bool Active() const { return !steps_.empty(); }
  int Steps() const { return static_cast<int>(steps_.size()); }
  // The file's length when the latest step began.
  int64_t StepLength() const { return steps_.empty() ? 0 : steps_.back().length; }

  // How many bytes of a write of Count bytes at Offset are to be kept (0
  // when none: outside the file as the step found it, kept already, or not
  // keeping).
  int64_t Wanted(int64_t offset, int64_t count) const;
  // Bytes as the file held them at Offset before the step wrote there;
  // Count as Wanted answered.
  void Keep(int64_t offset, const uint8_t* bytes, int64_t count);
  // The same, known before the write is made (a copy of the file's bytes
  // the writer holds): kept only once the write is made (KeepStaged), so
  // that the ranges follow the order of the writes, and a range never
  // written is never written back.
  void Stage(int64_t offset, const uint8_t* bytes, int64_t count);
  // Keeps what Stage gave for Offset; false when it gave nothing.
  bool KeepStaged(int64_t offset);

  // Hands Write the ranges of the latest step, the last written first, so
  // that a file whose writes follow a safe order passes back through the
  // states that order leaves, and forgets the step. Nothing is kept from
  // here on. Stops at the first Write that raises: false, and the file
  // holds what the step's writes up to some point leave.
  bool PutBackStep(const std::function<void(int64_t offset, const uint8_t* bytes, int64_t count)>& write);

 private:
  struct TRange {
    int64_t offset;
    std::vector<uint8_t> bytes;
  };
  struct TStep {
    int64_t length;
    size_t firstRange;
  };
  std::vector<TStep> steps_;
  std::vector<TRange> ranges_;
  std::unordered_set<int64_t> kept_;  // offsets kept in the latest step
  std::unordered_map<int64_t, std::vector<uint8_t>> staged_;
  bool puttingBack_ = false;
};

}  // namespace orisonary
