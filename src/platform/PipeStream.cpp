/*
 * Connects a writing thread and a reading thread through a queue of blocks guarded by one mutex
 * and one condition variable, which every change of state notifies. The writer's Put waits while
 * the queued bytes reach the bound, and the reader's Take waits for a block or the end. Drop, Fail
 * and Unbind release a waiting writer: Drop and Fail make it discard its blocks, while Unbind,
 * also set by the reader's Size, lifts the bound. TProducedStream and TConsumedStream own the
 * pipe, run one side on a thread, and join that thread in Finish or the destructor.
 */
#include "platform/PipeStream.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/Exceptions.h"

namespace orisonary {

namespace {

constexpr const char* kNotReadable = "This side of a pipe is not read";
constexpr const char* kNotWritable = "This side of a pipe is not written";
constexpr const char* kNoSeek = "A pipe cannot seek there";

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

// ---- the pipe ----

void TStreamPipe::Put(const void* buffer, int64_t count) {
  if (count <= 0) return;
  std::string block(static_cast<const char*>(buffer), static_cast<size_t>(count));
  std::unique_lock<std::mutex> lock(mutex_);
  // Only bytes already queued count toward the bound, so a single block larger than the bound
  // still goes in once the queue is empty.
  changed_.wait(lock, [&] { return dropping_ || unbounded_ || waiting_ < bound_; });
  if (reader_error_) std::rethrow_exception(reader_error_);
  written_ += count;
  // After Drop or Fail the block still counts in written_, so Size keeps reporting what the writer
  // wrote, but nothing is queued for a reader that will not take it.
  if (dropping_) return;
  waiting_ += block.size();
  blocks_.push_back(std::move(block));
  changed_.notify_all();
}

void TStreamPipe::Announce(int64_t size) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    expected_ = size;
  }
  changed_.notify_all();
}

void TStreamPipe::End(std::exception_ptr error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    writer_error_ = std::move(error);
  }
  changed_.notify_all();
}

bool TStreamPipe::Take(std::string& block) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !blocks_.empty() || ended_; });
  // Blocks queued before End are handed out first; the writer's error surfaces only once the queue
  // is empty.
  if (blocks_.empty()) {
    if (writer_error_) std::rethrow_exception(writer_error_);
    return false;
  }
  block = std::move(blocks_.front());
  blocks_.pop_front();
  waiting_ -= block.size();
  lock.unlock();
  changed_.notify_all();
  return true;
}

int64_t TStreamPipe::Size() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (expected_ < 0 && !ended_) {
    unbounded_ = true;
    changed_.notify_all();
    // The bound must be lifted before waiting, because a writer blocked in Put on a full queue
    // could otherwise never reach End, and both threads would wait forever.
    changed_.wait(lock, [&] { return ended_ || expected_ >= 0; });
  }
  return expected_ >= 0 ? expected_ : written_;
}

int64_t TStreamPipe::KnownSize() {
  std::lock_guard<std::mutex> lock(mutex_);
  return expected_ >= 0 ? expected_ : ended_ ? written_ : -1;
}

void TStreamPipe::Drop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropping_ = true;
    blocks_.clear();
    waiting_ = 0;
  }
  changed_.notify_all();
}

void TStreamPipe::Fail(std::exception_ptr error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reader_error_ = std::move(error);
    dropping_ = true;
    blocks_.clear();
    waiting_ = 0;
  }
  changed_.notify_all();
}

void TStreamPipe::Unbind() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    unbounded_ = true;
  }
  changed_.notify_all();
}

bool TStreamPipe::Ended() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_;
}

// ---- the two sides ----

int64_t TPipeReader::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (offset_ == current_.size()) {
    if (!pipe_.Take(current_)) {
      current_.clear();
      offset_ = 0;
      return 0;
    }
    offset_ = 0;
  }
  size_t n = std::min(static_cast<size_t>(count), current_.size() - offset_);
  std::memcpy(buffer, current_.data() + offset_, n);
  offset_ += n;
  position_ += static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}

int64_t TPipeReader::Write(const void*, int64_t) { throw EStreamError(kNotWritable); }

