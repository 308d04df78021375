/*
 * Maintains the ownership tree of components and the two-way free-notification links between them,
 * and writes and reads a component's stored form. Insertion, removal and destruction broadcast
 * opInsert or opRemove through Notification, which passes them down to every owned component. The
 * stored form is a signature, the class name, the component name, the named properties
 * DefineProperties reports through a TFiler, and two list ends. ReadComponent sets csLoading and
 * csReading around the read and calls Loaded only after a successful read.
 */
#include "platform/Component.h"

#include <algorithm>

#include "platform/ComponentStream.h"
#include "platform/DbTypes.h"
#include "platform/Exceptions.h"
#include "platform/SysStrings.h"

namespace orisonary {

namespace {

void Remove(std::vector<TComponent*>& list, const TComponent* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

TComponent::TComponent(TComponent* owner) {
  // The owner records the new component and sends opInsert down its own tree.
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  try {
    // Notifies linked components and leaves the owner before the members go away.
    NotifyRemoval();
  } catch (...) {
    // A receiver that raised cannot stop the destruction.
  }
  // Owned components are only detached from this owner here, not destroyed.
  for (TComponent* c : components_) c->owner_ = nullptr;
}

void TComponent::SetDesigning(bool value) { SetState(csDesigning, value); }

void TComponent::NotifyRemoval() {
  // csDestroying makes a second call do nothing, for example when the destructor runs after an
  // explicit call.
  if (state_ & csDestroying) return;
  state_ |= csDestroying;
  while (!free_notifies_.empty()) {
    TComponent* other = free_notifies_.back();
    free_notifies_.pop_back();
    // Each link is stored on both sides, so the reverse entry is removed before the receiver is
    // told.
    Remove(other->free_notifies_, this);
    other->Notification(this, opRemove);
  }
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* component) {
  if (component->owner_ == this) return;
  // A component has at most one owner; insertion elsewhere first removes it from the old one.
  if (component->owner_) component->owner_->RemoveComponent(component);
  components_.push_back(component);
  component->owner_ = this;
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  // opRemove is sent while the component is still listed and still owned.
  if (component->owner_ != this) return;
  Notification(component, opRemove);
  Remove(components_, component);
  component->owner_ = nullptr;
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  // An empty name never matches, even when a child's name is empty.
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameText(c->Name(), name)) return c;
  return nullptr;
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  // Duplicates are skipped; each new link is added on both sides so either end can remove it.
  if (std::find(free_notifies_.begin(), free_notifies_.end(), component) == free_notifies_.end()) {
    free_notifies_.push_back(component);
    component->free_notifies_.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  Remove(free_notifies_, component);
  Remove(component->free_notifies_, this);
}

void TComponent::Loaded() { SetState(csLoading, false); }

void TComponent::Notification(TComponent* component, TOperation operation) {
  // Copy: a receiver may change the list.
  std::vector<TComponent*> listed = components_;
  for (TComponent* c : listed) c->Notification(component, operation);
}

// ---- stored form ----

namespace {

class TPropertyWriter : public TFiler {
 public:
  explicit TPropertyWriter(TWriter& writer) : writer_(writer) {}

  void DefineProperty(const std::string& name, const std::function<void(TReader&)>&,
                      const std::function<void(TWriter&)>& write, bool hasData) override {
    // Properties without data are skipped entirely, name included.
    if (!hasData) return;
    writer_.WriteStr(name);
    write(writer_);
  }

  void DefineBinaryProperty(const std::string& name, const std::function<void(TStream&)>&,
                            const std::function<void(TStream&)>& write, bool hasData) override {
    if (!hasData) return;
    // The value is buffered first so WriteBinary receives its full length at once.
    TMemoryStream bytes;
    write(bytes);
    writer_.WriteStr(name);
    writer_.WriteBinary(bytes.Memory(), static_cast<size_t>(bytes.Size()));
  }

 private:
  TWriter& writer_;
};

// Reads the value of the one property named Name, when it is defined.
class TPropertyReader : public TFiler {
 public:
  TPropertyReader(TReader& reader, std::string name) : reader_(reader), name_(std::move(name)) {}
  bool Found() const { return found_; }

  void DefineProperty(const std::string& name, const std::function<void(TReader&)>& read,
                      const std::function<void(TWriter&)>&, bool) override {
    // Only the first definition with the matching name reads; the read consumes the value from the
    // shared reader.
    if (found_ || !SameText(name, name_)) return;
    found_ = true;
    read(reader_);
  }

  void DefineBinaryProperty(const std::string& name, const std::function<void(TStream&)>& read,
                            const std::function<void(TStream&)>&, bool) override {
    if (found_ || !SameText(name, name_)) return;
    found_ = true;
    std::vector<uint8_t> bytes = reader_.ReadBinary();
    TMemoryStream stream(std::string(bytes.begin(), bytes.end()));
    read(stream);
  }

 private:
  TReader& reader_;
  std::string name_;
  bool found_ = false;
};

}  // namespace

void WriteComponent(TStream& stream, TComponent& component) {
  TWriter writer(stream, 4096);
  // csWriting is cleared on both the normal and the exception path.
  component.SetState(csWriting, true);
  try {
    writer.WriteSignature();
    writer.WriteStr(component.ClassName());
    writer.WriteStr(component.Name());
    TPropertyWriter properties(writer);
    component.DefineProperties(properties);
    writer.WriteListEnd();  // end of the properties
    writer.WriteListEnd();  // no child components
    writer.FlushBuffer();
  } catch (...) {
    component.SetState(csWriting, false);
    throw;
  }
  component.SetState(csWriting, false);
}

void ReadComponent(TStream& stream, TComponent& component) {
  component.SetState(csLoading, true);
  component.SetState(csReading, true);
  try {
    TReader reader(stream, 4096);
    reader.ReadSignature();
    // The stored class name must match, ignoring case, or the image is rejected.
    if (!SameText(reader.ReadStr(), component.ClassName())) throw EReadError(SInvalidImage);
    component.SetName(reader.ReadStr());
    while (!reader.EndOfList()) {
      std::string name = reader.ReadStr();
      // Each stored name is offered to DefineProperties; a name that no definition claims stops
      // the read.
      TPropertyReader property(reader, name);
      component.DefineProperties(property);
      if (!property.Found()) throw EReadError(FormatText(SUnknownProperty, {name}));
    }
    reader.ReadListEnd();
    reader.ReadListEnd();  // this reader makes no child components
  } catch (...) {
    component.SetState(csReading, false);
    component.SetState(csLoading, false);
    throw;
  }
  component.SetState(csReading, false);
  // On failure only the flags are cleared; Loaded runs only after a complete read.
  component.Loaded();
}

}  // namespace orisonary
