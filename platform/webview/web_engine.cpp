#include "platform/webview/web_engine.h"

#include "platform/folders.h"
#include "platform/webview/web_view.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTranslator>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <algorithm>

namespace tvplatform {

namespace {

WebEngineSession *g_session = nullptr;

constexpr char kEngineFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
// The engine's switches as they were before PrepareWebEngine added ours.
struct SavedEngineFlags {
  bool saved = false;
  bool wasSet = false;
  QByteArray value;
} g_flagsBefore;

// Once the engine has read its switches, the variable is as it was: the
// programs the user starts from here don't inherit our switches.
void RestoreEngineFlags() {
  if (!g_flagsBefore.saved) return;
  if (g_flagsBefore.wasSet)
    qputenv(kEngineFlagsVariable, g_flagsBefore.value);
  else
    qunsetenv(kEngineFlagsVariable);
  g_flagsBefore = {};
}

QString EngineDefaultFolder() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return base.isEmpty() ? QString() : JoinPath(base, QStringLiteral("QtWebEngine"));
}

// Removes what the engine left at its default place for a profile, and the
// "QtWebEngine" folder and the program's data folder once they are empty.
void RemoveEngineDefaultFolder(const QString &profileName) {
  const QString engine = EngineDefaultFolder();
  if (engine.isEmpty()) return;
  const QString place = JoinPath(engine, profileName);
  if (QFileInfo(place).isSymLink())
    QFile::remove(place); // the link only, never what it points at
  else
    QDir(place).removeRecursively();
  QDir().rmdir(engine);
  QDir().rmdir(QFileInfo(engine).path());
}

// A named profile makes its default folder ("QtWebEngine/<name>" under the
// program's data folder) while it is built, before it can be told its own, and
// a background thread writes its first preferences file there a little later.
// While the profile is built that place is a link to the profile's own folder,
// so that write lands in the browser data folder; once the link is gone the
// late write finds no folder and is dropped, so nothing stays outside.
class EngineDefaultFolderRedirect {
public:
  EngineDefaultFolderRedirect(const QString &profileName, const QString &folder) : name_(profileName) {
    RemoveEngineDefaultFolder(name_);
    const QString engine = EngineDefaultFolder();
    if (!engine.isEmpty() && QDir().mkpath(engine)) QFile::link(folder, JoinPath(engine, name_));
  }
  ~EngineDefaultFolderRedirect() { RemoveEngineDefaultFolder(name_); }
  EngineDefaultFolderRedirect(const EngineDefaultFolderRedirect &) = delete;
  EngineDefaultFolderRedirect &operator=(const EngineDefaultFolderRedirect &) = delete;

private:
  QString name_;
};

// Qt's own dialogs that the engine opens over a page (the colour picker)
// speak Dutch, as the engine does. A program that installed Qt's Dutch texts
// already keeps its own.
void InstallDutchQtTexts() {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app || QCoreApplication::translate("QColorDialog", "Select Color") != QLatin1String("Select Color"))
    return;
  auto *translator = new QTranslator(app); // lives as long as the texts are used
  if (translator->load(QStringLiteral("qtbase_nl"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
}

} // namespace

// Serves the generated documents of the session under our scheme.
class GeneratedSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
  explicit GeneratedSchemeHandler(WebEngineSession &session) : session_(session) {}

  void requestStarted(QWebEngineUrlRequestJob *job) override {
    const GeneratedDocument *doc = session_.FindDocument(job->requestUrl());
    if (!doc) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto *buffer = new QBuffer(job); // freed with the job
    buffer->setData(doc->Content);
    buffer->open(QIODevice::ReadOnly);
    job->reply(doc->MimeType, buffer);
  }

private:
  WebEngineSession &session_;
};

void PrepareWebEngine() {
  // Host syntax with the secure and CORS flags: the engine then accepts a
  // main-frame load that the request hook redirects here; otherwise it refuses
  // it as an unsafe redirect.
  QWebEngineUrlScheme scheme(kGeneratedScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The engine's own texts (form checks, its pages) are Dutch whatever the
  // system's locale says: it takes its language from this switch, read once
  // when it starts (a later --lang wins over an earlier one).
  if (!g_flagsBefore.saved) {
    g_flagsBefore.saved = true;
    g_flagsBefore.wasSet = qEnvironmentVariableIsSet(kEngineFlagsVariable);
    g_flagsBefore.value = qgetenv(kEngineFlagsVariable);
  }
  QByteArray flags = g_flagsBefore.value.trimmed();
  if (!flags.isEmpty()) flags += ' ';
  qputenv(kEngineFlagsVariable, flags + "--lang=nl");
}

QString BrowserDataFolder() {
  return JoinPath(TempDir(), QStringLiteral("TavikBrowser_Default"));
}

struct WebEngineSession::Profile {
  QString folder;
  std::unique_ptr<QWebEngineProfile> profile;
  std::unique_ptr<GeneratedSchemeHandler> handler;
  std::unique_ptr<QWebEngineUrlRequestInterceptor> interceptor;
};

WebEngineSession::WebEngineSession() {
  g_session = this;
  InstallDutchQtTexts();
}

WebEngineSession::~WebEngineSession() {
  // Pages first: a profile must outlive every page on it.
  const auto views = views_;
  for (WebView *view : views)
    view->ReleasePage();
  views_.clear();
  for (const QPointer<QObject> &page : letGo_)
    delete page.data();
  letGo_.clear();
  for (auto &p : profiles_) {
    if (p->handler) p->profile->removeUrlSchemeHandler(p->handler.get());
    const QString name = p->profile->storageName();
    p->profile->setUrlRequestInterceptor(nullptr);
    p->profile.reset();
    p->handler.reset();
    p->interceptor.reset();
    RemoveEngineDefaultFolder(name);
  }
  profiles_.clear();
  if (g_session == this) g_session = nullptr;
}

WebEngineSession *WebEngineSession::Current() {
  return g_session;
}

QWebEngineProfile *WebEngineSession::ProfileFor(const QString &folder) {
  for (auto &p : profiles_)
    if (p->folder == folder) return p->profile.get();
  if (!EnsurePrivateDir(folder) || !EnsurePrivateDir(JoinPath(folder, QStringLiteral("cache"))))
    return nullptr;
  auto p = std::make_unique<Profile>();
  p->folder = folder;
  // A named profile keeps its data on disk; the name only has to be unique.
  const QString name = QStringLiteral("tavik-%1").arg(profiles_.size());
  {
    const EngineDefaultFolderRedirect redirect(name, folder);
    p->profile = std::make_unique<QWebEngineProfile>(name);
    RestoreEngineFlags(); // the engine has started and read them
    p->profile->setPersistentStoragePath(folder);
    p->profile->setCachePath(JoinPath(folder, QStringLiteral("cache")));
  }
  // A page from a local file reaches no web address. It must load files to
  // show its own pictures and style sheets (without this switch the engine
  // loads it no file at all); which files it may load is decided for each
  // request (LocalPageMayLoad in platform/local_document.h).
  QWebEngineSettings *settings = p->profile->settings();
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  // Sites are asked for Dutch, as the engine's own texts are (PrepareWebEngine).
  p->profile->setHttpAcceptLanguage(QStringLiteral("nl-NL,nl"));
  p->handler = std::make_unique<GeneratedSchemeHandler>(*this);
  p->profile->installUrlSchemeHandler(kGeneratedScheme, p->handler.get());
  // On the profile, not on each page: the workers a page starts make
  // requests that no page's interceptor sees.
  p->interceptor = MakeProfileInterceptor(*this, p->profile.get());
  p->profile->setUrlRequestInterceptor(p->interceptor.get());
  profiles_.push_back(std::move(p));
  return profiles_.back()->profile.get();
}

void WebEngineSession::Attach(WebView *view) {
  if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void WebEngineSession::Detach(WebView *view) {
  views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
  RemoveDocumentsOf(view);
}

WebView *WebEngineSession::ViewShowing(QWebEngineProfile *profile, const QUrl &url) const {
  for (WebView *view : views_)
    if (view->Page() && view->Page()->profile() == profile && view->ShowsDocument(url)) return view;
  return nullptr;
}

void WebEngineSession::ClosePagesOf(QWebEngineProfile *profile) {
  const auto views = views_;
  for (WebView *view : views)
    if (view->Page() && view->Page()->profile() == profile) view->ReleasePage();
}

void WebEngineSession::KeepUntilFreed(QWebEnginePage *page) {
  std::erase_if(letGo_, [](const QPointer<QObject> &p) { return p.isNull(); });
  letGo_.emplace_back(page);
}

QUrl WebEngineSession::AddDocument(GeneratedDocument doc) {
  const QString token = QUuid::createUuid().toString(QUuid::Id128);
  auto &tokens = ownerTokens_[doc.Owner];
  while (tokens.size() >= kDocumentsPerOwner) {
    documents_.remove(tokens.front());
    tokens.erase(tokens.begin());
  }
  tokens.push_back(token);
  documents_.insert(token, std::move(doc));
  QUrl url;
  url.setScheme(QString::fromLatin1(kGeneratedScheme));
  url.setHost(token);
  url.setPath(QStringLiteral("/"));
  return url;
}

const GeneratedDocument *WebEngineSession::FindDocument(const QUrl &url) const {
  if (url.scheme() != QLatin1String(kGeneratedScheme)) return nullptr;
  auto it = documents_.constFind(url.host());
  return it == documents_.constEnd() ? nullptr : &it.value();
}

void WebEngineSession::RemoveDocumentsOf(const void *owner) {
  auto it = ownerTokens_.find(owner);
  if (it == ownerTokens_.end()) return;
  for (const QString &token : it->second)
    documents_.remove(token);
  ownerTokens_.erase(it);
}

} // namespace tvplatform
