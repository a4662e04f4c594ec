#include "platform/x11/x11_selection_owner.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstring>

#include "platform/x11/x11_clipboard_targets.h"
#include "platform/x11/x11_image_formats.h"

namespace corvane::helper::x11 {
namespace {

// Requestors that vanish mid-transfer never ask for the rest; older transfers are dropped.
constexpr std::size_t kMaxTransfers = 16;

// The text as STRING: Latin-1, with '?' for what it cannot hold.
PasteboardBytes latin1Of(const std::string& utf8) {
  PasteboardBytes out;
  for (std::size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (length == 2 && i + 1 < utf8.size()) {
      unsigned code = ((c & 0x1f) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3f);
      out.push_back(code < 0x100 ? static_cast<std::uint8_t>(code) : '?');
    } else {
      out.push_back(length == 1 ? c : '?');
    }
    i += length;
  }
  return out;
}

// What a data provider sets.
class FilledItem final : public PromisedItem {
 public:
  void setString(const std::string& text, const std::string&) override { value = text; }
  std::optional<std::string> value;
};

}  // namespace

SelectionOwner::SelectionOwner(Display* display, Window window, const ClipboardAtoms& atoms,
                               GMainContext* context)
    : display_(display), window_(window), atoms_(atoms), context_(context) {
  // The basic request limit (without big requests), less room for the request's header.
  chunkBytes_ = static_cast<std::size_t>(XMaxRequestSize(display)) * 4 - 256;
}

void SelectionOwner::take(OwnedContent content, Time stamp) {
  content_ = std::move(content);
  stamp_ = stamp;
  owning_ = true;
  ++generation_;
  served_.clear();
  inAnswers_.clear();
  const auto add = [&](const std::string& target, const std::string& type, Encoding encoding) {
    Atom atom = atomNamed(display_, target);
    for (const auto& s : served_)
      if (s.target == atom) return;
    served_.push_back({atom, type, encoding, nullptr, {}, {}, {}});
  };
  // An image format made from another type's data, when this system can write it.
  const auto addMade = [&](const std::string& type, const std::string& source) {
    auto format = imageFormatOf(targetOfType(type));
    if (!format || !content_.data.count(source)) return;
    add(targetOfType(type), type, Encoding::raw);
    served_.back().source = source;
    served_.back().format = *format;
  };
  // Plain text, set or promised, goes out under every text target.
  const auto addType = [&](const std::string& type, bool tagged) {
    if (type != pbtype::plainText || tagged) {
      add(targetOfType(type), type, Encoding::raw);
      return;
    }
    for (const auto& target : textTargets())
      add(target, type, target == xtarget::string ? Encoding::latin1 : Encoding::utf8);
  };
  for (const auto& [type, data] : content_.data) {
    if (data.tag && !data.tag->source.empty()) {
      addMade(type, data.tag->source);
    } else {
      addType(type, data.tag.has_value());
    }
  }
  for (const auto& [type, provider] : content_.promised) addType(type, false);
  moveIntoAnswers();
}

void SelectionOwner::moveIntoAnswers() {
  // Tagged data is answered exactly as it is: its bytes become the answer every transfer
  // shares, instead of being copied into it at the first request.
  for (auto& served : served_) {
    auto it = content_.data.find(served.type);
    if (!served.source.empty() || it == content_.data.end() || !it->second.tag) continue;
    auto& [bytes, tag] = it->second;
    served.value = std::make_shared<const PropertyValue>(
        PropertyValue{atomNamed(display_, tag->type), tag->format, std::move(bytes)});
    bytes.clear();
    inAnswers_.insert(served.type);
  }
}

OwnedContent SelectionOwner::content() const {
  OwnedContent copy = content_;
  for (const auto& served : served_)
    if (served.value && inAnswers_.count(served.type))
      copy.data[served.type].bytes = served.value->bytes;
  return copy;
}

std::size_t SelectionOwner::dataBytes() const {
  std::size_t total = 0;
  for (const auto& [type, data] : content_.data) total += data.bytes.size();
  for (const auto& served : served_)
    if (served.value && inAnswers_.count(served.type)) total += served.value->bytes.size();
  return total;
}

std::vector<Atom> SelectionOwner::dataTargets() const {
  std::vector<Atom> list;
  for (const auto& s : served_) list.push_back(s.target);
  return list;
}

std::vector<Atom> SelectionOwner::heldTargets() const {
  std::vector<Atom> list;
  for (const auto& s : served_)
    if (s.source.empty()) list.push_back(s.target);
  return list;
}

std::vector<Atom> SelectionOwner::targets() const {
  std::vector<Atom> list = {atoms_.targets, atoms_.timestamp, atoms_.multiple};
  for (Atom atom : dataTargets()) list.push_back(atom);
  return list;
}

PropertyValue SelectionOwner::encoded(const Served& served, const std::string& text) const {
  switch (served.encoding) {
    case Encoding::latin1:
      return PropertyValue{atoms_.string, 8, latin1Of(text)};
    case Encoding::utf8: {
      Atom type = served.target == atoms_.text ? atoms_.utf8String : served.target;
      return PropertyValue{type, 8, PasteboardBytes(text.begin(), text.end())};
    }
    case Encoding::raw:
      break;
  }
  return PropertyValue{served.target, 8, PasteboardBytes(text.begin(), text.end())};
}

std::shared_ptr<const PropertyValue> SelectionOwner::valueOf(Served& served, PasteboardRead read) {
  if (served.value) return served.value;
  auto data = content_.data.find(served.type);
  if (data != content_.data.end()) {
    const auto& [bytes, tag] = data->second;
    PropertyValue value;
    if (served.type == pbtype::concealed && !tag && bytes.empty()) {
      // The marker as written by the service (empty, no tag) is the X11 password hint.
      std::string secret = xtarget::passwordHintValue;
      value = PropertyValue{served.target, 8, PasteboardBytes(secret.begin(), secret.end())};
    } else if (tag) {
      value = PropertyValue{atomNamed(display_, tag->type), tag->format, bytes};
    } else if (served.encoding == Encoding::raw) {
      value = PropertyValue{served.target, 8, bytes};
    } else {
      value = encoded(served, std::string(bytes.begin(), bytes.end()));
    }
    served.value = std::make_shared<const PropertyValue>(std::move(value));
    return served.value;
  }
  auto promised = content_.promised.find(served.type);
  if (promised == content_.promised.end() || !promised->second) return nullptr;
  // Asked each time: the provider learns of every read.
  FilledItem item;
  promised->second->provideData(item, served.type, read);
  if (!item.value) return nullptr;
  return std::make_shared<const PropertyValue>(encoded(served, *item.value));
}

bool SelectionOwner::answerMultiple(Window requestor, Atom property, PasteboardRead read) {
  // The requestor's property holds (target, property) pairs; each is answered in its own
  // property, and a pair that cannot be gets None for its property.
  auto pairs = readProperty(display_, requestor, property, false);
  if (!pairs || pairs->format != 32) return false;
  auto list = atomsIn(*pairs);
  for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
    // One reply answers them all: an image not made yet is refused rather than waited for.
    bool answered = list[i] != atoms_.multiple && list[i + 1] != None &&
                    answer(requestor, list[i + 1], list[i], read, false) == Answer::given;
    if (!answered) list[i + 1] = None;
  }
  PropertyValue written = atomList(atoms_, list);
  written.type = pairs->type;
  writeProperty(display_, requestor, property, written);
  return true;
}

