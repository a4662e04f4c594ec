#pragma once

#include <memory>

namespace corvane::helper::wayland {

// One Wayland protocol object, destroyed with its holder by the request its protocol gives
// (each interface has its own, generated with its client code). Null holds nothing.
template <typename Proxy>
using WaylandProxy = std::unique_ptr<Proxy, void (*)(Proxy*)>;

// Holds `proxy` (null gives an empty holder), to be ended with `destroy`.
template <typename Proxy>
WaylandProxy<Proxy> holdProxy(Proxy* proxy, void (*destroy)(Proxy*)) {
  return WaylandProxy<Proxy>(proxy, destroy);
}

// A holder with nothing in it, for a member bound later.
template <typename Proxy>
WaylandProxy<Proxy> noProxy() {
  return WaylandProxy<Proxy>(nullptr, nullptr);
}

}  // namespace corvane::helper::wayland
