#pragma once

#include <string>

namespace corvane::testing {

// Names each instantiation of a typed contract suite after its backend's `name`, so test names
// read "fake", "headless", "x11" rather than a type's position in the list.
struct BackendName {
  template <class Backend>
  static std::string GetName(int) {
    return Backend::name;
  }
};

}  // namespace corvane::testing
