/*
 * Tests the curl-backed HTTP client against a loopback server that runs on a background thread
 * inside the test process. That server sends back a canned reply per path and records each request
 * head, so a test can check both what the client returned and what it sent. Tests register replies
 * with Set before making requests, because Serve looks up the reply map once per connection.
 * Further cases cover body-size caps, timeouts and cancellation, scheme filtering on URLs and
 * redirects, refused and TLS connections, the replaceable client factory, and charset-driven
 * decoding of body text.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tvplatform;

namespace {

// A plain HTTP/1.1 server on 127.0.0.1 that answers one connection at a time
// with a canned reply per path, optionally after a delay, and records each
// request head it received.
class LocalServer {
public:
  // Raw goes out byte for byte as the whole response. DelayMs holds it back in 10 ms steps that
  // also watch FStop, so a server being destroyed does not wait out an 8 s delay.
  struct Reply {
    std::string Raw;
    int DelayMs = 0;
  };

  // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back into
  // FPort. The thread starts only after that, so Url is usable as soon as the constructor returns.
  // A failed bind or listen throws before any thread exists.
  LocalServer() {
    FListen = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(FListen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(FListen, 8) != 0)
      throw std::runtime_error("listen failed");
    socklen_t len = sizeof addr;
    getsockname(FListen, reinterpret_cast<sockaddr *>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  // Serve sees FStop at its next 20 ms poll, or within one 10 ms delay step, so join returns soon.
  // The listening socket is closed only after join, so Serve never polls a closed descriptor.
  ~LocalServer() {
    FStop = true;
    FThread.join();
    close(FListen);
  }

  // The key must equal the request target exactly as sent, for example "/ok". Setting a path again
  // replaces its earlier reply.
  void Set(const std::string &path, Reply reply) {
    std::lock_guard<std::mutex> lock(FLock);
    FReplies[path] = std::move(reply);
  }
  // Returns a copy taken under the lock, so the caller can inspect it while Serve keeps appending.
  // Heads are in arrival order and include requests that were answered 404.
  std::vector<std::string> Heads() {
    std::lock_guard<std::mutex> lock(FLock);
    return FHeads;
  }
  QString Url(const std::string &path) const {
    return QString::fromStdString("http://127.0.0.1:" + std::to_string(FPort) + path);
  }

  // Each extra header must end in its own CRLF. For example, Response(200, "hi") gives "HTTP/1.1
  // 200 X\r\nConnection: close\r\nContent-Length: 2\r\n\r\nhi". With withLength false, only the
  // server's close marks where the body ends.
  static std::string Response(int status, const std::string &body, const std::string &extra = {},
                              bool withLength = true) {
    std::string r = "HTTP/1.1 " + std::to_string(status) + " X\r\nConnection: close\r\n" + extra;
    if (withLength) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
  }

private:
  // Handles one connection at a time, fully, before accepting the next. The 20 ms poll timeout is
  // what lets the loop notice FStop while idle.
  void Serve() {
    while (!FStop) {
      pollfd p{FListen, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const int c = accept(FListen, nullptr, nullptr);
      if (c < 0) continue;
      std::string head;
      char buf[4096];
      // Reads until the blank line that ends the head, or until 500 ms of silence, or until the
      // peer closes. A partial or empty head is still recorded and still parsed. Any request body
      // past the head is never read.
      while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 500) <= 0) break;
        const ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, size_t(n));
      }
      // The target lies between the first two spaces: "GET /ok HTTP/1.1" gives sp1 = 3, sp2 = 7
      // and the path "/ok". A head with no space gives an empty path, which then gets the 404.
      const size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
      const std::string path = sp1 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
      // Paths with no registered reply are answered 404 with the body "none".
      Reply reply{Response(404, "none"), 0};
      {
        std::lock_guard<std::mutex> lock(FLock);
        FHeads.push_back(head);
        if (auto it = FReplies.find(path); it != FReplies.end()) reply = it->second;
      }
      for (int waited = 0; waited < reply.DelayMs && !FStop; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // MSG_NOSIGNAL turns a write to a client that already hung up into an error instead of
      // SIGPIPE. The shutdown sends end-of-stream, which a client reading an unsized body needs in
      // order to finish.
      send(c, reply.Raw.data(), reply.Raw.size(), MSG_NOSIGNAL);
      shutdown(c, SHUT_WR);
      close(c);
    }
  }

  int FListen = -1;
  int FPort = 0;
  // Atomic because the test thread writes it while the server thread reads it.
  std::atomic<bool> FStop{false};
  // Guards FReplies and FHeads, which both threads touch.
  std::mutex FLock;
  std::map<std::string, Reply> FReplies;
  std::vector<std::string> FHeads;
  std::thread FThread;
};

// Both timeouts are 2 s, so a client that hangs fails the test quickly. The user agent is the
// exact text the first test looks for in the request head.
HttpRequest Req(const QString &url) {
  HttpRequest r;
  r.Url = url;
  r.UserAgent = QStringLiteral("Agent/1.0 (test)");
  r.ConnectTimeoutMs = 2000;
  r.ResponseTimeoutMs = 2000;
  return r;
}

} // namespace

// Each case uses a new client. "/moved" expects 200 and "hello" because the client follows the
// relative Location to "/ok".
TEST(HttpClient, StatusBodyContentTypeAndRequestHead) {
  LocalServer server;
  server.Set("/ok", {LocalServer::Response(200, "hello", "Content-Type: text/plain; charset=utf-8\r\n")});
  server.Set("/gone", {LocalServer::Response(404, "not here")});
  server.Set("/moved", {LocalServer::Response(302, "", "Location: /ok\r\n")});
  server.Set("/empty", {LocalServer::Response(200, "")});
  struct Case {
    const char *path;
    int status;
    std::string body;
  } cases[] = {
      {"/ok", 200, "hello"}, {"/gone", 404, "not here"}, {"/moved", 200, "hello"}, {"/empty", 200, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    CurlHttpClient client;
    const HttpResponse r = client.Get(Req(server.Url(c.path)));
    EXPECT_EQ(r.Status, c.status);
    EXPECT_EQ(std::string(r.Body.begin(), r.Body.end()), c.body);
  }
  CurlHttpClient client;
  EXPECT_EQ(client.Get(Req(server.Url("/ok"))).ContentType, QStringLiteral("text/plain; charset=utf-8"));

  // front() is the head of the very first request, the "/ok" case. The request line must start at
  // offset 0, User-Agent must appear as a whole header line, and no Accept-Encoding header may be
  // sent.
  const std::string head = server.Heads().front();
  EXPECT_EQ(head.rfind("GET /ok HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nUser-Agent: Agent/1.0 (test)\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("Accept-Encoding"), std::string::npos) << head;
}

// MaxBodyBytes is an inclusive limit: 1000 bytes with a cap of 1000 succeeds, while a cap of 999
// throws. This must hold both when Content-Length is declared and when the body ends only at
// close.
TEST(HttpClient, BodyCapWithAndWithoutContentLength) {
  LocalServer server;
  const std::string body(1000, 'x');
  server.Set("/sized", {LocalServer::Response(200, body)});
  server.Set("/unsized", {LocalServer::Response(200, body, {}, false)});
  for (const char *path : {"/sized", "/unsized"}) {
    SCOPED_TRACE(path);
    HttpRequest r = Req(server.Url(path));
    r.MaxBodyBytes = 1000;
    CurlHttpClient client;
    EXPECT_EQ(client.Get(r).Body.size(), 1000u);
    r.MaxBodyBytes = 999;
    EXPECT_THROW(client.Get(r), EHttpError);
  }
}

// The reply is delayed 8 s, so finishing in under 4 s shows that the client's own limit ended the
// request. In the first block that limit is the 300 ms response timeout; in the second it is the
// cancel flag.
TEST(HttpClient, ResponseTimeoutAndCancel) {
  LocalServer server;
  server.Set("/slow", {LocalServer::Response(200, "late"), 8000});
  {
    HttpRequest r = Req(server.Url("/slow"));
    r.ResponseTimeoutMs = 300;
    const auto start = std::chrono::steady_clock::now();
    CurlHttpClient client;
    EXPECT_THROW(client.Get(r), EHttpError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  }
  {
    std::atomic<bool> cancel{false};
    HttpRequest r = Req(server.Url("/slow"));
    r.ResponseTimeoutMs = 0; // only the cancel ends it
    r.Cancel = &cancel;
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    CurlHttpClient client;
    EXPECT_THROW(client.Get(r), EHttpError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    // Joined after the checks, so the thread is done before cancel goes out of scope.
    canceller.join();
  }
}

TEST(HttpClient, OnlyHttpAndHttpsAreFetched) {
  LocalServer server;
  server.Set("/to-file", {LocalServer::Response(302, "", "Location: file:///etc/passwd\r\n")});
  server.Set("/to-ftp", {LocalServer::Response(301, "", "Location: ftp://127.0.0.1/x\r\n")});
  server.Set("/to-ok",
             {LocalServer::Response(302, "", "Location: " + server.Url("/ok").toStdString() + "\r\n")});
  server.Set("/ok", {LocalServer::Response(200, "fine")});
  for (const char *url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/",
                          "javascript:alert(1)", "/relative", "", "http://"}) {
    SCOPED_TRACE(url);
    CurlHttpClient client;
    EXPECT_THROW(client.Get(Req(QString::fromLatin1(url))), EHttpError);
  }
  for (const char *path : {"/to-file", "/to-ftp"}) {
    SCOPED_TRACE(path);
    CurlHttpClient client;
    EXPECT_THROW(client.Get(Req(server.Url(path))), EHttpError);
  }
  CurlHttpClient client;
  EXPECT_EQ(client.Get(Req(server.Url("/to-ok"))).Status, 200);
  // Nothing but the three redirecting requests and the followed one reached the server.
  EXPECT_EQ(server.Heads().size(), 4u);
}

// Connecting to the closed port must throw. Speaking TLS to a server that answers in plain HTTP
// must also throw.
TEST(HttpClient, ConnectionFailureRaises) {
  int port = 0;
  {
    LocalServer gone; // a port that was free a moment ago and is closed now
    port = QUrl(gone.Url("/")).port();
  }
  CurlHttpClient client;
  EXPECT_THROW(client.Get(Req(QStringLiteral("http://127.0.0.1:%1/").arg(port))), EHttpError);
  // A plain server does not pass as a TLS peer.
  LocalServer plain;
  QString https = plain.Url("/");
  // Only the scheme changes, so the request goes to the same plain server.
  https.replace(QStringLiteral("http://"), QStringLiteral("https://"));
  EXPECT_THROW(client.Get(Req(https)), EHttpError);
}

// A TLS server with a self-signed certificate for 127.0.0.1, made by the
// system's Python; it prints its port and answers until it idles for 10 s.
const char kSelfSignedServer[] = R"PY(
import datetime, ipaddress, socket, ssl, sys
from cryptography import x509
from cryptography.x509.oid import NameOID
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
key = ec.generate_private_key(ec.SECP256R1())
name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
now = datetime.datetime.utcnow()
cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
        .public_key(key.public_key()).serial_number(1)
        .not_valid_before(now - datetime.timedelta(days=1))
        .not_valid_after(now + datetime.timedelta(days=1))
        .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), False)
        .sign(key, hashes.SHA256()))
d = sys.argv[1]
open(d + "/c.pem", "wb").write(cert.public_bytes(serialization.Encoding.PEM))
open(d + "/k.pem", "wb").write(key.private_bytes(serialization.Encoding.PEM,
    serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(d + "/c.pem", d + "/k.pem")
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(4)
s.settimeout(10)
print(s.getsockname()[1], flush=True)
try:
    while True:
        c, _ = s.accept()
        try:
            t = ctx.wrap_socket(c, server_side=True)
            t.recv(4096)
            t.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
            t.close()
        except Exception:
            c.close()
except socket.timeout:
    pass
)PY";

// Launches the script with the temporary folder as its argument, then reads the port from the
// first line it prints. The refusal must name "certificate" in its message.
TEST(HttpClient, UntrustedCertificateIsRefused) {
  QTemporaryDir dir;
  QProcess server;
  server.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QString::fromLatin1(kSelfSignedServer), dir.path()});
  // If no line arrives within 20 s, the script's standard error is shown in the failure.
  ASSERT_TRUE(server.waitForReadyRead(20000)) << server.readAllStandardError().toStdString();
  const int port = server.readLine().trimmed().toInt();
  ASSERT_GT(port, 0);
  CurlHttpClient client;
  try {
    client.Get(Req(QStringLiteral("https://127.0.0.1:%1/").arg(port)));
    ADD_FAILURE() << "a self-signed certificate was accepted";
  } catch (const EHttpError &e) {
    EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
  }
  server.kill();
  server.waitForFinished(5000);
}

// The fake answers 299 to show that NewHttpClient uses the installed factory. Passing an empty
// factory restores the default, which yields a CurlHttpClient, so clients made after this test are
// real ones again.
TEST(HttpClient, FactoryCanBeReplaced) {
  struct Fake : IHttpClient {
    HttpResponse Get(const HttpRequest &) override {
      HttpResponse r;
      r.Status = 299;
      return r;
    }
  };
  SetHttpClientFactory([] { return std::make_unique<Fake>(); });
  EXPECT_EQ(NewHttpClient()->Get(HttpRequest{}).Status, 299);
  SetHttpClientFactory({});
  EXPECT_NE(dynamic_cast<CurlHttpClient *>(NewHttpClient().get()), nullptr);
}

// Every case must decode to the same two characters. A body with no charset, or with an unknown
// charset name, is decoded as UTF-8. Quotes, the letter case of the parameter name, a missing
// space and parameters after the charset must all be handled.
TEST(HttpClient, BodyTextFollowsTheDeclaredCharset) {
  const std::vector<uint8_t> utf8 = {'c', 0xC3, 0xA9}; // "cé" in UTF-8
  const std::vector<uint8_t> latin1 = {'c', 0xE9};     // "cé" in Latin-1
  struct Case {
    const std::vector<uint8_t> *body;
    const char *contentType;
  } cases[] = {
      {&utf8, ""},
      {&utf8, "text/plain"},
      {&utf8, "text/plain; charset=UTF-8"},
      {&utf8, "text/plain; charset=\"utf-8\""},
      {&utf8, "text/plain; charset=x-no-such-set"},
      {&latin1, "text/plain; Charset=ISO-8859-1"},
      {&latin1, "text/plain;charset=latin1; format=flowed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.contentType);
    EXPECT_EQ(DecodeBodyText(*c.body, QString::fromLatin1(c.contentType)), QStringLiteral("c\u00e9"));
  }
  // Quotes and trailing spaces are stripped from the charset. A content type with no charset gives
  // a null QString.
  EXPECT_EQ(CharsetOfContentType(QStringLiteral("text/html; charset=\"koi8-r\" ")), QStringLiteral("koi8-r"));
  EXPECT_EQ(CharsetOfContentType(QStringLiteral("text/html")), QString());
}
