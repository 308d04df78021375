// Components: removal notices to references and owners, the stored form
// (its bytes, the loading state, Loaded), and the application's exception
// handler with its silent abort.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "hex_text.h"
#include "platform/ComponentStream.h"
#include "platform/ExceptionHandler.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

using namespace orisonary;
using platformtest::Hex;

namespace {

// A component that remembers what it was told and refers to another.
class Probe : public TComponent {
 public:
  explicit Probe(TComponent* owner = nullptr) : TComponent(owner) {}
  std::string ClassName() const override { return "TProbe"; }

  TComponentReference<TComponent> Ref{this};
  std::vector<std::pair<TComponent*, TOperation>> Notices;
  // Stored properties.
  int Count = 0;
  std::string Bytes;
  bool StateLoadingDuringRead = false;
  int LoadedCalls = 0;

  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    Notices.emplace_back(component, operation);
    if (operation == opRemove) Ref.Forget(component);
  }
  void DefineProperties(TFiler& filer) override {
    TComponent::DefineProperties(filer);
    filer.DefineProperty(
        "Count",
        [this](TReader& r) {
          Count = r.ReadInteger();
          StateLoadingDuringRead = (ComponentState() & (csLoading | csReading)) == (csLoading | csReading);
        },
        [this](TWriter& w) { w.WriteInteger(Count); }, Count != 0);
    filer.DefineBinaryProperty(
        "Bytes",
        [this](TStream& s) {
          Bytes.assign(static_cast<size_t>(s.Size()), '\0');
          s.ReadBuffer(Bytes.data(), s.Size());
        },
        [this](TStream& s) { s.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size())); }, !Bytes.empty());
  }
  void Loaded() override {
    TComponent::Loaded();
    ++LoadedCalls;
  }
};

// ---- removal notices ----

TEST(ComponentTest, AReferenceIsClearedWhenItsComponentIsDestroyed) {
  // The holder is built first, so the target is destroyed before it and its removal notice reaches
  // a holder that still exists.
  Probe holder;
  auto target = std::make_unique<Probe>();
  // Assigning the pointer makes the holder's reference point at the target.
  holder.Ref = target.get();
  TComponent* gone = target.get();
  // Destroying the target sends opRemove to the holder, and Notification passes it on to
  // Ref.Forget.
  target.reset();
  EXPECT_EQ(holder.Ref.Get(), nullptr);
  // Exactly one notice arrives, the destruction; assigning the reference produced none.
  ASSERT_EQ(holder.Notices.size(), 1u);
  EXPECT_EQ(holder.Notices[0].first, gone);
  EXPECT_EQ(holder.Notices[0].second, opRemove);
}

TEST(ComponentTest, AHolderDestroyedFirstIsNotToldLater) {
  Probe target;
  {
    Probe holder;
    // While the holder refers to the target, the target would notify it; leaving this block
    // destroys the holder first, so the target must no longer list it.
    holder.Ref = &target;
  }
  // Destroying the target now must not reach the holder (AddressSanitizer
  // reports a use after free when it does).
  SUCCEED();
}

TEST(ComponentTest, RemovingFromTheOwnerTellsTheOwnerAndEveryListedComponent) {
  Probe owner;
  Probe a(&owner), b(&owner);
  a.SetName("Alpha");
  EXPECT_EQ(owner.ComponentCount(), 2);
  // Names match without regard to case, and b was never named, so "beta" finds nothing.
  EXPECT_EQ(owner.FindComponent("ALPHA"), &a);
  EXPECT_EQ(owner.FindComponent("beta"), nullptr);
  // Removal clears a's owner and shrinks the owner's list; the lambda below checks who was told.
  owner.RemoveComponent(&a);
  EXPECT_EQ(a.Owner(), nullptr);
  EXPECT_EQ(owner.ComponentCount(), 1);
  auto removed = [&](const Probe& p) {
    for (auto& [c, op] : p.Notices)
      if (c == &a && op == opRemove) return true;
    return false;
  };
  EXPECT_TRUE(removed(owner));
  EXPECT_TRUE(removed(a));  // the removed component hears of itself
  // b is only a sibling in the owner's list, yet it is told of a's removal too.
  EXPECT_TRUE(removed(b));
}

TEST(ComponentTest, AnOwnerThatGoesFirstLeavesItsComponentsWithoutOwner) {
  Probe a;
  {
    Probe owner;
    // InsertComponent sets the owner just as the constructor argument does.
    owner.InsertComponent(&a);
    EXPECT_EQ(a.Owner(), &owner);
  }
  // The owner's destruction leaves a alive, since a lives outside the block, and clears its owner.
  EXPECT_EQ(a.Owner(), nullptr);
}

// ---- component-stream values used by the stored form ----

