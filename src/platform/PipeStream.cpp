#include "platform/PipeStream.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/Exceptions.h"

namespace orisonary {

namespace {

constexpr const char* kNotReadable = "A produced stream is read only by its reader";
constexpr const char* kNotWritable = "A produced stream is written only by its producer";
constexpr const char* kNoSeek = "A produced stream cannot seek there";

// Where a seek from Origin by Offset lands, given the position and the size.
int64_t SeekTarget(int64_t offset, TSeekOrigin origin, int64_t position, int64_t size) {
  switch (origin) {
    case soBeginning: return offset;
    case soCurrent: return position + offset;
    case soEnd: return size + offset;
  }
  return position;
}

}  // namespace

// The producer's side: what it writes goes to the reader, in order.
class TProducedStream::TWriteSide : public TStream {
 public:
  explicit TWriteSide(TProducedStream& owner) : owner_(owner) {}

  int64_t Read(void*, int64_t) override { throw EStreamError(kNotReadable); }
  int64_t Write(const void* buffer, int64_t count) override {
    if (count <= 0) return 0;
    owner_.Put(buffer, count);
    written_ += count;
    return count;
  }
  // Only where it stands: what is written has gone.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (SeekTarget(offset, origin, written_, written_) != written_) throw EStreamError(kNoSeek);
    return written_;
  }
  int64_t Size() override { return written_; }
  void SetSize(int64_t size) override {
    if (size != written_) throw EStreamError(kNoSeek);
  }
  void ExpectWrite(int64_t count) override { owner_.Announce(written_ + count); }

 private:
  TProducedStream& owner_;
  int64_t written_ = 0;
};

TProducedStream::TProducedStream(TProducer producer, size_t bound) : bound_(std::max<size_t>(bound, 1)) {
  auto run = [this](const TProducer& produce) {
    TWriteSide out(*this);
    std::exception_ptr error;
    try {
      produce(out);
    } catch (...) {
      error = std::current_exception();
    }
    End(error);
  };
  auto shared = std::make_shared<TProducer>(std::move(producer));
  try {
    thread_ = std::thread([run, shared] { run(*shared); });
  } catch (const std::system_error&) {
    unbounded_ = true;  // no reader runs alongside
    run(*shared);
  }
}

TProducedStream::~TProducedStream() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropping_ = true;
    blocks_.clear();
    waiting_ = 0;
  }
  changed_.notify_all();
  Join();
}

void TProducedStream::Put(const void* buffer, int64_t count) {
  std::string block(static_cast<const char*>(buffer), static_cast<size_t>(count));
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return dropping_ || unbounded_ || waiting_ < bound_; });
  written_ += count;
  if (dropping_) return;
  waiting_ += block.size();
  blocks_.push_back(std::move(block));
  changed_.notify_all();
}

void TProducedStream::Announce(int64_t size) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    expected_ = size;
  }
  changed_.notify_all();
}

void TProducedStream::End(std::exception_ptr error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    error_ = std::move(error);
  }
  changed_.notify_all();
}

void TProducedStream::Join() {
  if (thread_.joinable()) thread_.join();
}

int64_t TProducedStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (offset_ == current_.size()) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !blocks_.empty() || ended_; });
    if (blocks_.empty()) {
      if (error_) std::rethrow_exception(error_);
      return 0;
    }
    current_ = std::move(blocks_.front());
    blocks_.pop_front();
    waiting_ -= current_.size();
    offset_ = 0;
    lock.unlock();
    changed_.notify_all();
  }
  size_t n = std::min(static_cast<size_t>(count), current_.size() - offset_);
  std::memcpy(buffer, current_.data() + offset_, n);
  offset_ += n;
  position_ += static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}

int64_t TProducedStream::Write(const void*, int64_t) { throw EStreamError(kNotWritable); }

int64_t TProducedStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (origin == soCurrent && offset == 0) return position_;
  const int64_t target = SeekTarget(offset, origin, position_, origin == soEnd ? Size() : 0);
  // Within the block last read, either way.
  const int64_t start = position_ - static_cast<int64_t>(offset_);
  if (target < start || target > start + static_cast<int64_t>(current_.size())) throw EStreamError(kNoSeek);
  offset_ = static_cast<size_t>(target - start);
  position_ = target;
  return position_;
}

int64_t TProducedStream::Size() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (expected_ < 0 && !ended_) {
    unbounded_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return ended_ || expected_ >= 0; });
  }
  return expected_ >= 0 ? expected_ : written_;
}

void TProducedStream::SetSize(int64_t) { throw EStreamError(kNotWritable); }

void TProducedStream::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropping_ = true;
    blocks_.clear();
    waiting_ = 0;
  }
  changed_.notify_all();
  Join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (error_) std::rethrow_exception(error_);
}

}  // namespace orisonary