int64_t TPipeReader::Seek(int64_t offset, TSeekOrigin origin) {
  if (origin == soCurrent && offset == 0) return position_;
  // Only a seek from the end needs the size, and getting it may wait for the writer to end.
  const int64_t target = SeekTarget(offset, origin, position_, origin == soEnd ? Size() : 0);
  // Within the block last read, either way.
  const int64_t start = position_ - static_cast<int64_t>(offset_);
  // Example: with 1000 bytes before a 100-byte block of which 60 were read, position_ is 1060 and
  // start is 1000, so targets from 1000 to 1100 are accepted.
  if (target < start || target > start + static_cast<int64_t>(current_.size())) throw EStreamError(kNoSeek);
  offset_ = static_cast<size_t>(target - start);
  position_ = target;
  return position_;
}

void TPipeReader::SetSize(int64_t) { throw EStreamError(kNotWritable); }

int64_t TPipeWriter::Read(void*, int64_t) { throw EStreamError(kNotReadable); }

int64_t TPipeWriter::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  pipe_.Put(buffer, count);
  written_ += count;
  return count;
}

int64_t TPipeWriter::Seek(int64_t offset, TSeekOrigin origin) {
  // Since written_ serves as both the position and the size, only a seek that lands on written_
  // succeeds, such as (0, soCurrent) or (0, soEnd).
  if (SeekTarget(offset, origin, written_, written_) != written_) throw EStreamError(kNoSeek);
  return written_;
}

void TPipeWriter::SetSize(int64_t size) {
  if (size != written_) throw EStreamError(kNoSeek);
}

// ---- produced streams ----

TProducedStream::TProducedStream(TProducer producer, size_t bound)
    : TPipeOwner(bound), TPipeReader(*owned_pipe) {
  TStreamPipe* pipe = owned_pipe.get();
  auto run = [pipe](const TProducer& produce) {
    TPipeWriter out(*pipe);
    std::exception_ptr error;
    try {
      produce(out);
    } catch (...) {
      error = std::current_exception();
    }
    pipe->End(error);
  };
  // The producer is held through a shared_ptr so that the lambda passed to std::thread is
  // copyable, and the fallback below can still run the same producer.
  auto shared = std::make_shared<TProducer>(std::move(producer));
  try {
    thread_ = std::thread([run, shared] { run(*shared); });
  } catch (const std::system_error&) {
    pipe->Unbind();  // no reader runs alongside
    // Run here, the producer finishes before any reading, so everything it writes stays queued in
    // the pipe.
    run(*shared);
  }
}

TProducedStream::~TProducedStream() {
  // Dropping before the join releases a producer blocked in Put on a full queue and discards its
  // further writes, so the join never waits on a reader.
  owned_pipe->Drop();
  if (thread_.joinable()) thread_.join();
}

void TProducedStream::Finish() {
  owned_pipe->Drop();
  if (thread_.joinable()) thread_.join();
  std::string none;
  // After Drop and the join, the queue is empty and the writer has ended, so Take returns false at
  // once or rethrows the producer's error.
  while (owned_pipe->Take(none)) {
  }
}

// ---- consumed streams ----

TConsumedStream::TConsumedStream(TConsumer consumer, size_t bound)
    : TPipeOwner(bound), TPipeWriter(*owned_pipe), consumer_(std::move(consumer)) {
  try {
    thread_ = std::thread([this] { Consume(); });
  } catch (const std::system_error&) {
    // Finish consumes what was written; until then it waits whole.
    owned_pipe->Unbind();
  }
}

void TConsumedStream::Consume() {
  TPipeReader in(*owned_pipe);
  try {
    consumer_(in);
    // Without this, a caller blocked in Put on a full queue would wait forever, since no one takes
    // blocks any more.
    owned_pipe->Drop();  // a consumer that stopped early holds no writer
  } catch (...) {
    error_ = std::current_exception();
    owned_pipe->Fail(error_);
  }
  consumed_ = true;
}

TConsumedStream::~TConsumedStream() {
  try {
    Finish();
  } catch (...) {
  }
}

void TConsumedStream::Finish() {
  // The check means a second Finish, such as the destructor's after an explicit one, leaves the
  // pipe's end as it was.
  if (!owned_pipe->Ended()) owned_pipe->End(nullptr);
  if (thread_.joinable()) thread_.join();
  // consumed_ is still false here only when no thread could be started; the unbounded pipe then
  // holds everything written, and the consumer reads it on this thread.
  if (!consumed_) Consume();
  if (error_) std::rethrow_exception(error_);
}

}  // namespace orisonary
