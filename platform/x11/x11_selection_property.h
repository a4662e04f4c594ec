#pragma once

#include <X11/Xlib.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "helper/paste/pasteboard.h"

namespace corvane::helper::x11 {

// The atoms the clipboard uses, interned once per connection.
struct ClipboardAtoms {
  Atom clipboard, clipboardManager, targets, timestamp, multiple, saveTargets, incr, atom, integer,
      utf8String, textPlainUtf8, string, text, passwordHint;
  // Appended to with no data to learn the server's time.
  Atom stampProperty;
  // Where replies land, used in turn, so that a late reply to a conversion that was given up
  // is not taken for the answer to a later one.
  std::array<Atom, 8> replyProperties;
};
ClipboardAtoms internClipboardAtoms(Display* display);

Atom atomNamed(Display* display, const std::string& name);
std::vector<std::string> namesOfAtoms(Display* display, const std::vector<Atom>& atoms);

// A property's type, format and bytes. Format 32 data is kept as 32-bit units in the byte
// order of this machine (as the server hands them to clients), not as Xlib's longs.
struct PropertyValue {
  Atom type = None;
  int format = 8;
  PasteboardBytes bytes;
};
// Nothing when the property does not exist.
std::optional<PropertyValue> readProperty(Display* display, Window window, Atom property,
                                          bool remove);
void writeProperty(Display* display, Window window, Atom property, const PropertyValue& value,
                   int mode = PropModeReplace);
// `atoms` as an ATOM list, format 32.
PropertyValue atomList(const ClipboardAtoms& atoms, const std::vector<Atom>& list);
std::vector<Atom> atomsIn(const PropertyValue& value);

}  // namespace corvane::helper::x11
