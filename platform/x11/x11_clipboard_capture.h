#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/x11/x11_selection_property.h"

namespace corvane::helper::x11 {

// How long and how much one read of another owner's clipboard may take. Owners answer one
// conversion at a time, so a target's wait runs from the last answer of any target: a slow
// one does not end the others, a stopped owner ends them all.
struct CaptureLimits {
  // Longest time without any answer or INCR step from the owner.
  double quietSeconds = 6.0;
  // Longest time for the whole read.
  double budgetSeconds = 12.0;
  // Most bytes the read may hold, all targets together.
  std::size_t maxBytes = std::size_t{160} << 20;
};

// One target as the owner answered it; `value.type` is None when it refused it.
struct CapturedTarget {
  std::string target;
  PropertyValue value;
};

struct SelectionCapture {
  enum class State {
    complete,
    // No answer in time, the limit of bytes passed, or the owner changed during the read.
    incomplete,
    // The display could not be opened.
    failed,
  };
  State state = State::failed;
  Window owner = None;
  // The data targets in the owner's order, each with its answer.
  std::vector<CapturedTarget> targets;
  // Image targets listed but not read: the same image as the PNG read, in other formats,
  // which this process can make from it.
  std::vector<std::string> madeFromPng;
  std::size_t bytes = 0;
};

// Reads CLIPBOARD whole on a connection of its own (opened on `displayName`): lists the
// targets, then converts every data target at once, each into its own property, reading
// INCR transfers as they come. Blocks the calling thread; meant for a worker thread.
// Ends early, not whole, once `cancelled` is set.
SelectionCapture captureClipboard(const std::string& displayName, const CaptureLimits& limits,
                                  const std::atomic<bool>* cancelled = nullptr);

// Data targets of a listing worth reading: the selection's own (TARGETS, MULTIPLE...) left
// out, and of an image offered in several encodings only its lossless PNG.
std::vector<std::string> targetsToRead(const std::vector<std::string>& listed);
// The targets of a listing that are the PNG's image in a format this process can write.
std::vector<std::string> targetsMadeFromPng(const std::vector<std::string>& listed);

}  // namespace corvane::helper::x11
