/*
 * Keeps a table's index definitions, each owned through a unique pointer. Assign rebuilds a list
 * by adding fresh items and copying their fields, and Find matches names without regard to case.
 */
#include "dbf/DbfIndexDefs.h"

#include "platform/DbTypes.h"

namespace orisonary {

void TDbfIndexDef::Assign(const TDbfIndexDef& source) {
  IndexFile = source.IndexFile;
  SortField = source.SortField;
  Options = source.Options;
}

TDbfIndexDef& TDbfIndexDefs::Add() {
  items_.push_back(std::make_unique<TDbfIndexDef>());
  return *items_.back();
}

void TDbfIndexDefs::Delete(int index) { items_.erase(items_.begin() + index); }

void TDbfIndexDefs::Assign(const TDbfIndexDefs& source) {
  // Without this, Clear would empty the source before it is copied.
  if (&source == this) return;
  Clear();
  for (const auto& item : source.items_) Add().Assign(*item);
}

TDbfIndexDef* TDbfIndexDefs::Find(const std::string& name) {
  for (auto& item : items_)
    if (SameText(item->IndexFile, name)) return item.get();
  return nullptr;
}

}  // namespace orisonary
