// TComponent: the part of the platform's component model the data sets, data
// sources and stream formats share: a name, an owner that tells its
// components when one of them is removed, references that are told when the
// component they point at goes away (FreeNotification / Notification), the
// loading state around reading a component's stored properties (Loaded), and
// the stored properties themselves (DefineProperties), written and read as
// component-stream values (WriteComponent / ReadComponent).
//
// Ownership: an owner does not free its components. In this program every
// component is held by a C++ object (a member or a smart pointer) that frees
// it; the owner only lists its components, for FindComponent and for the
// removal notifications. An owner that goes first leaves its components
// without an owner.
//
// Removal: when a component is destroyed (or taken from its owner by
// RemoveComponent) every component that asked through FreeNotification, and
// through the owner every component of the same owner, receives
// Notification(component, opRemove) and clears its references to it. A class
// whose references may be used by such a Notification calls
// NotifyRemoval() at the start of its destructor, while it is whole.
//
// Stored form (docs/formats/component-stream-values.md): the signature "TPF0",
// the class name and the component's name as short strings, then for each
// stored property its name as a short string followed by its value, a 00
// ending the properties and a 00 ending the (empty) list of child components.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orisonary {

class TReader;
class TStream;
class TWriter;

enum TOperation { opInsert, opRemove };

// Component state flags (bit set).
enum TComponentStateFlag : unsigned {
  csLoading = 1,     // from the start of reading its properties until Loaded
  csReading = 2,     // while its properties are read
  csWriting = 4,     // while its properties are written
  csDestroying = 8,  // its removal has been notified
  csDesigning = 16,  // edited in a designer rather than run
};
using TComponentState = unsigned;

class TComponent;

// What DefineProperties defines properties through. The writer calls Write
// of each property whose HasData is true; the reader calls Read of the
// property whose name it has just read.
class TFiler {
 public:
  virtual ~TFiler() = default;
  // A property stored as one or more tagged values.
  virtual void DefineProperty(const std::string& name, const std::function<void(TReader&)>& read,
                              const std::function<void(TWriter&)>& write, bool hasData) = 0;
  // A property stored as a binary value (tag 0A): Write fills a stream with
  // the bytes; Read is given them in a stream positioned at 0.
  virtual void DefineBinaryProperty(const std::string& name, const std::function<void(TStream&)>& read,
                                    const std::function<void(TStream&)>& write, bool hasData) = 0;
};

class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  virtual ~TComponent();

  // The name the stored form of the class carries.
  virtual std::string ClassName() const { return "TComponent"; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& value) { name_ = value; }
  TComponentState ComponentState() const { return state_; }
  // Marks the component as edited in a designer (csDesigning).
  void SetDesigning(bool value);

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_[static_cast<size_t>(index)]; }
  // Adds Component to this owner's list (taking it from its former owner).
  void InsertComponent(TComponent* component);
  // Takes Component from the list; Notification(Component, opRemove) goes
  // to this owner and every component it lists, Component included.
  void RemoveComponent(TComponent* component);
  // The listed component of that name (without regard to case), or nullptr.
  TComponent* FindComponent(const std::string& name) const;

  // Asks that this component tell Component, through Notification, when it
  // is removed; both sides forget the pairing when either is destroyed.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // Properties stored with the component, by the writer and the reader of
  // the stored form. A class defines its own after calling its base.
  virtual void DefineProperties(TFiler& filer) { (void)filer; }
  // Runs once the stored properties are read: ends the loading state.
  virtual void Loaded();
  // A component this one refers to (or this one itself) is inserted or
  // removed. The base passes the notice on to the listed components.
  virtual void Notification(TComponent* component, TOperation operation);

 protected:
  // Sends the removal notices (free notifications, then the owner's) once;
  // later calls do nothing. The destructor calls it at the latest.
  void NotifyRemoval();

 private:
  friend void ReadComponent(TStream& stream, TComponent& component);
  friend void WriteComponent(TStream& stream, TComponent& component);
  void SetState(TComponentStateFlag flag, bool on) { state_ = on ? (state_ | flag) : (state_ & ~flag); }

  std::string name_;
  TComponentState state_ = 0;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;
};

// A reference from one component (the holder) to another, set like a
// pointer. Setting it asks the referenced component for a free
// notification; the holder's Notification calls Forget to clear it.
template <class T>
class TComponentReference {
 public:
  explicit TComponentReference(TComponent* holder) : holder_(holder) {}
  TComponentReference(const TComponentReference&) = delete;
  TComponentReference& operator=(const TComponentReference&) = delete;

  TComponentReference& operator=(T* value) {
    if (value && value != value_) static_cast<TComponent*>(value)->FreeNotification(holder_);
    value_ = value;
    return *this;
  }
  operator T*() const { return value_; }
  T* operator->() const { return value_; }
  T* Get() const { return value_; }
  // Clears the reference when it points at Component.
  void Forget(const TComponent* component) {
    if (value_ && static_cast<const TComponent*>(value_) == component) value_ = nullptr;
  }

 private:
  TComponent* holder_;
  T* value_ = nullptr;
};

// Writes Component's stored form at the stream's position.
void WriteComponent(TStream& stream, TComponent& component);
// Reads a stored form into Component: its name and stored properties, in the
// loading state, then Loaded. A class name other than Component's, an
// unknown property or a child component raise EReadError, and the
// component then leaves the loading state without Loaded.
void ReadComponent(TStream& stream, TComponent& component);

// EReadError text for a property the component does not define.
inline constexpr const char* SUnknownProperty = "Property %s does not exist";

}  // namespace orisonary
