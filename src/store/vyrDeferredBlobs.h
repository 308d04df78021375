// TvyrDeferredBlobs: the blob values a load has stored but not yet
// compressed, compressed in batches across the cores.
//
// While a table whose OnCompressBlobStream is declared safe to run on several
// threads (ParallelBlobCompression) loads, TvyrBlobStream::Commit stores each
// value as it is and lists its block here; reading it back (OnLoadField,
// OnLoadRecord) gives the value as it is. Once a batch is full it is
// compressed through OnCompressBlobStream (or, in groups, through
// OnCompressBlobStreams when it is set) by helper threads while the load
// reads on; when the next batch is full, and at the end of the load, the
// blocks of the batch in flight are replaced by their compressed form on the
// loading thread, so after the load the table holds exactly what the serial
// path would. A value still in flight that the load replaces waits for its
// batch first.
//
// A handler that raises leaves that value null (as a raising handler leaves a
// new record's value in the serial path) and its first error is raised once
// the batch is done. An unfinished load (an exception on its way out)
// compresses what is listed and drops the values of a record being freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "store/vyrMemCommon.h"

namespace orisonary {

class TvyrCustomMemTable;

class TvyrDeferredBlobs {
 public:
  // Installs itself on Events (the table that owns the record store) for the
  // life of the object. REQUIRES: Events.OnCompressBlobStream is set.
  explicit TvyrDeferredBlobs(TvyrCustomMemTable& events);
  ~TvyrDeferredBlobs();
  TvyrDeferredBlobs(const TvyrDeferredBlobs&) = delete;
  TvyrDeferredBlobs& operator=(const TvyrDeferredBlobs&) = delete;

  // Whether Block holds a value as it is, not yet compressed.
  bool Holds(const TvyrValueBlock* block) const;
  // Block, a value as it is, now sits in Slot (flag byte, then the pointer).
  void Add(TvyrValueBlock* block, uint8_t* slot);
  // Block is being replaced or freed.
  void Forget(const TvyrValueBlock* block);

  // The values added from here on belong to one record (and its versions).
  void BeginRecord() { record_start_ = entries_.size(); }
  // That record is about to be freed: its values are forgotten.
  void DropRecord();
  // That record is stored: compresses the batch once it is full.
  void EndRecord();
  // Compresses every listed value; raises the first handler error.
  void Finish();

 private:
  struct Entry {
    TvyrValueBlock* block;
    uint8_t* slot;
  };
  struct Batch;
  // Starts compressing entries [0, count) on helper threads.
  void Launch(size_t count);
  // Waits for the batch in flight and stores its values; raises the first
  // handler error.
  void Complete();
  static bool CompressGroup(TvyrCustomMemTable& events, Batch& batch, size_t first, size_t last);
  // Raises a handler error kept from a batch stored out of turn.
  void RaiseError();
  void Compress(size_t count) {
    Launch(count);
    Complete();
  }

  TvyrCustomMemTable& events_;
  // The values listed, oldest first; the first in_flight_ are being compressed.
  std::vector<Entry> entries_;
  size_t record_start_ = 0;
  size_t batch_bytes_ = 0;  // bytes listed and not in flight
  std::unique_ptr<Batch> batch_;
  size_t in_flight_ = 0;
  std::exception_ptr error_;
};

}  // namespace orisonary
