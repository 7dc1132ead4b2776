// Process-wide set-up of the web engine: our own URL scheme, the profiles
// that keep the browser data, and the table of generated documents that the
// scheme serves.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <vector>

class QWebEngineProfile;

namespace tvplatform {

class WebView;
class GeneratedSchemeHandler;

// The scheme of the documents the program generates itself (load-error page,
// warning page, answers of the request hook).
inline constexpr char kGeneratedScheme[] = "tavik";

// Registers our scheme with the engine and sets the application attributes the
// engine needs. Call it first in main, before the application object exists:
// the engine reads both only at that point.
void PrepareWebEngine();

// The browser data folder in the user's temporary folder ("TavikBrowser_*").
QString BrowserDataFolder();

// One generated document, served by our scheme under a random token.
struct GeneratedDocument {
  QByteArray Content;
  QByteArray MimeType;   // with an optional "; charset=..." part
  QString StandsFor;     // the address the document answers ("about:blank" for a page from a string)
  const void *Owner = nullptr;  // the view that made it
};

// Owns the profiles of the running program and the generated documents.
// Create it right after the application object and destroy it before that
// object: the engine must see its pages and profiles go while it still runs.
// Pages of views that are still alive when it ends are released first.
class WebEngineSession {
public:
  WebEngineSession();
  ~WebEngineSession();
  WebEngineSession(const WebEngineSession &) = delete;
  WebEngineSession &operator=(const WebEngineSession &) = delete;

  // The session of this process, or null outside one.
  static WebEngineSession *Current();

  // The profile that keeps its data in Folder (created 0700 on first use);
  // null when the folder can't be created.
  QWebEngineProfile *ProfileFor(const QString &folder);

  // Views register while they hold a page, so that the session can release
  // the pages before the profiles.
  void Attach(WebView *view);
  void Detach(WebView *view);
  // Releases the page of every view on Profile (the engine's "browser
  // process" of that profile ends).
  void ClosePagesOf(QWebEngineProfile *profile);

  // Stores a document and returns the address that serves it. Each owner
  // keeps at most kDocumentsPerOwner documents; the oldest goes first.
  QUrl AddDocument(GeneratedDocument doc);
  // The document behind a generated address, or null.
  const GeneratedDocument *FindDocument(const QUrl &url) const;
  // Drops every document of Owner.
  void RemoveDocumentsOf(const void *owner);

  static constexpr size_t kDocumentsPerOwner = 64;

private:
  struct Profile;
  std::vector<std::unique_ptr<Profile>> profiles_;
  std::vector<WebView *> views_;
  QHash<QString, GeneratedDocument> documents_;             // token -> document
  std::map<const void *, std::vector<QString>> ownerTokens_;  // oldest first
};

} // namespace tvplatform
