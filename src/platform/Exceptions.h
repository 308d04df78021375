// Exception classes of the platform layer. Every error the engines raise is an
// Exception with a message; the engines derive their own classes (EMemTableError,
// EDbfError, ...) from EDatabaseError or from Exception directly.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace orisonary {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

// Declares class Name deriving from Base with Base's constructor.
#define ORISONARY_EXCEPTION(Name, Base) \
  class Name : public Base {            \
   public:                              \
    using Base::Base;                   \
  }

ORISONARY_EXCEPTION(EDatabaseError, Exception);
ORISONARY_EXCEPTION(EConvertError, Exception);
ORISONARY_EXCEPTION(ERangeError, Exception);
ORISONARY_EXCEPTION(EOutOfMemory, Exception);
ORISONARY_EXCEPTION(EAssertionFailed, Exception);
// The silent abort: an operation stops and its callers pass the exception
// on without showing it to the user (it carries no message).
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

// Stream failures. EReadError and EWriteError carry the platform's fixed texts
// "Stream read error" and "Stream write error" when raised by ReadBuffer and
// WriteBuffer; component-stream readers raise EReadError with their own texts.
ORISONARY_EXCEPTION(EStreamError, Exception);
ORISONARY_EXCEPTION(EReadError, EStreamError);
ORISONARY_EXCEPTION(EWriteError, EStreamError);
ORISONARY_EXCEPTION(EFOpenError, EStreamError);
ORISONARY_EXCEPTION(EFCreateError, EStreamError);

}  // namespace orisonary
