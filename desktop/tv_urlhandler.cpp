#include "desktop/tv_urlhandler.h"

#include "desktop/tv_regkeys.h"
#include "platform/folders.h"
#include "platform/registry.h"

namespace {

const QString &kClient = regkeys::kBrowser;

// Creates Key when missing and writes the value; a key that can't be opened
// is skipped.
void Put(const QString &key, const QString &name, const QString &text) {
  tvplatform::IRegistry &reg = tvplatform::Registry();
  if (reg.OpenKey(key, true)) reg.WriteString(key, name, text);
}

} // namespace

void RegisterAsDefaultBrowser() {
  const QString exe = tvplatform::ProgramExePath();
  const QString icon = exe + QStringLiteral(",0");
  const QString open = '"' + exe + '"';
  const QString openWith = '"' + exe + QStringLiteral("\" \"%1\"");
  const QString title = QStringLiteral("Tavik Password Manager Browser");
  const QString &caps = regkeys::kBrowserCapabilities;

  Put(kClient, QString(), title);
  Put(kClient, QStringLiteral("LocalizedString"), title);
  Put(kClient + QStringLiteral("\\DefaultIcon"), QString(), icon);
  Put(regkeys::kBrowserOpenCommand, QString(), open);
  Put(caps, QStringLiteral("ApplicationName"), QStringLiteral("Tavik"));
  Put(caps, QStringLiteral("ApplicationDescription"), title);
  Put(caps, QStringLiteral("ApplicationIcon"), icon);
  Put(caps + QStringLiteral("\\URLAssociations"), QStringLiteral("http"),
      QStringLiteral("TavikBrowser.URL.http"));
  Put(caps + QStringLiteral("\\URLAssociations"), QStringLiteral("https"),
      QStringLiteral("TavikBrowser.URL.https"));
  Put(caps + QStringLiteral("\\FileAssociations"), QStringLiteral(".html"),
      QStringLiteral("TavikBrowser.HTML"));
  Put(caps + QStringLiteral("\\FileAssociations"), QStringLiteral(".htm"),
      QStringLiteral("TavikBrowser.HTML"));

  struct ProgId {
    const QString &key;
    const char *title;
    bool urlProtocol;
  };
  static const ProgId progIds[] = {
      {regkeys::kProgIdHttp, "Tavik HTTP URL", true},
      {regkeys::kProgIdHttps, "Tavik HTTPS URL", true},
      {regkeys::kProgIdHtml, "Tavik HTML Document", false},
  };
  for (const ProgId &p : progIds) {
    const QString &key = p.key;
    Put(key, QString(), QString::fromLatin1(p.title));
    if (p.urlProtocol) Put(key, QStringLiteral("URL Protocol"), QString());
    Put(key + QStringLiteral("\\DefaultIcon"), QString(), icon);
    Put(key + QStringLiteral("\\shell\\open\\command"), QString(), openWith);
  }
  Put(regkeys::kRegisteredApplications, regkeys::kRegisteredApplicationsValue, caps);
}

bool IsRegisteredAsBrowser() {
  tvplatform::IRegistry &reg = tvplatform::Registry();
  const QString &key = regkeys::kBrowserOpenCommand;
  if (!reg.OpenKey(key, false)) return false;
  // File names differ by letter case here, so the match keeps case; and the
  // quoted form, so that a program beside a longer-named one isn't taken for it.
  return reg.ReadString(key, QString()).contains('"' + tvplatform::ProgramExePath() + '"');
}
