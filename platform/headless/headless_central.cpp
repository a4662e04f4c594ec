#include "platform/headless/headless_central.h"

#include "bluetooth/platform.h"

namespace corvane::bluetooth {
namespace headless {

HeadlessCentral::HeadlessCentral(CentralDelegate& delegate, MainQueue& queue) {
  queue.post(lifetime_.bind([&delegate] { delegate.centralDidUpdateState(); }));
}

}  // namespace headless

std::unique_ptr<BleCentral> makeBleCentral(CentralDelegate& delegate, MainQueue& queue) {
  return std::make_unique<headless::HeadlessCentral>(delegate, queue);
}

}  // namespace corvane::bluetooth
