#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/paste/pasteboard.h"
#include "platform/linux/x11_selection_property.h"

namespace corvane::helper::linuxdesktop {

// What this process put on the clipboard, in the pasteboard's terms: one item (an X11
// selection has one), its data and the types served on demand.
struct OwnedContent {
  PasteboardItemData data;
  std::map<std::string, std::shared_ptr<PasteboardDataProvider>> promised;
  // The process whose read of a promised type is the paste (absent: any reader's).
  std::optional<std::int32_t> pasterPid;
};

// Answers other clients' conversions of a selection this process owns. Data above the
// server's request size goes out in INCR steps; those steps continue after the selection is
// lost, as the requestor already started them. Every transfer of one target shares one
// buffer; a requestor that goes away or stalls frees its transfer.
class SelectionOwner {
 public:
  SelectionOwner(Display* display, Window window, const ClipboardAtoms& atoms);

  void take(OwnedContent content, Time stamp);
  // Another client owns the selection now (or nobody does).
  void drop() { owning_ = false; }
  bool owns() const { return owning_; }
  Time stamp() const { return stamp_; }
  const OwnedContent& content() const { return content_; }
  // Every target served, TARGETS, TIMESTAMP and MULTIPLE first.
  std::vector<Atom> targets() const;
  std::vector<Atom> dataTargets() const;
  // Bytes of the data set (promised types not counted).
  std::size_t dataBytes() const;

  // A SelectionRequest sent to the owner window; promised data is read as `read`.
  void serve(const XSelectionRequestEvent& request, PasteboardRead read);
  // Whether `window` is a requestor an INCR transfer is sending to.
  bool sendsTo(Window window) const;
  void propertyChanged(const XPropertyEvent& event);
  // The window of a requestor was destroyed: its transfers end.
  void requestorGone(Window window);
  // INCR transfers under way.
  std::size_t transfers() const { return transfers_.size(); }
  static constexpr double stallSeconds = 10.0;

  // Bytes above this go out in INCR steps of this size.
  std::size_t chunkBytes() const { return chunkBytes_; }

 private:
  enum class Encoding { raw, utf8, latin1 };
  struct Served {
    Atom target;
    std::string type;  // the pasteboard's type name
    Encoding encoding;
    // The answer for set data, made at the first request and shared by every transfer.
    std::shared_ptr<const PropertyValue> value;
  };
  struct Transfer {
    Window requestor;
    Atom property;
    std::shared_ptr<const PropertyValue> value;
    std::size_t offset = 0;
    std::chrono::steady_clock::time_point lastStep;
  };

  std::shared_ptr<const PropertyValue> valueOf(Served& served, PasteboardRead read);
  PropertyValue encoded(const Served& served, const std::string& text) const;
  void dropStalled();
  bool answer(Window requestor, Atom property, Atom target, PasteboardRead read);
  bool answerMultiple(Window requestor, Atom property, PasteboardRead read);
  void sendChunk(Transfer& transfer);

  Display* display_;
  Window window_;
  ClipboardAtoms atoms_;
  std::size_t chunkBytes_;
  bool owning_ = false;
  Time stamp_ = CurrentTime;
  OwnedContent content_;
  std::vector<Served> served_;
  std::deque<Transfer> transfers_;
};

}  // namespace corvane::helper::linuxdesktop
