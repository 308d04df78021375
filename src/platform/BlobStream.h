// TBlobStream: the stream a data set hands out for one blob value of its
// current record. The value is read into the stream's memory when the stream
// is made; what is written into it reaches the record only through Commit,
// which may raise (a compression handler, for instance) and so is never left
// to a destructor. A stream dropped without Commit changes nothing.
#pragma once

#include "platform/Streams.h"

namespace orisonary {

class TBlobStream : public TMemoryStream {
 public:
  // Stores the value back into its record when it was written to; nothing
  // otherwise. REQUIRES: called at most once.
  virtual void Commit() = 0;
};

}  // namespace orisonary
