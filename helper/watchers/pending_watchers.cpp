/*
 * Gives entry points of four watcher services empty bodies, so calling them has no effect. A
 * program can hold one definition of each, so these cannot be linked together with
 * audio_service.cpp, screen_service.cpp or settings_window_service.cpp.
 */
#include "helper/watchers/audio_service.h"
#include "helper/watchers/screen_service.h"
#include "helper/watchers/settings_window_service.h"
#include "helper/watchers/web_access_service.h"

namespace corvane::helper {

void AudioService::setDucked(bool, float, float, double, const std::set<std::int32_t>&) {}
void AudioService::restore() {}
void ScreenService::setWatching(bool) {}
void SettingsWindowService::setWatching(bool) {}
void WebAccessService::start() {}
void WebAccessService::restore() {}

}  // namespace corvane::helper
