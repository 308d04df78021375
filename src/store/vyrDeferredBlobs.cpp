#include "store/vyrDeferredBlobs.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <thread>

#include "platform/Streams.h"
#include "store/vyrMemTable.h"

namespace orisonary {

namespace {

// A batch of this many bytes of values gives every core a few dozen memos,
// and bounds what is held uncompressed at once.
constexpr size_t kBatchBytes = 512 << 10;

}  // namespace

TvyrDeferredBlobs::TvyrDeferredBlobs(TvyrCustomMemTable& events) : events_(events) {
  events_.deferred_blobs_ = this;
}

TvyrDeferredBlobs::~TvyrDeferredBlobs() {
  // Only an unfinished load gets here with values listed; the record being
  // read when it failed is freed by the reader.
  entries_.resize(std::min(entries_.size(), record_start_));
  try {
    Compress(entries_.size());
  } catch (...) {
    // The load's own error is on its way out.
  }
  events_.deferred_blobs_ = nullptr;
}

bool TvyrDeferredBlobs::Holds(const TvyrValueBlock* block) const {
  if (!block) return false;
  return std::any_of(entries_.rbegin(), entries_.rend(), [&](const Entry& e) { return e.block == block; });
}

void TvyrDeferredBlobs::Add(TvyrValueBlock* block, uint8_t* slot) {
  entries_.push_back({block, slot});
  batch_bytes_ += ValueBlockSize(block);
}

void TvyrDeferredBlobs::Forget(const TvyrValueBlock* block) {
  if (!block) return;
  for (size_t i = entries_.size(); i-- > 0;) {
    if (entries_[i].block != block) continue;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < record_start_) --record_start_;
    return;
  }
}

void TvyrDeferredBlobs::DropRecord() {
  entries_.resize(std::min(entries_.size(), record_start_));
}

void TvyrDeferredBlobs::EndRecord() {
  record_start_ = entries_.size();
  if (batch_bytes_ >= kBatchBytes) Compress(entries_.size());
}

void TvyrDeferredBlobs::Finish() {
  record_start_ = entries_.size();
  Compress(entries_.size());
}

// Compresses entries [0, count) on up to eight threads (the calling one among
// them), then swaps the blocks in the listed order on the calling thread.
void TvyrDeferredBlobs::Compress(size_t count) {
  if (count == 0) return;
  std::vector<std::string> packed(count);
  std::vector<std::exception_ptr> errors(count);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        TvyrValueBlock* block = entries_[i].block;
        TMemoryStream plain(std::string(reinterpret_cast<const char*>(ValueBlockData(block)), ValueBlockSize(block)));
        TMemoryStream out;
        events_.OnCompressBlobStream(events_, plain, out);
        if (out.Size() > UINT32_MAX) throw EWriteError("Stream write error");
        packed[i] = out.TakeBytes();
      } catch (...) {
        errors[i] = std::current_exception();
      }
    }
  };
  size_t helpers = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, count}) - 1;
  std::vector<std::thread> threads;
  try {
    for (size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
  } catch (...) {
    // Fewer threads: the calling one does the rest.
  }
  work();
  for (std::thread& t : threads) t.join();

  std::exception_ptr first;
  for (size_t i = 0; i < count; ++i) {
    Entry& e = entries_[i];
    TvyrValueBlock* block = nullptr;
    if (errors[i]) {
      if (!first) first = errors[i];
    } else if (!packed[i].empty()) {
      block = CopyToValueBlock(packed[i].data(), packed[i].size());
    }
    FreeValueBlock(e.block);
    TvyrCommon::SetSlotBlock(e.slot, block);
    e.slot[0] = block ? 2 : 0;
  }
  entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(count));
  record_start_ -= std::min(record_start_, count);
  batch_bytes_ = 0;
  for (const Entry& e : entries_) batch_bytes_ += ValueBlockSize(e.block);
  if (first) std::rethrow_exception(first);
}

}  // namespace orisonary
