#include "platform/headless/headless_central.h"

namespace corvane::bluetooth {
namespace headless {

HeadlessCentral::HeadlessCentral(CentralDelegate& delegate, MainQueue& queue) {
  queue.post(lifetime_.bind([&delegate] { delegate.centralDidUpdateState(); }));
}

}  // namespace headless
}  // namespace corvane::bluetooth
