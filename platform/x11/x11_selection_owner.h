#pragma once

#include <X11/Xlib.h>
#include <glib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "helper/paste/pasteboard.h"
#include "platform/x11/x11_selection_property.h"

namespace corvane::helper::x11 {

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
// buffer; a requestor that goes away or stalls frees its transfer. An image kept as PNG is
// also served in the other formats its owner offered, converted on a worker thread when asked
// (the answer goes out once it is made, `context` running meanwhile).
class SelectionOwner {
 public:
  SelectionOwner(Display* display, Window window, const ClipboardAtoms& atoms,
                 GMainContext* context);

  void take(OwnedContent content, Time stamp);
  // Another client owns the selection now (or nobody does).
  void drop() { owning_ = false; }
  bool owns() const { return owning_; }
  Time stamp() const { return stamp_; }
  // A copy of what is held: only for reading this process's own clipboard.
  OwnedContent content() const;
  const std::optional<std::int32_t>& pasterPid() const { return content_.pasterPid; }
  // Every target served, TARGETS, TIMESTAMP and MULTIPLE first.
  std::vector<Atom> targets() const;
  std::vector<Atom> dataTargets() const;
  // The targets held, not made on request: what a clipboard manager is asked to keep.
  std::vector<Atom> heldTargets() const;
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
  // Requests served and INCR steps sent so far: grows while anyone reads.
  std::uint64_t steps() const { return steps_; }
  static constexpr double stallSeconds = 10.0;

 private:
  enum class Encoding { raw, utf8, latin1 };
  struct Served {
    Atom target;
    std::string type;  // the pasteboard's type name
    Encoding encoding;
    // The answer for set data, made at the first request and shared by every transfer.
    std::shared_ptr<const PropertyValue> value;
    // Made on request from the data of type `source`, written as image `format`; kept only
    // while a transfer holds it.
    std::string source;
    std::string format;
    std::weak_ptr<const PropertyValue> made;
  };
  enum class Answer { refused, given, later };
  // A request waiting for its answer to be made.
  struct Waiting {
    XSelectionRequestEvent request;
    Atom property;
  };
  struct Transfer {
    Window requestor;
    Atom property;
    std::shared_ptr<const PropertyValue> value;
    std::size_t offset = 0;
    std::chrono::steady_clock::time_point lastStep;
  };

  std::shared_ptr<const PropertyValue> valueOf(Served& served, PasteboardRead read);
  void moveIntoAnswers();
  PropertyValue encoded(const Served& served, const std::string& text) const;
  void dropStalled();
  Answer answer(Window requestor, Atom property, Atom target, PasteboardRead read, bool mayWait);
  bool answerMultiple(Window requestor, Atom property, PasteboardRead read);
  // Writes `value` to the requestor's property, in INCR steps when it is large.
  void give(Window requestor, Atom property, std::shared_ptr<const PropertyValue> value);
  void notify(const XSelectionRequestEvent& request, Atom property);
  void convert(const XSelectionRequestEvent& request, Atom property, PasteboardRead read);
  void converted(unsigned generation, Atom target, std::optional<PasteboardBytes> bytes);
  void sendChunk(Transfer& transfer);

  Display* display_;
  Window window_;
  ClipboardAtoms atoms_;
  std::size_t chunkBytes_;  // bytes above this go out in INCR steps of this size
  bool owning_ = false;
  Time stamp_ = CurrentTime;
  OwnedContent content_;
  std::vector<Served> served_;
  // Types whose bytes moved into their served answer (held once, not twice).
  std::set<std::string> inAnswers_;
  std::deque<Transfer> transfers_;
  std::uint64_t steps_ = 0;
  GMainContext* context_;
  // Counts the contents taken, so that a conversion's result is kept only for its own.
  unsigned generation_ = 0;
  std::map<std::pair<unsigned, Atom>, std::vector<Waiting>> converting_;
  // Gone with this owner: conversions that finish later answer nobody.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvane::helper::x11
