#include "controls/DataSetWalk.h"

namespace orisonary {

TDataSetWalk::TDataSetWalk(TDataSet& dataSet)
    : data_set_(dataSet),
      start_(dataSet.IsEmpty() ? TBookmark() : dataSet.GetBookmark()),
      before_scroll_(std::move(dataSet.BeforeScroll)),
      after_scroll_(std::move(dataSet.AfterScroll)) {
  data_set_.BeforeScroll = nullptr;
  data_set_.AfterScroll = nullptr;
  data_set_.DisableControls();
}

TDataSetWalk::~TDataSetWalk() {
  try {
    if (!start_.empty() && data_set_.BookmarkValid(start_)) data_set_.GotoBookmark(start_);
  } catch (...) {
    // The record may have gone meanwhile; the data set stays where the walk ended.
  }
  data_set_.BeforeScroll = std::move(before_scroll_);
  data_set_.AfterScroll = std::move(after_scroll_);
  data_set_.EnableControls();
}

}  // namespace orisonary
