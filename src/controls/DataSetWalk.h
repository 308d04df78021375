// TDataSetWalk: reads every record a data set shows without disturbing the
// rest of the program. While it lives, the data set's controls are detached
// and its scroll events are held back (a control reading rows is no move of
// the user's); when it ends, the data set is back on the record it was on,
// the events are restored and the controls attached again.
#pragma once

#include "platform/DataSet.h"

namespace orisonary {

class TDataSetWalk {
 public:
  // REQUIRES: DataSet is open and browsing.
  explicit TDataSetWalk(TDataSet& dataSet);
  ~TDataSetWalk();
  TDataSetWalk(const TDataSetWalk&) = delete;
  TDataSetWalk& operator=(const TDataSetWalk&) = delete;

  // The bookmark of the record the walk started on; empty for an empty data set.
  const TBookmark& Start() const { return start_; }

 private:
  TDataSet& data_set_;
  TBookmark start_;
  TDataSet::TDataSetNotifyEvent before_scroll_, after_scroll_;
};

}  // namespace orisonary
