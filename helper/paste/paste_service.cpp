#include "helper/paste/paste_service.h"

namespace corvane::helper {

void PasteService::paste(const std::string&, bool) {}

}  // namespace corvane::helper
