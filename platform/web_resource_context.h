// What kind of resource a web request loads. Apart from the web view so that
// rules about requests need no web engine.
#pragma once

namespace tvplatform {

enum class WebResourceContext : int {
  All = 0,
  Document = 1,
  Stylesheet = 2,
  Image = 3,
  Media = 4,
  Font = 5,
  Script = 6,
  XmlHttpRequest = 7,
  Fetch = 8,
  TextTrack = 9,
  EventSource = 10,
  WebSocket = 11,
  Manifest = 12,
  SignedExchange = 13,
  Ping = 14,
  CspViolationReport = 15,
  Other = 16,
};

} // namespace tvplatform
