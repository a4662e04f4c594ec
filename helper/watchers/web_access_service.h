#pragma once

namespace corvane::helper {

// Switches on the accessibility of web content in applications brought to the front. The
// enabler comes with its own change; until then the service only holds its operations.
class WebAccessService {
 public:
  void start();
  void restore();
};

}  // namespace corvane::helper