SelectionOwner::Answer SelectionOwner::answer(Window requestor, Atom property, Atom target,
                                              PasteboardRead read, bool mayWait) {
  if (target == atoms_.multiple)
    return answerMultiple(requestor, property, read) ? Answer::given : Answer::refused;
  if (target == atoms_.targets) {
    writeProperty(display_, requestor, property, atomList(atoms_, targets()));
    return Answer::given;
  }
  if (target == atoms_.timestamp) {
    PropertyValue value{atoms_.integer, 32, PasteboardBytes(4)};
    auto stamp = static_cast<std::uint32_t>(stamp_);
    std::memcpy(value.bytes.data(), &stamp, 4);
    writeProperty(display_, requestor, property, value);
    return Answer::given;
  }
  auto served = std::find_if(served_.begin(), served_.end(),
                             [&](const Served& s) { return s.target == target; });
  if (served == served_.end()) return Answer::refused;
  auto value = served->source.empty() ? valueOf(*served, read) : served->made.lock();
  if (!value && !served->source.empty()) return mayWait ? Answer::later : Answer::refused;
  if (!value) return Answer::refused;
  give(requestor, property, std::move(value));
  return Answer::given;
}

void SelectionOwner::give(Window requestor, Atom property,
                          std::shared_ptr<const PropertyValue> value) {
  if (value->bytes.size() <= chunkBytes_) {
    writeProperty(display_, requestor, property, *value);
    return;
  }
  // Too large for one request: announce the size, then send it as the requestor deletes.
  // The requestor's destruction ends the transfer.
  XSelectInput(display_, requestor, PropertyChangeMask | StructureNotifyMask);
  PropertyValue size{atoms_.incr, 32, PasteboardBytes(4)};
  auto total = static_cast<std::uint32_t>(value->bytes.size());
  std::memcpy(size.bytes.data(), &total, 4);
  writeProperty(display_, requestor, property, size);
  dropStalled();
  if (transfers_.size() >= kMaxTransfers) transfers_.pop_front();
  transfers_.push_back(
      {requestor, property, std::move(value), 0, std::chrono::steady_clock::now()});
}

