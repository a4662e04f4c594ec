#include "platform/headless/headless_workspace.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace corvane::helper::headless {
namespace {

bool fileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

HeadlessWorkspace::HeadlessWorkspace() : catalogue_(fileExists) {}

std::optional<RunningApp> HeadlessWorkspace::application(std::int32_t pid) {
  if (pid == ::getpid()) return currentApplication();
  return std::nullopt;
}

RunningApp HeadlessWorkspace::currentApplication() {
  return RunningApp{::getpid(), {}, {}, {}};
}

TaskHandle HeadlessWorkspace::observeActivations(ActivationHandler) {
  // No application ever becomes frontmost here.
  return TaskHandle(std::make_shared<TaskHandle::State>());
}

}  // namespace corvane::helper::headless
