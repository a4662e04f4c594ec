#pragma once

#include <memory>

#include "bluetooth/ble_central.h"

namespace corvane::bluetooth {

// The central of the desktop backend the program is linked with.
std::unique_ptr<BleCentral> makeBleCentral(CentralDelegate& delegate, MainQueue& queue);

}  // namespace corvane::bluetooth
