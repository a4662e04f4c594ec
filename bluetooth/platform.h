#pragma once

#include <functional>
#include <memory>
#include <span>

#include "bluetooth/ble_central.h"

typedef struct _GMainContext GMainContext;

namespace corvane::bluetooth {

// What a central attaches to: the BLE queue its callbacks are delivered on, and the GLib
// context that queue's thread runs (its thread-default context), where D-Bus replies to calls
// made on the queue arrive, in arrival order, between the queue's tasks.
struct CentralContext {
  MainQueue& queue;
  GMainContext* queueContext;
};

// Opens one desktop's Bluetooth service; returns nothing when it is absent. Called on the
// BLE queue.
using CentralConnector =
    std::function<std::unique_ptr<BleCentral>(CentralDelegate& delegate, const CentralContext&)>;

// The central of the first of `desktops` that has one; the headless central otherwise.
std::unique_ptr<BleCentral> selectBleCentral(std::span<const CentralConnector> desktops,
                                             CentralDelegate& delegate,
                                             const CentralContext& context);

// The selector over the desktops this build knows.
std::unique_ptr<BleCentral> makeBleCentral(CentralDelegate& delegate,
                                           const CentralContext& context);

}  // namespace corvane::bluetooth