void SelectionOwner::convert(const XSelectionRequestEvent& request, Atom property,
                             PasteboardRead read) {
  const auto key = std::pair{generation_, request.target};
  auto& waiting = converting_[key];
  waiting.push_back({request, property});
  if (waiting.size() > 1) return;  // already being made
  auto made = std::find_if(served_.begin(), served_.end(),
                           [&](const Served& s) { return s.target == request.target; });
  auto source = std::find_if(served_.begin(), served_.end(),
                             [&](const Served& s) { return s.type == made->source; });
  auto png = source == served_.end() ? nullptr : valueOf(*source, read);
  if (!png) {
    converted(generation_, request.target, std::nullopt);
    return;
  }
  convertPngInBackground(context_, std::shared_ptr<const PasteboardBytes>(png, &png->bytes),
                         made->format, [this, alive = std::weak_ptr(alive_), key](auto bytes) {
                           if (alive.lock()) converted(key.first, key.second, std::move(bytes));
                         });
}

void SelectionOwner::converted(unsigned generation, Atom target,
                               std::optional<PasteboardBytes> bytes) {
  auto node = converting_.extract({generation, target});
  if (node.empty()) return;
  std::shared_ptr<const PropertyValue> value;
  if (bytes)
    value = std::make_shared<const PropertyValue>(PropertyValue{target, 8, std::move(*bytes)});
  if (value && generation == generation_)
    for (auto& s : served_)
      if (s.target == target) s.made = value;
  // Answered even when the content changed since: each request was made for the content it got.
  for (const auto& waiting : node.mapped()) {
    if (value) give(waiting.request.requestor, waiting.property, value);
    notify(waiting.request, value ? waiting.property : None);
  }
}

void SelectionOwner::notify(const XSelectionRequestEvent& request, Atom property) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = request.display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = property;
  XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(display_);
}

void SelectionOwner::serve(const XSelectionRequestEvent& request, PasteboardRead read) {
  ++steps_;
  // Requests made before this process took the selection are not for this content.
  bool ours = owning_ && request.selection == atoms_.clipboard &&
              (request.time == CurrentTime || request.time >= stamp_);
  Atom property = request.property != None ? request.property : request.target;
  auto answered =
      ours ? answer(request.requestor, property, request.target, read, true) : Answer::refused;
  if (answered == Answer::later) {
    convert(request, property, read);
    return;
  }
  notify(request, answered == Answer::given ? property : None);
}

bool SelectionOwner::sendsTo(Window window) const {
  return std::any_of(transfers_.begin(), transfers_.end(),
                     [&](const Transfer& t) { return t.requestor == window; });
}

void SelectionOwner::sendChunk(Transfer& transfer) {
  const PropertyValue& whole = *transfer.value;
  std::size_t size = std::min(chunkBytes_, whole.bytes.size() - transfer.offset);
  if (whole.format == 32) size -= size % 4;
  PropertyValue chunk{whole.type, whole.format,
                      PasteboardBytes(whole.bytes.begin() + transfer.offset,
                                      whole.bytes.begin() + transfer.offset + size)};
  writeProperty(display_, transfer.requestor, transfer.property, chunk);
  transfer.offset += size;
  transfer.lastStep = std::chrono::steady_clock::now();
  ++steps_;
}

void SelectionOwner::requestorGone(Window window) {
  std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == window; });
}

void SelectionOwner::dropStalled() {
  const auto limit = std::chrono::steady_clock::now() -
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(stallSeconds));
  std::erase_if(transfers_, [&](const Transfer& t) { return t.lastStep < limit; });
}

void SelectionOwner::propertyChanged(const XPropertyEvent& event) {
  if (event.state != PropertyDelete) return;
  auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
    return t.requestor == event.window && t.property == event.atom;
  });
  if (it == transfers_.end()) return;
  bool last = it->offset >= it->value->bytes.size();
  sendChunk(*it);  // the last one is empty and ends the transfer
  if (last) transfers_.erase(it);
  dropStalled();
  XFlush(display_);
}

}  // namespace corvane::helper::x11
