#include "platform/x11/x11_selection_property.h"

#include <X11/Xatom.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/x11/x11_clipboard_targets.h"

namespace corvane::helper::x11 {
namespace {

struct XFreeDeleter {
  void operator()(void* data) const {
    if (data) XFree(data);
  }
};

}  // namespace

ClipboardAtoms internClipboardAtoms(Display* display) {
  std::vector<const char*> names = {xtarget::clipboard,
                                    xtarget::clipboardManager,
                                    xtarget::targets,
                                    xtarget::timestamp,
                                    xtarget::multiple,
                                    xtarget::saveTargets,
                                    xtarget::incr,
                                    xtarget::atom,
                                    xtarget::integer,
                                    xtarget::utf8String,
                                    xtarget::textPlainUtf8,
                                    xtarget::string,
                                    xtarget::text,
                                    xtarget::passwordHint,
                                    "CORVANE_CLIPBOARD_STAMP"};
  std::vector<std::string> replies;
  for (int i = 0; i < 8; ++i) replies.push_back("CORVANE_CLIPBOARD_REPLY_" + std::to_string(i));
  for (const auto& name : replies) names.push_back(name.c_str());
  std::vector<Atom> atoms(names.size());
  XInternAtoms(display, const_cast<char**>(names.data()), static_cast<int>(names.size()), False,
               atoms.data());
  ClipboardAtoms result{};
  Atom* fields[] = {
      &result.clipboard, &result.clipboardManager, &result.targets,       &result.timestamp,
      &result.multiple,  &result.saveTargets,      &result.incr,          &result.atom,
      &result.integer,   &result.utf8String,       &result.textPlainUtf8, &result.string,
      &result.text,      &result.passwordHint,     &result.stampProperty};
  std::size_t i = 0;
  for (Atom* field : fields) *field = atoms[i++];
  for (Atom& reply : result.replyProperties) reply = atoms[i++];
  return result;
}

Atom atomNamed(Display* display, const std::string& name) {
  return XInternAtom(display, name.c_str(), False);
}

std::vector<std::string> namesOfAtoms(Display* display, const std::vector<Atom>& atoms) {
  std::vector<std::string> result;
  if (atoms.empty()) return result;
  std::vector<char*> names(atoms.size(), nullptr);
  std::vector<Atom> copy = atoms;
  XGetAtomNames(display, copy.data(), static_cast<int>(copy.size()), names.data());
  for (char* name : names) {
    result.emplace_back(name ? name : "");
    if (name) XFree(name);
  }
  return result;
}

std::optional<PropertyValue> readProperty(Display* display, Window window, Atom property,
                                          bool remove) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* raw = nullptr;
  int status = XGetWindowProperty(display, window, property, 0, 0x1fffffff, remove ? True : False,
                                  AnyPropertyType, &type, &format, &count, &after, &raw);
  std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
  if (status != Success || type == None) return std::nullopt;
  PropertyValue value{type, format, {}};
  if (format == 32) {
    // Xlib hands 32-bit units out as longs.
    const auto* units = reinterpret_cast<const long*>(data.get());
    value.bytes.resize(count * 4);
    for (unsigned long i = 0; i < count; ++i) {
      auto unit = static_cast<std::uint32_t>(units[i]);
      std::memcpy(value.bytes.data() + i * 4, &unit, 4);
    }
  } else {
    std::size_t size = count * (format == 16 ? 2 : 1);
    if (data) value.bytes.assign(data.get(), data.get() + size);
  }
  return value;
}

void writeProperty(Display* display, Window window, Atom property, const PropertyValue& value,
                   int mode) {
  if (value.format == 32) {
    std::vector<long> units(value.bytes.size() / 4);
    for (std::size_t i = 0; i < units.size(); ++i) {
      std::uint32_t unit = 0;
      std::memcpy(&unit, value.bytes.data() + i * 4, 4);
      units[i] = static_cast<long>(unit);
    }
    XChangeProperty(display, window, property, value.type, 32, mode,
                    reinterpret_cast<const unsigned char*>(units.data()),
                    static_cast<int>(units.size()));
    return;
  }
  int unit = value.format == 16 ? 2 : 1;
  XChangeProperty(display, window, property, value.type, value.format, mode, value.bytes.data(),
                  static_cast<int>(value.bytes.size() / unit));
}

PropertyValue atomList(const ClipboardAtoms& atoms, const std::vector<Atom>& list) {
  PropertyValue value{atoms.atom, 32, PasteboardBytes(list.size() * 4)};
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto unit = static_cast<std::uint32_t>(list[i]);
    std::memcpy(value.bytes.data() + i * 4, &unit, 4);
  }
  return value;
}

std::vector<Atom> atomsIn(const PropertyValue& value) {
  std::vector<Atom> list;
  if (value.format != 32) return list;
  for (std::size_t i = 0; i + 4 <= value.bytes.size(); i += 4) {
    std::uint32_t unit = 0;
    std::memcpy(&unit, value.bytes.data() + i, 4);
    list.push_back(unit);
  }
  return list;
}

}  // namespace corvane::helper::x11
