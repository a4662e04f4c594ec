// Reading window properties and the few server facts the workspace needs.
#include "platform/x11/x11_workspace_props.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xrandr.h>

#include <array>

namespace corvane::helper::x11 {

WorkspaceAtoms WorkspaceAtoms::intern(Display* display) {
  std::array<const char*, 17> names = {"_NET_ACTIVE_WINDOW",
                                       "_NET_CLIENT_LIST",
                                       "_NET_CLIENT_LIST_STACKING",
                                       "_NET_WM_PID",
                                       "_NET_WM_STATE",
                                       "_NET_WM_STATE_FULLSCREEN",
                                       "_NET_WM_STATE_HIDDEN",
                                       "_NET_WM_STATE_ABOVE",
                                       "_NET_WM_WINDOW_TYPE",
                                       "_NET_WM_WINDOW_TYPE_DESKTOP",
                                       "_NET_WM_WINDOW_TYPE_DOCK",
                                       "_NET_WM_WINDOW_TYPE_NOTIFICATION",
                                       "_NET_FRAME_EXTENTS",
                                       "_GTK_APPLICATION_ID",
                                       "_KDE_NET_WM_DESKTOP_FILE",
                                       "UTF8_STRING",
                                       "_CORVANE_HELPER_TIMESTAMP"};
  std::array<Atom, names.size()> atoms{};
  XInternAtoms(display, const_cast<char**>(names.data()), static_cast<int>(names.size()), False,
               atoms.data());
  return {atoms[0],  atoms[1],  atoms[2],  atoms[3],  atoms[4],  atoms[5],
          atoms[6],  atoms[7],  atoms[8],  atoms[9],  atoms[10], atoms[11],
          atoms[12], atoms[13], atoms[14], atoms[15], atoms[16]};
}

std::vector<unsigned long> cardinalsOf(Display* display, Window window, Atom property, Atom type,
                                       long limit) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, window, property, 0, limit, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      data && actual == type && format == 32) {
    // Xlib hands 32-bit items over as longs.
    auto* values = reinterpret_cast<unsigned long*>(data);
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

std::optional<std::string> textOf(Display* display, Window window, Atom property) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::optional<std::string> text;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &actual,
                         &format, &count, &after, &data) == Success &&
      data && format == 8 && count > 0)
    text = std::string(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return text;
}

std::optional<WindowClass> windowClassOf(Display* display, Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return std::nullopt;
  WindowClass result{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return result;
}

int clientPidOf(Display* display, Window window) {
  int event = 0;
  int error = 0;
  if (!XResQueryExtension(display, &event, &error)) return 0;
  XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success) return 0;
  int pid = 0;
  for (long i = 0; i < count && pid <= 0; ++i)
    if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) pid = XResGetClientPid(&values[i]);
  XResClientIdsDestroy(count, values);
  return pid > 0 ? pid : 0;
}

Point primaryMonitorOrigin(Display* display, Window root) {
  int event = 0;
  int error = 0;
  if (!XRRQueryExtension(display, &event, &error)) return {};
  RROutput primary = XRRGetOutputPrimary(display, root);
  if (primary == None) return {};
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (!resources) return {};
  Point origin;
  if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, primary)) {
    if (output->crtc != None) {
      if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc)) {
        origin = {crtc->x, crtc->y};
        XRRFreeCrtcInfo(crtc);
      }
    }
    XRRFreeOutputInfo(output);
  }
  XRRFreeScreenResources(resources);
  return origin;
}

}  // namespace corvane::helper::x11
