#pragma once

// Images for the clipboard tests, through gdk-pixbuf: a PNG to copy, and the pixels an
// encoded image decodes to, whatever its format.

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::testing {

struct Pixels {
  int width = 0;
  int height = 0;
  int channels = 0;
  // Rows without padding.
  std::vector<std::uint8_t> data;
  bool operator==(const Pixels&) const = default;
};

// A PNG of a colour gradient, without alpha.
std::vector<std::uint8_t> gradientPng(int width, int height);
// Nothing when the bytes are no image gdk-pixbuf reads. An alpha channel that is opaque
// everywhere is left out, so an image compares equal across formats with and without one.
std::optional<Pixels> decodeImage(const std::vector<std::uint8_t>& bytes);

}  // namespace corvane::testing
