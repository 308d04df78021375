/*
 * Keeps column definitions as a tree. Each TFieldDefs owns its TFieldDef objects, and each
 * TFieldDef may own a child TFieldDefs whose parent pointer leads back, which DisplayName follows
 * to build dotted names. Index definitions are held by value. Every name lookup is a linear scan
 * with case-insensitive SameText.
 */
#include "platform/FieldDefs.h"

namespace orisonary {

TFieldDef::TFieldDef(TFieldDefs* owner, std::string name, TFieldType type, int size, bool required)
    : Name(std::move(name)), DataType(type), Size(size), Required(required), owner_(owner) {}

TFieldDef::~TFieldDef() = default;

std::string TFieldDef::DisplayName() const {
  const TFieldDef* parent = owner_ ? owner_->ParentDef() : nullptr;
  // Recurses up through the parents. For example, "City" under "Address" under "Customer" gives
  // "Customer.Address.City".
  return parent ? parent->DisplayName() + "." + Name : Name;
}

TFieldDefs& TFieldDef::ChildDefs() {
  // Created lazily, with this definition as the parent, so a definition without children carries
  // no collection.
  if (!child_defs_) child_defs_ = std::make_unique<TFieldDefs>(this);
  return *child_defs_;
}

bool TFieldDef::HasChildDefs() const { return child_defs_ && child_defs_->Count() > 0; }

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
  // Names must be unique only within this collection, so children of different parents may share a
  // name.
  if (IndexOf(name) >= 0) DatabaseErrorFmt(dbtext::DuplicateFieldName, {name});
  // Definitions are held through unique_ptr, so a reference returned here stays valid as the
  // vector grows.
  items_.push_back(std::make_unique<TFieldDef>(this, name, type, size, required));
  return *items_.back();
}

int TFieldDefs::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameText(items_[i]->Name, name)) return static_cast<int>(i);
  return -1;
}

TFieldDef* TFieldDefs::Find(const std::string& name) const {
  int i = IndexOf(name);
  return i < 0 ? nullptr : items_[static_cast<size_t>(i)].get();
}

void TFieldDefs::Assign(const TFieldDefs& source) {
  // Without this guard, clearing first would destroy the very definitions about to be copied.
  if (&source == this) return;
  items_.clear();
  for (const auto& def : source.items_) {
    TFieldDef& copy = Add(def->Name, def->DataType, def->Size, def->Required);
    copy.Precision = def->Precision;
    copy.InternalCalcField = def->InternalCalcField;
    // Copies children depth-first, so the whole subtree is reproduced under the new definition.
    if (def->HasChildDefs()) copy.ChildDefs().Assign(*def->child_defs_);
  }
}

TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
  // Unlike field definitions, index names are not checked for duplicates. The returned reference
  // lives only until the vector next changes.
  items_.push_back(TIndexDef{name, fields, options, "", ""});
  return items_.back();
}

int TIndexDefs::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameText(items_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

TIndexDef* TIndexDefs::Find(const std::string& name) {
  int i = IndexOf(name);
  return i < 0 ? nullptr : &items_[static_cast<size_t>(i)];
}

void TIndexDefs::Delete(int index) { items_.erase(items_.begin() + index); }

}  // namespace orisonary
