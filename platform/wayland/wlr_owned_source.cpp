#include "platform/wayland/wlr_owned_source.h"

#include <unistd.h>

#include "platform/wayland/wayland_pipes.h"
#include "protocols/wlr-data-control-unstable-v1-client.h"

namespace corvane::helper::wayland {

OwnedSource::OwnedSource(zwlr_data_control_manager_v1* manager, NewPasteboardItem item,
                         GMainContext* context)
    : item_(std::make_shared<OwnedItem>(std::move(item))),
      source_(holdProxy(zwlr_data_control_manager_v1_create_data_source(manager),
                        zwlr_data_control_source_v1_destroy)),
      context_(context) {
  static const zwlr_data_control_source_v1_listener listener = {onSend, onCancelled};
  zwlr_data_control_source_v1_add_listener(source_.get(), &listener, this);
  for (const auto& mimeType : item_->mimeTypes())
    zwlr_data_control_source_v1_offer(source_.get(), mimeType.c_str());
}

OwnedSource::~OwnedSource() = default;

std::shared_ptr<PasteboardItem> OwnedSource::item() const {
  return item_;
}

void OwnedSource::onSend(void* data, zwlr_data_control_source_v1*, const char* mimeType, int fd) {
  auto* self = static_cast<OwnedSource*>(data);
  auto bytes = self->item_->serve(mimeType, PasteboardRead::paste);
  if (!bytes) {
    ::close(fd);  // refused: the reader gets no data
    return;
  }
  writePipe(fd, std::move(*bytes), self->context_);
}

void OwnedSource::onCancelled(void* data, zwlr_data_control_source_v1*) {
  static_cast<OwnedSource*>(data)->cancelled_ = true;
}

}  // namespace corvane::helper::wayland
