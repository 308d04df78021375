// Streams written on one thread and read on another, in order, as they come,
// so that a stream's maker and its user run side by side and the whole
// stream is never held at once.
//
// TProducedStream: a producer (say, a decoder writing what it expands) runs
// on a thread of its own into a write-only stream; the caller reads.
// TConsumedStream: the caller writes; a consumer (say, an encoder) runs on a
// thread of its own reading a read-only stream.
//
// Between the two sides sit the blocks as written, at most `bound` bytes
// waiting at a time (a writer waits for room).
//
// The reading side:
// - Read waits for bytes and gives at most the rest of one block. At the
//   writer's end it gives 0; if the writer's side raised, it raises that.
// - Size is the size the writer announced through ExpectWrite, else it waits
//   for the writer's end (the bound is then lifted so the writer can end).
// - Seek: the position is the bytes read; the reader may step within the
//   block last read (a buffered reader giving back what it read ahead).
// The writing side: Write, ExpectWrite, Size (the bytes written) and a Seek
// to where it stands. Each side raises EStreamError if used as the other.
//
// Finish (the caller's side, once it is done):
// - of a produced stream: what the producer still writes is dropped without
//   waiting; Finish waits for the producer to end and raises its error, if
//   any. It is what tells a stream that ended badly after the caller had
//   all it wanted from one that ended well.
// - of a consumed stream: the consumer reads the end; Finish waits for it to
//   end and raises its error, if any. A consumer that raised before the end
//   makes the caller's next Write raise that error.
// The destructors finish without raising.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Streams.h"

namespace orisonary {

// What lies between the two sides.
class TStreamPipe {
 public:
  explicit TStreamPipe(size_t bound) : bound_(bound < 1 ? 1 : bound) {}

  // Writer: hands over a block, waiting for room; raises what the reader
  // failed with.
  void Put(const void* buffer, int64_t count);
  void Announce(int64_t size);
  // Writer: there is no more, or Error stopped it.
  void End(std::exception_ptr error);
  // Reader: the next block, false at the end (raising the writer's error).
  bool Take(std::string& block);
  int64_t Size();
  int64_t KnownSize();
  // Reader: it reads no more; the writer's blocks are dropped from now on.
  void Drop();
  // Reader: it failed with Error; the writer's next Put raises it.
  void Fail(std::exception_ptr error);
  // The writer no longer waits for room (no reader runs alongside it).
  void Unbind();
  // Whether the writer has ended.
  bool Ended();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> blocks_;  // written, not yet taken
  size_t waiting_ = 0;              // bytes in blocks_
  size_t bound_;
  bool unbounded_ = false;  // the reader waits for the end (Size)
  bool dropping_ = false;   // the reader reads no more
  std::exception_ptr reader_error_;
  bool ended_ = false;
  std::exception_ptr writer_error_;
  int64_t written_ = 0;
  int64_t expected_ = -1;
};

// The reading side of a pipe.
class TPipeReader : public TStream {
 public:
  explicit TPipeReader(TStreamPipe& pipe) : pipe_(pipe) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;  // raises EStreamError
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return pipe_.Size(); }
  int64_t KnownSize() override { return pipe_.KnownSize(); }
  void SetSize(int64_t size) override;  // raises EStreamError

 private:
  TStreamPipe& pipe_;
  std::string current_;  // the block last taken
  size_t offset_ = 0;    // how much of it has been read
  int64_t position_ = 0;
};

// The writing side of a pipe.
class TPipeWriter : public TStream {
 public:
  explicit TPipeWriter(TStreamPipe& pipe) : pipe_(pipe) {}
  int64_t Read(void* buffer, int64_t count) override;  // raises EStreamError
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;  // only where it stands
  int64_t Size() override { return written_; }
  void SetSize(int64_t size) override;  // only to the size it has
  void ExpectWrite(int64_t count) override { pipe_.Announce(written_ + count); }

 private:
  TStreamPipe& pipe_;
  int64_t written_ = 0;
};

// Owns the pipe of a produced or consumed stream; a base listed before the
// side that refers to it, so that the pipe is made first.
struct TPipeOwner {
  explicit TPipeOwner(size_t bound) : owned_pipe(std::make_unique<TStreamPipe>(bound)) {}
  std::unique_ptr<TStreamPipe> owned_pipe;
};

class TProducedStream : private TPipeOwner, public TPipeReader {
 public:
  using TProducer = std::function<void(TStream& out)>;
  // Starts Producer on a thread of its own; without a thread to be had, it
  // runs here to its end first.
  explicit TProducedStream(TProducer producer, size_t bound = size_t{1} << 20);
  ~TProducedStream() override;
  void Finish();

 private:
  std::thread thread_;
};

class TConsumedStream : private TPipeOwner, public TPipeWriter {
 public:
  using TConsumer = std::function<void(TStream& in)>;
  // Starts Consumer on a thread of its own; without a thread to be had, it
  // runs in Finish, on all that was written.
  explicit TConsumedStream(TConsumer consumer, size_t bound = size_t{1} << 20);
  ~TConsumedStream() override;
  void Finish();

 private:
  void Consume();

  TConsumer consumer_;
  std::exception_ptr error_;
  bool consumed_ = false;
  std::thread thread_;
};

}  // namespace orisonary
