// TProducedStream: a stream that a producer writes on a thread of its own
// while the caller reads it, in order, as it comes.
//
// The producer is a routine that writes a whole stream (say, a decoder
// writing what it expands). It runs on its own thread into a write-only
// stream; what it writes is handed to the reading side in the blocks it
// wrote, at most `bound` bytes waiting at a time, so the two go side by side
// and the whole stream is never held at once.
//
// Reading side (the caller's thread):
// - Read waits for bytes, and gives at most the rest of one block. At the
//   producer's end it gives 0; if the producer raised, it raises that error.
// - Size is the size the producer announced through ExpectWrite before its
//   first write, else it waits for the producer to end (the bound is then
//   lifted so the producer can finish).
// - Seek: the position is the bytes read; the reader may step back within
//   the block last read (a buffered reader giving back what it read ahead).
// - Finish: the reader is done. Whatever the producer still writes is
//   dropped without waiting; Finish waits for the producer to end and raises
//   its error, if any. It is what tells a stream that ended badly after the
//   reader had all it wanted from one that ended well.
// The destructor finishes (without raising).
//
// Writing side (the producer's thread): Write, ExpectWrite, Size (the bytes
// written) and Seek to where it stands. Reading there raises EStreamError.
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

class TProducedStream : public TStream {
 public:
  using TProducer = std::function<void(TStream& out)>;

  // Starts Producer on a thread of its own. Without a thread to be had, it
  // runs here to its end first, and the reading side reads what it wrote.
  explicit TProducedStream(TProducer producer, size_t bound = size_t{1} << 20);
  ~TProducedStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;  // raises EStreamError
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;  // raises EStreamError

  void Finish();

 private:
  class TWriteSide;
  friend class TWriteSide;

  void Put(const void* buffer, int64_t count);
  void Announce(int64_t size);
  void End(std::exception_ptr error);
  void Join();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> blocks_;  // written, not yet taken by the reader
  size_t waiting_ = 0;              // bytes in blocks_
  size_t bound_;
  bool unbounded_ = false;  // the reader waits for the end (Size)
  bool dropping_ = false;   // the reader has finished
  bool ended_ = false;
  std::exception_ptr error_;
  int64_t written_ = 0;
  int64_t expected_ = -1;

  // The reader's own: the block being read, and where.
  std::string current_;
  size_t offset_ = 0;
  int64_t position_ = 0;

  std::thread thread_;
};

}  // namespace orisonary
