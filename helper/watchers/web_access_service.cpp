#include "helper/watchers/web_access_service.h"

namespace corvane::helper {

WebAccessService::WebAccessService(EventSink& events, Accessibility& accessibility,
                                   Workspace& workspace, ProcessIds processIds)
    : events_(events),
      accessibility_(accessibility),
      workspace_(workspace),
      processIds_(processIds) {}

WebAccessService::~WebAccessService() {
  if (observer_) observer_->cancel();
}

void WebAccessService::start() {
  if (observer_ || !accessibility_.isProcessTrusted()) return;
  observer_ = workspace_.observeActivations(
      lifetime_.bind([this](const RunningApp& application) { open(application); }));
  if (auto front = workspace_.frontmostApplication()) open(*front);
}

void WebAccessService::open(const RunningApp& application) {
  std::int32_t pid = application.pid;
  if (pid < 1 || pid == processIds_.own || seen_.count(pid) || pid == processIds_.parent) return;
  const ApplicationCatalogue& catalogue = workspace_.catalogue();
  if (catalogue.isOwnApplication(application)) return;
  std::string id = application.id.value_or("");

  seen_.insert(pid);
  if (seen_.size() > seenLimit) seen_.clear();

  bool browser = catalogue.isChromiumBrowser(application);
  const char* attribute = browser ? kEnhancedUserInterface : kManualAccessibility;
  AXElement element = accessibility_.application(pid);
  accessibility_.setMessagingTimeout(element, messagingTimeout);

  AXResult current = accessibility_.copyAttribute(element, attribute);
  if (!current.ok() && browser) return;
  if (current.as<bool>() == true) return;  // already on: not ours to switch off later

  accessibility_.setAttribute(element, attribute, true);
  if (accessibility_.copyAttribute(element, attribute).as<bool>() == true) {
    opened_[pid] = attribute;
    events_.log(level::info,
                kWebAccessOpenedPrefix + std::string(attribute) + kWebAccessOpenedMiddle + id);
  } else if (browser) {
    events_.log(level::warn,
                kWebAccessRefusedPrefix + std::string(attribute) + kWebAccessRefusedMiddle + id);
  }
}

void WebAccessService::restore() {
  if (observer_) {
    observer_->cancel();
    observer_.reset();
  }
  for (const auto& [pid, attribute] : opened_) {
    AXElement element = accessibility_.application(pid);
    accessibility_.setMessagingTimeout(element, messagingTimeout);
    accessibility_.setAttribute(element, attribute, false);  // the application may have quit
  }
  opened_.clear();
}

}  // namespace corvane::helper
