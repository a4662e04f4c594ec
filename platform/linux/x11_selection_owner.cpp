#include "platform/linux/x11_selection_owner.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstring>

#include "platform/linux/x11_clipboard_targets.h"

namespace corvane::helper::linuxdesktop {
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

SelectionOwner::SelectionOwner(Display* display, Window window, const ClipboardAtoms& atoms)
    : display_(display), window_(window), atoms_(atoms) {
  // The basic request limit (without big requests), less room for the request's header.
  chunkBytes_ = static_cast<std::size_t>(XMaxRequestSize(display)) * 4 - 256;
}

void SelectionOwner::take(OwnedContent content, Time stamp) {
  content_ = std::move(content);
  stamp_ = stamp;
  owning_ = true;
  served_.clear();
  const auto add = [&](const std::string& target, const std::string& type, Encoding encoding) {
    Atom atom = atomNamed(display_, target);
    for (const auto& s : served_)
      if (s.target == atom) return;
    served_.push_back({atom, type, encoding, nullptr});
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
  for (const auto& [type, data] : content_.data) addType(type, data.tag.has_value());
  for (const auto& [type, provider] : content_.promised) addType(type, false);
}

std::size_t SelectionOwner::dataBytes() const {
  std::size_t total = 0;
  for (const auto& [type, data] : content_.data) total += data.bytes.size();
  return total;
}

std::vector<Atom> SelectionOwner::dataTargets() const {
  std::vector<Atom> list;
  for (const auto& s : served_) list.push_back(s.target);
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
    bool answered = list[i] != atoms_.multiple && list[i + 1] != None &&
                    answer(requestor, list[i + 1], list[i], read);
    if (!answered) list[i + 1] = None;
  }
  PropertyValue written = atomList(atoms_, list);
  written.type = pairs->type;
  writeProperty(display_, requestor, property, written);
  return true;
}

bool SelectionOwner::answer(Window requestor, Atom property, Atom target, PasteboardRead read) {
  if (target == atoms_.multiple) return answerMultiple(requestor, property, read);
  if (target == atoms_.targets) {
    writeProperty(display_, requestor, property, atomList(atoms_, targets()));
    return true;
  }
  if (target == atoms_.timestamp) {
    PropertyValue value{atoms_.integer, 32, PasteboardBytes(4)};
    auto stamp = static_cast<std::uint32_t>(stamp_);
    std::memcpy(value.bytes.data(), &stamp, 4);
    writeProperty(display_, requestor, property, value);
    return true;
  }
  auto served = std::find_if(served_.begin(), served_.end(),
                             [&](const Served& s) { return s.target == target; });
  if (served == served_.end()) return false;
  auto value = valueOf(*served, read);
  if (!value) return false;
  if (value->bytes.size() <= chunkBytes_) {
    writeProperty(display_, requestor, property, *value);
    return true;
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
  return true;
}

void SelectionOwner::serve(const XSelectionRequestEvent& request, PasteboardRead read) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = request.display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = None;
  // Requests made before this process took the selection are not for this content.
  bool ours = owning_ && request.selection == atoms_.clipboard &&
              (request.time == CurrentTime || request.time >= stamp_);
  Atom property = request.property != None ? request.property : request.target;
  if (ours && answer(request.requestor, property, request.target, read)) reply.property = property;
  XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(display_);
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

}  // namespace corvane::helper::linuxdesktop
