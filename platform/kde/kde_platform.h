#pragma once

#include <memory>

#include "helper/core/platform.h"

namespace corvane::helper::kde {

// KWin's ports, when the compositor offers its window list or fake input: the clipboard on
// data-control, key synthesis on fake input, the workspace (plasma window management) and the
// keyboard tap (kglobalaccel's shortcuts). Nothing elsewhere, so that XWayland's X11 serves.
std::unique_ptr<HelperPlatform> connectHelper(const BackendContext& context);

}  // namespace corvane::helper::kde
