// Stored forms of components for tests of the loading state: the component
// stream's bytes a form holds for one component.
#pragma once

#include <string>

#include "platform/ComponentStream.h"
#include "platform/Streams.h"

namespace orisonary::testsupport {

// The stored form of a data set of class ClassName named Name that holds
// Active = True and nothing else.
inline std::string StoredOpenDataSet(const std::string& className, const std::string& name) {
  TMemoryStream s;
  TWriter w(s, 64);
  w.WriteSignature();
  w.WriteStr(className);
  w.WriteStr(name);
  w.WriteStr("Active");
  w.WriteBoolean(true);
  w.WriteListEnd();
  w.WriteListEnd();
  w.FlushBuffer();
  return s.TakeBytes();
}

}  // namespace orisonary::testsupport
