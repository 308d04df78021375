#include "store/vyrDeferredBlobs.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "platform/Processors.h"
#include "platform/Streams.h"
#include "store/vyrMemTable.h"

namespace orisonary {

namespace {

// A batch of this many bytes of values gives every core a few dozen memos,
// and bounds what is held uncompressed at once (the batch in flight and the
// one the load is reading).
constexpr size_t kBatchBytes = 512 << 10;
// Values handed to OnCompressBlobStreams at once: enough to spread the cost
// of a call (and for interleaved coders to take turns), few enough that the
// batch still spreads evenly over the helpers.
constexpr size_t kGroup = 12;

}  // namespace

// The values of a batch in flight: what the helpers read and write, apart
// from entries_, which the loading thread goes on extending.
struct TvyrDeferredBlobs::Batch {
  std::vector<TvyrValueBlock*> blocks;
  std::vector<std::string> packed;
  std::vector<std::exception_ptr> errors;
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
};

TvyrDeferredBlobs::TvyrDeferredBlobs(TvyrCustomMemTable& events) : events_(events) {
  events_.deferred_blobs_ = this;
}

TvyrDeferredBlobs::~TvyrDeferredBlobs() {
  // Only an unfinished load gets here with values listed; the record being
  // read when it failed is freed by the reader.
  try {
    Complete();
  } catch (...) {
    // The load's own error is on its way out.
  }
  entries_.resize(std::min(entries_.size(), record_start_));
  try {
    Compress(entries_.size());
  } catch (...) {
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
    if (i < in_flight_) {
      // A helper may be reading it: its batch is stored first, which frees
      // the block and puts the compressed one in its slot. A handler error
      // of that batch is raised with the next batch.
      try {
        Complete();
      } catch (...) {
        if (!error_) error_ = std::current_exception();
      }
      return;
    }
    batch_bytes_ -= ValueBlockSize(entries_[i].block);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < record_start_) --record_start_;
    return;
  }
}

void TvyrDeferredBlobs::DropRecord() {
  for (size_t i = record_start_; i < entries_.size(); ++i) batch_bytes_ -= ValueBlockSize(entries_[i].block);
  entries_.resize(std::min(entries_.size(), record_start_));
}

void TvyrDeferredBlobs::EndRecord() {
  record_start_ = entries_.size();
  if (batch_bytes_ < kBatchBytes && !error_) return;
  Complete();
  RaiseError();
  Launch(entries_.size());
}

void TvyrDeferredBlobs::Finish() {
  record_start_ = entries_.size();
  Complete();
  RaiseError();
  Compress(entries_.size());
}

void TvyrDeferredBlobs::RaiseError() {
  if (!error_) return;
  std::exception_ptr error = error_;
  error_ = nullptr;
  std::rethrow_exception(error);
}

namespace {

std::string ValueText(TvyrValueBlock* block) {
  return std::string(reinterpret_cast<const char*>(ValueBlockData(block)), ValueBlockSize(block));
}

std::string Packed(TMemoryStream& out) {
  if (out.Size() > UINT32_MAX) throw EWriteError("Stream write error");
  return out.TakeBytes();
}

}  // namespace

// Values [first, last) of the batch through OnCompressBlobStreams; false,
// with nothing stored, when the call raises.
bool TvyrDeferredBlobs::CompressGroup(TvyrCustomMemTable& events, Batch& batch, size_t first, size_t last) {
  try {
    const size_t n = last - first;
    std::vector<std::unique_ptr<TMemoryStream>> plain, out;
    std::vector<TStream*> sources, dests;
    for (size_t i = first; i < last; ++i) {
      sources.push_back(plain.emplace_back(std::make_unique<TMemoryStream>(ValueText(batch.blocks[i]))).get());
      dests.push_back(out.emplace_back(std::make_unique<TMemoryStream>()).get());
    }
    events.OnCompressBlobStreams(events, sources, dests);
    std::vector<std::string> packed;
    for (size_t k = 0; k < n; ++k) packed.push_back(Packed(*out[k]));
    for (size_t k = 0; k < n; ++k) batch.packed[first + k] = std::move(packed[k]);
    return true;
  } catch (...) {
    return false;
  }
}

// Compresses entries [0, count) on up to seven helper threads; the calling
// thread goes on with the load. Without threads it compresses them itself.
void TvyrDeferredBlobs::Launch(size_t count) {
  if (count == 0) return;
  auto batch = std::make_unique<Batch>();
  batch->blocks.reserve(count);
  for (size_t i = 0; i < count; ++i) batch->blocks.push_back(entries_[i].block);
  batch->packed.resize(count);
  batch->errors.resize(count);
  Batch* b = batch.get();
  TvyrCustomMemTable* events = &events_;
  auto work = [b, events] {
    const size_t n = b->blocks.size();
    const size_t group = events->OnCompressBlobStreams ? kGroup : 1;
    for (size_t first; (first = b->next.fetch_add(group)) < n;) {
      const size_t last = std::min(n, first + group);
      if (group > 1 && CompressGroup(*events, *b, first, last)) continue;
      for (size_t i = first; i < last; ++i) {
        try {
          TMemoryStream plain(ValueText(b->blocks[i]));
          TMemoryStream out;
          events->OnCompressBlobStream(*events, plain, out);
          b->packed[i] = Packed(out);
        } catch (...) {
          b->errors[i] = std::current_exception();
        }
      }
    }
  };
  size_t helpers = std::min<size_t>({std::max(2u, ProcessorsAvailable()), 8, count + 1}) - 1;
  try {
    for (size_t t = 0; t < helpers; ++t) batch->threads.emplace_back(work);
  } catch (...) {
    // Fewer threads; with none the values are compressed here.
  }
  if (batch->threads.empty()) work();
  batch_ = std::move(batch);
  in_flight_ = count;
  batch_bytes_ = 0;
  for (size_t i = count; i < entries_.size(); ++i) batch_bytes_ += ValueBlockSize(entries_[i].block);
}

// Stores the batch in flight in the listed order on the calling thread.
void TvyrDeferredBlobs::Complete() {
  if (!batch_) return;
  std::unique_ptr<Batch> batch = std::move(batch_);
  for (std::thread& t : batch->threads) t.join();
  const size_t count = in_flight_;
  in_flight_ = 0;
  std::exception_ptr first;
  for (size_t i = 0; i < count; ++i) {
    Entry& e = entries_[i];
    TvyrValueBlock* block = nullptr;
    if (batch->errors[i]) {
      if (!first) first = batch->errors[i];
    } else if (!batch->packed[i].empty()) {
      block = CopyToValueBlock(batch->packed[i].data(), batch->packed[i].size());
    }
    FreeValueBlock(e.block);
    TvyrCommon::SetSlotBlock(e.slot, block);
    e.slot[0] = block ? 2 : 0;
  }
  entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(count));
  record_start_ -= std::min(record_start_, count);
  if (first) std::rethrow_exception(first);
}

}  // namespace orisonary
