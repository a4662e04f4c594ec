#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/paste/pasteboard.h"
#include "platform/wayland/owned_item.h"
#include "platform/wayland/wayland_proxy.h"

struct zwlr_data_control_manager_v1;
struct zwlr_data_control_source_v1;
typedef struct _GMainContext GMainContext;

namespace corvane::helper::wayland {

// An item this process put on the clipboard: the data-control source that offers it and the
// item itself, read from memory by this process and through pipes by the others.
class OwnedSource final {
 public:
  OwnedSource(zwlr_data_control_manager_v1* manager, NewPasteboardItem item, GMainContext* context);
  ~OwnedSource();
  OwnedSource(const OwnedSource&) = delete;
  OwnedSource& operator=(const OwnedSource&) = delete;

  zwlr_data_control_source_v1* proxy() const { return source_.get(); }
  // False once another selection replaced it.
  bool live() const { return !cancelled_; }
  // The item as this process reads it: none of its reads is a paste.
  std::shared_ptr<PasteboardItem> item() const;

 private:
  static void onSend(void* self, zwlr_data_control_source_v1*, const char* mimeType, int fd);
  static void onCancelled(void* self, zwlr_data_control_source_v1*);

  std::shared_ptr<OwnedItem> item_;
  WaylandProxy<zwlr_data_control_source_v1> source_;
  GMainContext* context_;
  bool cancelled_ = false;
};

}  // namespace corvane::helper::wayland
