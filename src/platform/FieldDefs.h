// Field definitions and index definitions of a data set: the description of
// its columns (name, type, size, required) and of its indexes (name, key
// fields, options), kept apart from the field objects that read and write
// values. An engine lays its records out from the field definitions; field
// objects are created from them when the data set has no persistent fields.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/DbTypes.h"

namespace orisonary {

class TFieldDefs;

class TFieldDef {
 public:
  TFieldDef(TFieldDefs* owner, std::string name, TFieldType type, int size, bool required);
  TFieldDef(const TFieldDef&) = delete;
  TFieldDef& operator=(const TFieldDef&) = delete;
  ~TFieldDef();

  std::string Name;
  TFieldType DataType;
  // Characters of a string, bytes of a byte field, repetitions of an array;
  // not validated here: engines check it before they use it.
  int Size;
  bool Required;
  int Precision = 0;
  // The data set computes the value (OnCalcFields) but keeps it with the
  // record; its field is of kind fkInternalCalc.
  bool InternalCalcField = false;

  // "Parent.Child" for a child definition, the name otherwise.
  std::string DisplayName() const;
  // Child definitions of an ftADT or ftArray definition, created on first use.
  TFieldDefs& ChildDefs();
  bool HasChildDefs() const;
  const TFieldDefs* Owner() const { return owner_; }

 private:
  friend class TFieldDefs;
  TFieldDefs* owner_;
  std::unique_ptr<TFieldDefs> child_defs_;
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TFieldDef* parent = nullptr) : parent_(parent) {}
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  TFieldDef& Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  TFieldDef& operator[](int i) const { return *items_[static_cast<size_t>(i)]; }
  // Index of the definition named Name without regard to case, or -1.
  int IndexOf(const std::string& name) const;
  TFieldDef* Find(const std::string& name) const;
  // Replaces the contents with copies of Source's definitions (children included).
  void Assign(const TFieldDefs& source);
  TFieldDef* ParentDef() const { return parent_; }

 private:
  TFieldDef* parent_;
  std::vector<std::unique_ptr<TFieldDef>> items_;
};

struct TIndexDef {
  std::string Name;
  std::string Fields;  // key fields separated by ";"
  TIndexOptions Options = 0;
  std::string DescFields;
  std::string CaseInsFields;
};

class TIndexDefs {
 public:
  TIndexDefs() = default;
  TIndexDefs(const TIndexDefs&) = delete;
  TIndexDefs& operator=(const TIndexDefs&) = delete;

  TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options);
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  TIndexDef& operator[](int i) { return items_[static_cast<size_t>(i)]; }
  const TIndexDef& operator[](int i) const { return items_[static_cast<size_t>(i)]; }
  int IndexOf(const std::string& name) const;  // without regard to case; -1 when absent
  TIndexDef* Find(const std::string& name);
  void Delete(int index);
  void Assign(const TIndexDefs& source) { items_ = source.items_; }

  // Set by engines once the definitions reflect the data set's indexes.
  bool Updated = false;

 private:
  std::vector<TIndexDef> items_;
};

}  // namespace orisonary
