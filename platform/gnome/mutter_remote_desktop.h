#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/private_bus.h"

typedef struct _GMainContext GMainContext;
typedef struct _GVariant GVariant;
typedef struct _GDBusMessage GDBusMessage;

namespace corvane::helper::gnome {

// What mutter last told of the clipboard's owner.
struct MutterSelection {
  // Grows with each owner change mutter announced that no own `setSelection` caused.
  std::int64_t foreignChanges = 0;
  // The owner's MIME types; empty when the clipboard has no owner.
  std::vector<std::string> mimeTypes;
  // True while the owner is this session.
  bool ownedHere = false;
};

// One session of mutter's remote desktop interface (org.gnome.Mutter.RemoteDesktop, private
// and unversioned) on a session-bus connection of its own, so that the session ends with this
// object: clipboard ownership and reads, and keys on the session's virtual keyboard. Calls are
// synchronous with a bound; signals are read as they arrive, on GDBus's thread, so the state
// returned is as of the last message mutter sent. Transfer requests are handed to `onTransfer`
// on `context`.
class MutterRemoteDesktop {
 public:
  static constexpr int callTimeoutMs = 2000;

  // `mime` asked for, the serial to answer with, and whether mutter itself reads (its
  // clipboard keeper, which copies every new owner's text the moment it is set).
  using TransferHandler =
      std::function<void(const std::string& mime, std::uint32_t serial, bool byMutter)>;

  // Nothing when no session bus, no remote desktop service, or one without a method used here.
  static std::unique_ptr<MutterRemoteDesktop> open(GMainContext* context);
  ~MutterRemoteDesktop();
  MutterRemoteDesktop(const MutterRemoteDesktop&) = delete;
  MutterRemoteDesktop& operator=(const MutterRemoteDesktop&) = delete;

  void onTransfer(TransferHandler handler) { transfer_ = std::move(handler); }
  GMainContext* context() const { return context_; }

  // Offers `mimeTypes` as this session's clipboard; none: gives up ownership.
  bool setSelection(const std::vector<std::string>& mimeTypes);
  // The pipe to write a transfer's bytes into; -1 when mutter refused.
  int selectionWrite(std::uint32_t serial);
  void selectionWriteDone(std::uint32_t serial, bool success);
  // A pipe that yields the current owner's bytes of `mime`; -1 when refused.
  int selectionRead(const std::string& mime);
  // An evdev key code pressed or released on the session's keyboard.
  bool notifyKeycode(std::uint32_t evdevCode, bool down);
  // Waits until every signal mutter sent before this call has been read.
  bool sync();
  MutterSelection selection() const;
  bool closed() const;

 private:
  MutterRemoteDesktop(linuxdesktop::PrivateBus bus, std::string sessionPath, std::string owner,
                      GMainContext* context);
  bool begin();
  // `busy`, when given, tells whether mutter refused because a read of ours still runs.
  bool call(const char* method, GVariant* parameters, int* fdOut = nullptr, bool* busy = nullptr);
  struct State;
  static void onTransferSignal(GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant* parameters, void* self);

  linuxdesktop::PrivateBus bus_;  // closing it ends the session
  GDBusConnection* const connection_;
  GMainContext* context_;
  unsigned filterId_ = 0;
  unsigned transferSubscription_ = 0;
  TransferHandler transfer_;

  // Shared with GDBus's thread, which may still be in the filter when this object goes.
  std::shared_ptr<State> state_;
};

}  // namespace corvane::helper::gnome
