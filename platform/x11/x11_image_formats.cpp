#include "platform/x11/x11_image_formats.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <map>
#include <thread>

namespace corvane::helper::x11 {
namespace {

template <typename T>
struct GUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, GUnref<GdkPixbuf>>;
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, GUnref<GdkPixbufLoader>>;

// MIME type → writable format, read once from the loaders gdk-pixbuf has.
const std::map<std::string, std::string>& writableFormats() {
  static const std::map<std::string, std::string> formats = [] {
    std::map<std::string, std::string> result;
    GSList* list = gdk_pixbuf_get_formats();
    for (GSList* it = list; it; it = it->next) {
      auto* format = static_cast<GdkPixbufFormat*>(it->data);
      if (!gdk_pixbuf_format_is_writable(format)) continue;
      gchar* name = gdk_pixbuf_format_get_name(format);
      gchar** mimeTypes = gdk_pixbuf_format_get_mime_types(format);
      for (gchar** mime = mimeTypes; mime && *mime; ++mime) result.try_emplace(*mime, name);
      g_strfreev(mimeTypes);
      g_free(name);
    }
    g_slist_free(list);
    return result;
  }();
  return formats;
}

PixbufPtr decode(const PasteboardBytes& bytes) {
  LoaderPtr loader(gdk_pixbuf_loader_new());
  bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), nullptr);
  bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!written || !closed) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  return PixbufPtr(pixbuf ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr);
}

// Hands a worker's result to the main context.
struct Finished {
  std::function<void(std::optional<PasteboardBytes>)> done;
  std::optional<PasteboardBytes> result;
};

gboolean runFinished(gpointer data) {
  auto* finished = static_cast<Finished*>(data);
  finished->done(std::move(finished->result));
  return G_SOURCE_REMOVE;
}

void deleteFinished(gpointer data) {
  delete static_cast<Finished*>(data);
}

}  // namespace

std::optional<std::string> imageFormatOf(const std::string& target) {
  const auto& formats = writableFormats();
  auto it = formats.find(target);
  if (it == formats.end() || it->second == "png") return std::nullopt;
  return it->second;
}

std::optional<PasteboardBytes> convertPng(const PasteboardBytes& png, const std::string& format) {
  PixbufPtr pixbuf = decode(png);
  if (!pixbuf) return std::nullopt;
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, format.c_str(), nullptr, nullptr))
    return std::nullopt;
  auto* begin = reinterpret_cast<const std::uint8_t*>(buffer);
  PasteboardBytes bytes(begin, begin + size);
  g_free(buffer);
  return bytes;
}

void convertPngInBackground(GMainContext* context, std::shared_ptr<const PasteboardBytes> png,
                            std::string format,
                            std::function<void(std::optional<PasteboardBytes>)> done) {
  // Detached: a conversion the process no longer waits for ends with it; its result goes to
  // the main context, whose `done` checks whether anyone still wants it.
  std::thread([context = g_main_context_ref(context), png = std::move(png),
               format = std::move(format), done = std::move(done)]() mutable {
    auto* finished = new Finished{std::move(done), convertPng(*png, format)};
    // Always through the context, never run here, even while no thread holds it.
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, runFinished, finished, deleteFinished);
    g_source_attach(source, context);
    g_source_unref(source);
    g_main_context_unref(context);
  }).detach();
}

}  // namespace corvane::helper::x11