TEST(ComponentStreamTest, IdentBinaryAndShortStringBytes) {
  TMemoryStream s;
  {
    TWriter w(s, 16);
    w.WriteIdent("Fmt");
    w.WriteBinary("\x01\x02\x03", 3);
    w.WriteStr("Data");
    // The writer buffers its output, so FlushBuffer moves the bytes into s before they are
    // checked.
    w.FlushBuffer();
  }
  // WriteIdent puts 07 and a length of 3 before the three characters. WriteBinary puts 0A and a
  // four-byte little-endian length. WriteStr writes only a length byte and the characters, with no
  // leading byte of its own.
  EXPECT_EQ(Hex(s.Bytes()), "07 03 46 6D 74 0A 03 00 00 00 01 02 03 04 44 61 74 61");
  s.SetPosition(0);
  TReader r(s, 16);
  EXPECT_EQ(r.ReadIdent(), "Fmt");
  EXPECT_EQ(r.ReadBinary(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(r.ReadStr(), "Data");
}

TEST(ComponentStreamTest, DamagedBinaryValuesAreReadErrors) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  // Case one has length FF FF 00 00, which is 65535 little-endian, but only one byte follows. In
  // case two the top length byte 80 sets the sign bit of a 32-bit value. Case three starts with
  // 06, not the 0A that starts the binary value above.
  const Case cases[] = {
      {std::string("\x0A\xFF\xFF\x00\x00\x01", 6), SReadError},             // longer than the stream
      {std::string("\x0A\x00\x00\x00\x80", 5), SInvalidPropertyValue},     // negative length
      {std::string("\x06\x01x", 3), SInvalidPropertyValue},                // not a binary value
  };
  for (const Case& c : cases) {
    TMemoryStream s(c.bytes);
    TReader r(s, 4);
    try {
      r.ReadBinary();
      ADD_FAILURE() << Hex(c.bytes);
    } catch (const EReadError& e) {
      // Every case ends in EReadError, and the message separates a stream that ends too soon from
      // a value that is malformed.
      EXPECT_EQ(std::string(e.what()), c.message) << Hex(c.bytes);
    }
  }
}

// ---- stored form ----

TEST(ComponentStreamTest, StoredFormBytesAndRoundTrip) {
  Probe source;
  source.SetName("P1");
  source.Count = 300;
  // The value contains a zero byte, so it has to be carried by its length and not as a C string.
  source.Bytes = std::string("\x00\xFF", 2);
  TMemoryStream s;
  WriteComponent(s, source);
  // Count is stored as 2C 01, little-endian: 0x2C + 0x01 × 256 = 44 + 256 = 300.
  EXPECT_EQ(Hex(s.Bytes()),
            "54 50 46 30 "                          // TPF0
            "06 54 50 72 6F 62 65 02 50 31 "        // class name, name
            "05 43 6F 75 6E 74 03 2C 01 "           // Count = 300
            "05 42 79 74 65 73 0A 02 00 00 00 00 FF "  // Bytes
            "00 00");                               // end of properties, no children
  s.SetPosition(0);
  Probe copy;
  // Reading into a fresh probe runs the property readers while loading and reading are set, calls
  // Loaded once, then clears both flags.
  ReadComponent(s, copy);
  EXPECT_EQ(copy.Name(), "P1");
  EXPECT_EQ(copy.Count, 300);
  EXPECT_EQ(copy.Bytes, source.Bytes);
  EXPECT_TRUE(copy.StateLoadingDuringRead);
  EXPECT_EQ(copy.LoadedCalls, 1);
  EXPECT_EQ(copy.ComponentState() & (csLoading | csReading), 0u);
}

TEST(ComponentStreamTest, AStoredFormThatDoesNotFitIsRefusedWithoutLoaded) {
  // Builds a minimal form by hand: signature, class name, component name "P", one integer
  // property, then the end of the property list and the end of the child list.
  auto form = [](const std::string& className, const std::string& property) {
    TMemoryStream s;
    TWriter w(s, 64);
    w.WriteSignature();
    w.WriteStr(className);
    w.WriteStr("P");
    w.WriteStr(property);
    w.WriteInteger(1);
    w.WriteListEnd();
    w.WriteListEnd();
    w.FlushBuffer();
    return s.TakeBytes();
  };
  struct Case {
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {form("TOther", "Count"), SInvalidImage},
      {form("TProbe", "Colour"), "Property Colour does not exist"},
      {form("TProbe", "Count").substr(0, 20), SReadError},
  };
  for (const Case& c : cases) {
    TMemoryStream s(c.bytes);
    Probe p;
    try {
      ReadComponent(s, p);
      ADD_FAILURE() << c.message;
    } catch (const EReadError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // However the read fails, Loaded is never reached and no loading or reading flag is left set.
    EXPECT_EQ(p.LoadedCalls, 0);
    EXPECT_EQ(p.ComponentState() & (csLoading | csReading), 0u);
  }
}

// ---- application exception handler ----

class ExceptionHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetOnException returns the handler it replaces, and TearDown puts that handler back for
    // later tests.
    previous_ = TExceptionHandler::SetOnException([this](const std::exception& e) { shown_.push_back(e.what()); });
  }
  void TearDown() override { TExceptionHandler::SetOnException(previous_); }
  std::vector<std::string> shown_;

 private:
  TExceptionHandler::TShowException previous_;
};

TEST_F(ExceptionHandlerTest, ShowsEveryExceptionButTheSilentAbort) {
  // An EAbort passed directly is silent, so of these first two only the database error's text is
  // shown.
  TExceptionHandler::HandleException(EAbort());
  TExceptionHandler::HandleException(EDatabaseError("Record not found"));
  try {
    throw EAbort();
  } catch (...) {
    TExceptionHandler::HandleCurrentException();
  }
  try {
    throw EConvertError("'x' is not a valid integer value");
  } catch (...) {
    TExceptionHandler::HandleCurrentException();
  }
  try {
    // An int is not a std::exception, so the handler shows the fixed text "Unknown exception".
    throw 42;
  } catch (...) {
    TExceptionHandler::HandleCurrentException();
  }
  EXPECT_EQ(shown_, (std::vector<std::string>{"Record not found", "'x' is not a valid integer value",
                                              "Unknown exception"}));
  EXPECT_TRUE(TExceptionHandler::IsSilent(EAbort()));
  // Silence follows the EAbort type and not the message, so a plain Exception with an abort-like
  // text is still shown.
  EXPECT_FALSE(TExceptionHandler::IsSilent(Exception("Operation aborted")));
}

}  // namespace
