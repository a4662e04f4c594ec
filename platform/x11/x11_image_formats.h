#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "helper/paste/pasteboard.h"

namespace corvane::helper::x11 {

// The lossless image target an owner's image is kept in; the others are made from it.
inline constexpr const char* losslessImageTarget = "image/png";

// The image format (gdk-pixbuf's name: "jpeg", "bmp", "tiff", "ico"...) a PNG can be written
// in under the MIME type `target`; nothing for PNG itself and for what cannot be written.
// These are the formats a toolkit's image owner offers (GTK offers each writable format under
// every MIME type of it), so the list comes from the same library.
std::optional<std::string> imageFormatOf(const std::string& target);

// `png` written as `format`; nothing when it does not decode or the format refuses the image
// (ICO takes at most 256×256, as for the toolkit's own owner). Slow for a large image: a
// worker thread's job.
std::optional<PasteboardBytes> convertPng(const PasteboardBytes& png, const std::string& format);

// Runs `convertPng` on a worker thread, then `done` with its result on `context`.
void convertPngInBackground(GMainContext* context, std::shared_ptr<const PasteboardBytes> png,
                            std::string format,
                            std::function<void(std::optional<PasteboardBytes>)> done);

}  // namespace corvane::helper::x11
