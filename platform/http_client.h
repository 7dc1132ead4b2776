// HTTP GET for the program's own downloads (lists, archives, site icons),
// behind an interface so that tests can answer requests without a network.
// The default client is libcurl's easy interface.
#pragma once

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tvplatform {

// A request that did not produce a response: a refused address or scheme, a
// connection failure, a timeout, a TLS failure, a body over the cap, a
// cancelled transfer.
class EHttpError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct HttpRequest {
  QString Url;              // http:// or https:// only
  QString UserAgent;        // empty: none sent
  int ConnectTimeoutMs = 0; // > 0: longest wait for the connection
  // > 0: longest wait for the next part of the response (headers or body)
  // once connected, as a receive timeout; a server that keeps sending is not
  // cut off.
  int ResponseTimeoutMs = 0;
  // The most body bytes taken; a longer body fails the request, so a hostile
  // server can't make us hold more than this.
  size_t MaxBodyBytes = 64u * 1024 * 1024;
  // When set (from another thread), the transfer stops and the request fails.
  const std::atomic<bool> *Cancel = nullptr;
};

struct HttpResponse {
  int Status = 0; // of the final response, after redirects
  std::vector<uint8_t> Body;
  QString ContentType; // the Content-Type header, empty when none
};

class IHttpClient {
public:
  virtual ~IHttpClient() = default;
  // One GET. Redirects are followed (at most 10), only to http or https and
  // never from https to http. TLS certificates and host names are verified.
  // Raises EHttpError when no response came.
  virtual HttpResponse Get(const HttpRequest &request) = 0;
};

// The libcurl client.
class CurlHttpClient : public IHttpClient {
public:
  HttpResponse Get(const HttpRequest &request) override;
};

// A new client for one request (the libcurl one unless tests replaced it).
// Safe to call from any thread.
std::unique_ptr<IHttpClient> NewHttpClient();

// Replaces the factory behind NewHttpClient (tests); an empty function
// restores the libcurl client.
using HttpClientFactory = std::function<std::unique_ptr<IHttpClient>()>;
void SetHttpClientFactory(HttpClientFactory factory);

// The character-set name of a Content-Type value ("text/html; charset=UTF-8"
// gives "UTF-8"), without quotes; empty when it names none.
QString CharsetOfContentType(const QString &contentType);

// The body as text, decoded by the character set that ContentType declares;
// UTF-8 when it declares none, or one that can't be decoded here.
QString DecodeBodyText(const std::vector<uint8_t> &body, const QString &contentType);

} // namespace tvplatform
