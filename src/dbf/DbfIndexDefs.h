// TDbfIndexDefs: the index definitions of a dBase table (its Indexes list):
// each names an MDX tag (no extension) or an NDX file (with extension,
// relative to the table's folder), its key expression and its options.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/IndexOptions.h"

namespace orisonary {

class TDbfTable;

class TDbfIndexDef {
 public:
  TDbfIndexDef() = default;
  TDbfIndexDef(const TDbfIndexDef&) = delete;
  TDbfIndexDef& operator=(const TDbfIndexDef&) = delete;

  // Copies IndexFile, SortField and Options.
  void Assign(const TDbfIndexDef& source);

  std::string IndexFile;  // tag name or NDX file name
  std::string SortField;  // key expression
  TIndexOptions Options = 0;
};

class TDbfIndexDefs {
 public:
  explicit TDbfIndexDefs(TDbfTable* owner) : owner_(owner) {}
  TDbfIndexDefs(const TDbfIndexDefs&) = delete;
  TDbfIndexDefs& operator=(const TDbfIndexDefs&) = delete;

  TDbfTable* Owner() const { return owner_; }
  TDbfIndexDef& Add();
  TDbfIndexDef& Items(int index) { return *items_.at(static_cast<size_t>(index)); }
  const TDbfIndexDef& Items(int index) const { return *items_.at(static_cast<size_t>(index)); }
  int Count() const { return static_cast<int>(items_.size()); }
  void Delete(int index);
  void Clear() { items_.clear(); }
  // Items added and assigned one by one.
  void Assign(const TDbfIndexDefs& source);
  // The definition whose IndexFile equals Name without regard to case.
  TDbfIndexDef* Find(const std::string& name);

 private:
  TDbfTable* owner_;
  std::vector<std::unique_ptr<TDbfIndexDef>> items_;
};

}  // namespace orisonary
