/*
 * Makes a test PNG in memory and decodes image bytes into tightly packed pixels through
 * gdk-pixbuf. Decoding removes row padding and a fully opaque alpha channel, so the same picture
 * read from two formats can be compared byte by byte.
 */
#include "tests/x11/image_pixels.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

namespace corvane::testing {
namespace {

struct Unref {
  void operator()(void* object) const { g_object_unref(object); }
};

// Formats without an alpha channel come back from some loaders with one, all opaque: the same
// pixels as RGB.
Pixels withoutOpaqueAlpha(Pixels pixels) {
  if (pixels.channels != 4) return pixels;
  // Alpha sits at indexes 3, 7, 11 and so on; a single value below 255 keeps all four channels.
  for (std::size_t i = 3; i < pixels.data.size(); i += 4)
    if (pixels.data[i] != 255) return pixels;
  std::vector<std::uint8_t> rgb;
  rgb.reserve(pixels.data.size() / 4 * 3);
  for (std::size_t i = 0; i < pixels.data.size(); i += 4)
    rgb.insert(rgb.end(), pixels.data.begin() + i, pixels.data.begin() + i + 3);
  pixels.data = std::move(rgb);
  pixels.channels = 3;
  return pixels;
}

}  // namespace

std::vector<std::uint8_t> gradientPng(int width, int height) {
  std::unique_ptr<GdkPixbuf, Unref> pixbuf(
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Rows start a stride apart, which can exceed width * 3 because of padding.
      guchar* p = pixels + y * stride + x * 3;
      // Stays below 255: with a width of 64, the last column gives 63 * 255 / 64 = 251.
      p[0] = static_cast<guchar>(x * 255 / width);
      p[1] = static_cast<guchar>(y * 255 / height);
      p[2] = static_cast<guchar>((x + y) % 256);
    }
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr)) return {};
  auto* begin = reinterpret_cast<const std::uint8_t*>(buffer);
  // Copied because the buffer is GLib's and is freed with g_free below.
  std::vector<std::uint8_t> png(begin, begin + size);
  g_free(buffer);
  return png;
}

std::optional<Pixels> decodeImage(const std::vector<std::uint8_t>& bytes) {
  std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new());
  // Closing tells the loader that the data is complete, so truncated input can fail here even
  // after a successful write.
  if (!gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), nullptr) ||
      !gdk_pixbuf_loader_close(loader.get(), nullptr))
    return std::nullopt;
  // The loader keeps ownership of this pixbuf, so it is not unreferenced here and is read while
  // the loader lives.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return std::nullopt;
  Pixels result{gdk_pixbuf_get_width(pixbuf),
                gdk_pixbuf_get_height(pixbuf),
                gdk_pixbuf_get_n_channels(pixbuf),
                {}};
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int row = result.width * result.channels;
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  // Copies only the pixel bytes of each row: 5 RGB pixels are 15 bytes, even where the stride is
  // 16.
  for (int y = 0; y < result.height; ++y)
    result.data.insert(result.data.end(), pixels + y * stride, pixels + y * stride + row);
  return withoutOpaqueAlpha(std::move(result));
}

}  // namespace corvane::testing
