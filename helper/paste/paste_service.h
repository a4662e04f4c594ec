#pragma once

#include <string>

namespace corvane::helper {

// Inserts a transcript into the focused application. The insertion paths come with their
// own change; until then the service only holds the operation the dispatcher calls.
class PasteService {
 public:
  void paste(const std::string& text, bool restoreClipboard);
};

}  // namespace corvane::helper
