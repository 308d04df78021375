/*
 * Keeps the bytes each step of a change overwrites, so that PutBackStep can write them back in
 * reverse order. Each step holds the file length it began at and the index in ranges_ where its
 * own ranges begin. kept_ and staged_ hold offsets for the latest step only, which is why NextStep
 * clears them. Once PutBackStep has run, puttingBack_ makes Wanted answer 0 and NextStep do
 * nothing until End resets it.
 */
#include "dbf/DbfWriteJournal.h"

#include <algorithm>

#include "platform/Exceptions.h"

namespace orisonary {

void TWriteJournal::Begin(int64_t length) {
  // A journal still active is dropped, not nested, so Begin always leaves exactly one step.
  End();
  steps_.push_back({length, 0});
}

void TWriteJournal::NextStep(int64_t length) {
  if (steps_.empty() || puttingBack_) return;
  steps_.push_back({length, ranges_.size()});
  kept_.clear();
  staged_.clear();
}

void TWriteJournal::End() {
  steps_.clear();
  ranges_.clear();
  kept_.clear();
  staged_.clear();
  puttingBack_ = false;
}

int64_t TWriteJournal::Wanted(int64_t offset, int64_t count) const {
  if (steps_.empty() || puttingBack_) return 0;
  const int64_t length = steps_.back().length;
  if (offset < 0 || offset >= length || kept_.count(offset) != 0) return 0;
  return std::min(count, length - offset);
}

void TWriteJournal::Keep(int64_t offset, const uint8_t* bytes, int64_t count) {
  if (count <= 0 || !kept_.insert(offset).second) return;
  ranges_.push_back({offset, std::vector<uint8_t>(bytes, bytes + count)});
}

void TWriteJournal::Stage(int64_t offset, const uint8_t* bytes, int64_t count) {
  if (count <= 0 || staged_.count(offset) != 0) return;
  staged_.emplace(offset, std::vector<uint8_t>(bytes, bytes + count));
}

bool TWriteJournal::KeepStaged(int64_t offset) {
  auto it = staged_.find(offset);
  if (it == staged_.end()) return false;
  // When Keep already kept this offset, the staged copy is dropped, so the earlier copy stays.
  if (kept_.insert(offset).second) ranges_.push_back({offset, std::move(it->second)});
  staged_.erase(it);
  return true;
}

bool TWriteJournal::PutBackStep(const std::function<void(int64_t offset, const uint8_t* bytes, int64_t count)>& write) {
  if (steps_.empty()) return true;
  puttingBack_ = true;
  const size_t first = steps_.back().firstRange;
  bool whole = true;
  try {
    // Walks from the newest range down to the step's firstRange. For ranges 0..4 with firstRange
    // 2, it writes 4, 3, 2.
    for (size_t i = ranges_.size(); i > first; --i)
      write(ranges_[i - 1].offset, ranges_[i - 1].bytes.data(), static_cast<int64_t>(ranges_[i - 1].bytes.size()));
  } catch (const Exception&) {
    whole = false;
  }
  // The step's ranges are forgotten even after a failed write, so a second call puts back the step
  // before it.
  ranges_.resize(first);
  steps_.pop_back();
  return whole;
}

}  // namespace orisonary
