#pragma once
// The error a piece of work raises, for tests that look at its number, source
// and description; a test failure when it raises none.
#include <gtest/gtest.h>

#include <functional>

#include "base/RaisedError.h"

namespace korvel::testing {

inline RaisedError RaisedBy(const std::function<void()>& work) {
  try {
    work();
  } catch (const RaisedError& error) {
    return error;
  }
  ADD_FAILURE() << "nothing was raised";
  return RaisedError(0, "", "");
}

}  // namespace korvel::testing
