#include "platform/window_stacking.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tvplatform {

namespace {

xcb_atom_t InternAtom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return atom;
}

xcb_connection_t *QtConnection(QWindow *AWindow) {
  if (!AWindow || !AWindow->handle()) return nullptr;
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

} // namespace

void RequestStaysOnTop(QWindow *AWindow) {
  xcb_connection_t *c = QtConnection(AWindow);
  if (!c) return;
  const xcb_setup_t *setup = xcb_get_setup(c);
  const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup);
  if (!screen.rem) return;

  // Qt's own connection, so the request reaches the server after the map.
  xcb_client_message_event_t ev;
  std::memset(&ev, 0, sizeof ev);
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = xcb_window_t(AWindow->winId());
  ev.type = InternAtom(c, "_NET_WM_STATE");
  ev.data.data32[0] = 1; // _NET_WM_STATE_ADD
  ev.data.data32[1] = InternAtom(c, "_NET_WM_STATE_ABOVE");
  ev.data.data32[2] = 0;
  ev.data.data32[3] = 1; // source: a normal application
  xcb_send_event(c, 0, screen.data->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char *>(&ev));
  xcb_flush(c);
}

void SetNormalStartState(QWindow *AWindow) {
  xcb_connection_t *c = QtConnection(AWindow);
  if (!c) return;
  // WM_HINTS holds nine numbers: flags, input, initial_state, icon pixmap,
  // icon window, icon x and y, icon mask, window group.
  constexpr uint32_t kStateHint = 1u << 1;
  constexpr uint32_t kNormalState = 1;
  const xcb_window_t window = xcb_window_t(AWindow->winId());
  uint32_t hints[9] = {};
  xcb_get_property_reply_t *r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), nullptr);
  if (r && r->format == 32) {
    const int n = std::min(xcb_get_property_value_length(r) / 4, 9);
    std::memcpy(hints, xcb_get_property_value(r), size_t(n) * 4);
  }
  std::free(r);
  hints[0] |= kStateHint;
  hints[2] = kNormalState;
  // Qt's own connection, so the change reaches the server before the map.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
  xcb_flush(c);
}

} // namespace tvplatform
