#include "platform/http_client.h"

#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <curl/curl.h>

#include <chrono>
#include <mutex>

namespace tvplatform {

namespace {

using Clock = std::chrono::steady_clock;

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL *h) const { curl_easy_cleanup(h); }
};

// State shared with libcurl's callbacks during one transfer.
struct Transfer {
  const HttpRequest *Request = nullptr;
  HttpResponse *Response = nullptr;
  Clock::time_point LastActivity = Clock::now();
  bool Connected = false;
  enum class Stop { None, TooLarge, Timeout, Cancelled } Reason = Stop::None;
};

size_t OnBody(char *data, size_t size, size_t count, void *user) {
  auto *t = static_cast<Transfer *>(user);
  const size_t n = size * count;
  std::vector<uint8_t> &body = t->Response->Body;
  if (n > t->Request->MaxBodyBytes - body.size()) {
    t->Reason = Transfer::Stop::TooLarge;
    return 0; // makes libcurl stop with a write error
  }
  body.insert(body.end(), reinterpret_cast<const uint8_t *>(data),
              reinterpret_cast<const uint8_t *>(data) + n);
  t->LastActivity = Clock::now();
  return n;
}

size_t OnHeader(char *, size_t size, size_t count, void *user) {
  static_cast<Transfer *>(user)->LastActivity = Clock::now();
  return size * count;
}

// Called once a connection stands, before each request (redirects too): the
// receive timeout counts from here.
int OnConnected(void *user, char *, char *, int, int) {
  auto *t = static_cast<Transfer *>(user);
  t->Connected = true;
  t->LastActivity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

int OnProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto *t = static_cast<Transfer *>(user);
  const HttpRequest &r = *t->Request;
  if (r.Cancel && r.Cancel->load(std::memory_order_relaxed)) {
    t->Reason = Transfer::Stop::Cancelled;
    return 1;
  }
  if (t->Connected && r.ResponseTimeoutMs > 0 &&
      Clock::now() - t->LastActivity > std::chrono::milliseconds(r.ResponseTimeoutMs)) {
    t->Reason = Transfer::Stop::Timeout;
    return 1;
  }
  return 0;
}

std::mutex gFactoryLock;
HttpClientFactory gFactory; // guarded by gFactoryLock

} // namespace

HttpResponse CurlHttpClient::Get(const HttpRequest &request) {
  // Refuse other schemes before libcurl sees the address (it would also
  // refuse them, but with a less telling error).
  const QUrl url(request.Url);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      url.host().isEmpty())
    throw EHttpError("HTTP request refused: only http and https addresses are fetched");

  GlobalInitOnce();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) throw EHttpError("HTTP request failed: no transfer handle");
  CURL *h = easy.get();

  HttpResponse response;
  Transfer transfer;
  transfer.Request = &request;
  transfer.Response = &response;
  char errorText[CURL_ERROR_SIZE] = {};
  const QByteArray urlBytes = request.Url.toUtf8();
  const QByteArray agent = request.UserAgent.toUtf8();

  curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects stay on http(s), and a secure request never continues in the clear.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, scheme == QLatin1String("https") ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!agent.isEmpty()) curl_easy_setopt(h, CURLOPT_USERAGENT, agent.constData());
  if (request.ConnectTimeoutMs > 0)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(request.ConnectTimeoutMs));
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.MaxBodyBytes));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, OnConnected);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    switch (transfer.Reason) {
    case Transfer::Stop::TooLarge:
      throw EHttpError("HTTP request failed: the response is larger than allowed");
    case Transfer::Stop::Timeout:
      throw EHttpError("HTTP request failed: the response timed out");
    case Transfer::Stop::Cancelled:
      throw EHttpError("HTTP request cancelled");
    case Transfer::Stop::None:
      break;
    }
    if (rc == CURLE_FILESIZE_EXCEEDED)
      throw EHttpError("HTTP request failed: the response is larger than allowed");
    const std::string detail = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(rc));
    throw EHttpError("HTTP request failed: " + detail);
  }

  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  response.Status = int(status);
  char *contentType = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
    response.ContentType = QString::fromLatin1(contentType);
  return response;
}

std::unique_ptr<IHttpClient> NewHttpClient() {
  {
    std::lock_guard<std::mutex> lock(gFactoryLock);
    if (gFactory) return gFactory();
  }
  return std::make_unique<CurlHttpClient>();
}

void SetHttpClientFactory(HttpClientFactory factory) {
  std::lock_guard<std::mutex> lock(gFactoryLock);
  gFactory = std::move(factory);
}

QString CharsetOfContentType(const QString &contentType) {
  const QStringList parts = contentType.split(QLatin1Char(';'));
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QString p = parts[i].trimmed();
    const qsizetype eq = p.indexOf(QLatin1Char('='));
    if (eq < 0 || p.left(eq).trimmed().compare(QLatin1String("charset"), Qt::CaseInsensitive) != 0) continue;
    QString value = p.mid(eq + 1).trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
      value = value.mid(1, value.size() - 2).trimmed();
    return value;
  }
  return QString();
}

QString DecodeBodyText(const std::vector<uint8_t> &body, const QString &contentType) {
  const QByteArrayView bytes(reinterpret_cast<const char *>(body.data()), qsizetype(body.size()));
  const QString charset = CharsetOfContentType(contentType);
  if (!charset.isEmpty() && charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0 &&
      charset.compare(QLatin1String("utf8"), Qt::CaseInsensitive) != 0) {
    QStringDecoder decoder(charset.toLatin1().constData());
    if (decoder.isValid()) return decoder.decode(bytes);
  }
  return QString::fromUtf8(bytes);
}

} // namespace tvplatform
