#include "browser/tv_credentials.h"

#include "vault/tv_securemem.h"
#include "vault/tv_vault.h"

#include <QScopeGuard>
#include <QUrl>

#include <exception>

TCredentialMatch &TCredentialMatch::operator=(const TCredentialMatch &AOther) {
  if (this == &AOther) return *this;
  WipeSecret(Password);
  Username = AOther.Username;
  Password = AOther.Password;
  Name = AOther.Name;
  URL = AOther.URL;
  UserField = AOther.UserField;
  VaultIndex = AOther.VaultIndex;
  return *this;
}

TCredentialMatch &TCredentialMatch::operator=(TCredentialMatch &&AOther) noexcept {
  if (this == &AOther) return *this;
  WipeSecret(Password);
  Username = std::move(AOther.Username);
  Password = std::move(AOther.Password);
  Name = std::move(AOther.Name);
  URL = std::move(AOther.URL);
  UserField = std::move(AOther.UserField);
  VaultIndex = AOther.VaultIndex;
  return *this;
}

TCredentialMatch::~TCredentialMatch() {
  WipeSecret(Password);
}

bool SameTextAscii(const QString &A, const QString &B) {
  if (A.size() != B.size()) return false;
  for (qsizetype i = 0; i < A.size(); ++i) {
    char16_t a = A[i].unicode();
    char16_t b = B[i].unicode();
    if (a >= u'A' && a <= u'Z') a = char16_t(a + (u'a' - u'A'));
    if (b >= u'A' && b <= u'Z') b = char16_t(b + (u'a' - u'A'));
    if (a != b) return false;
  }
  return true;
}

QString TCredentialSite::Key() const {
  if (!IsValid()) return {};
  return QStringLiteral("%1://%2:%3").arg(Scheme, Host).arg(Port);
}

QString TCredentialSite::StoredForm() const {
  if (!IsValid()) return {};
  if (Scheme == QLatin1String("https") && Port == 443) return Host;
  const bool defaultPort = Scheme == QLatin1String("http") && Port == 80;
  return defaultPort ? QStringLiteral("%1://%2").arg(Scheme, Host)
                     : QStringLiteral("%1://%2:%3").arg(Scheme, Host).arg(Port);
}

TCredentialSite CredentialSiteOf(const QString &AAddressOrHost) {
  const QString text = AAddressOrHost.trimmed();
  if (text.isEmpty()) return {};
  // Only a real scheme separator counts; a host has none.
  const bool hasScheme = text.contains(QLatin1String("://"));
  const QUrl url(hasScheme ? text : QStringLiteral("https://") + text, QUrl::TolerantMode);
  if (!url.isValid()) return {};
  TCredentialSite site;
  site.Scheme = url.scheme().toLower();
  if (site.Scheme != QLatin1String("http") && site.Scheme != QLatin1String("https")) return {};
  // The ASCII form: one spelling per host, whatever the letter case or the
  // script it was typed in. An IPv6 address (the only host with a colon,
  // already in its one form) has no such form: it stays, in brackets, so that
  // the key and the stored form read back as the same site.
  const QString host = url.host();
  site.Host = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host.toLower() + QLatin1Char(']')
                                              : QString::fromLatin1(QUrl::toAce(host)).toLower();
  if (site.Host.isEmpty()) return {};
  site.Port = url.port(site.Scheme == QLatin1String("https") ? 443 : 80);
  return site;
}

bool EntryBelongsToSite(const TCredentialEntry &AEntry, const TCredentialSite &ASite) {
  return ASite.IsValid() && CredentialSiteOf(AEntry.URL) == ASite;
}

namespace {

// The entries of ASite in vault order, with the password decrypted when
// AWithPasswords, else without it (as the picker sees them). An entry whose
// password can't be decrypted is left out either way: a credential without
// its password can't be filled. The check keeps no copy.
std::vector<TCredentialMatch> SiteEntries(const TVault &AVault, const TCredentialSite &ASite,
                                          bool AWithPasswords) {
  std::vector<TCredentialMatch> matches;
  const int count = AVault.EntryCount();
  for (int i = 0; i < count; ++i) {
    const TCredentialEntry entry = AVault.GetEntry(i);
    if (!EntryBelongsToSite(entry, ASite)) continue;
    TCredentialMatch match;
    try {
      match.Password = AVault.DecryptSessionPw(entry.Password);
    } catch (const std::exception &) {
      continue;
    }
    if (!AWithPasswords) WipeSecret(match.Password);
    match.Username = entry.Username;
    match.Name = entry.Name;
    match.URL = entry.URL;
    match.UserField = entry.UserField;
    match.VaultIndex = i;
    matches.push_back(std::move(match));
  }
  return matches;
}

} // namespace

std::vector<TCredentialMatch> FindCredentialMatches(const TVault *AVault, const QString &ASite) {
  const TCredentialSite site = CredentialSiteOf(ASite);
  if (AVault == nullptr || !site.IsValid()) return {};
  return SiteEntries(*AVault, site, true);
}

int FindSiteEntry(const TVault &AVault, const TCredentialSite &ASite, const QString &AUsername,
                  bool AIgnoreCase, bool ANoUserFieldOnly) {
  if (!ASite.IsValid()) return -1;
  const int count = AVault.EntryCount();
  for (int i = 0; i < count; ++i) {
    const TCredentialEntry entry = AVault.GetEntry(i);
    if (!EntryBelongsToSite(entry, ASite)) continue;
    if (AIgnoreCase ? !SameTextAscii(entry.Username, AUsername) : entry.Username != AUsername) continue;
    if (ANoUserFieldOnly && !entry.UserField.isEmpty()) continue;
    return i;
  }
  return -1;
}

QString ReplacePasswordQuestion(const QString &AUsername, const QString &ASite) {
  return QStringLiteral("Het opgeslagen wachtwoord van %1 voor %2 vervangen?").arg(AUsername, ASite);
}

namespace {

// Whether the entry's stored password is APassword; false when it can't be
// read.
bool StoresPassword(const TVault &AVault, const TCredentialEntry &AEntry, const QString &APassword) {
  try {
    QString stored = AVault.DecryptSessionPw(AEntry.Password);
    const TWipeOnExit wipe(stored);
    return stored == APassword;
  } catch (const std::exception &) {
    return false;
  }
}

} // namespace

void SaveSiteCredential(TVault *AVault, const QString &AName, const TCredentialSite &ASite,
                        const QString &AUsername, const QString &APassword, const QString &AUserField,
                        const TConfirmReplaceFn &AConfirmReplace) {
  if (AVault == nullptr || !ASite.IsValid() || AUsername.isEmpty() || APassword.isEmpty()) return;
  int index = FindSiteEntry(*AVault, ASite, AUsername, true, false);
  if (index >= 0 && !StoresPassword(*AVault, AVault->GetEntry(index), APassword)) {
    // A page can put a password of its choosing before the capture; the
    // stored one goes only on the user's own word.
    if (!AConfirmReplace || !AConfirmReplace(AVault->GetEntry(index).Username, ASite.StoredForm())) return;
    // The vault may have changed while the question was open.
    index = FindSiteEntry(*AVault, ASite, AUsername, true, false);
  }
  if (index >= 0) {
    const TCredentialEntry entry = AVault->GetEntry(index);
    AVault->UpdateEntry(index, entry.Name, ASite.StoredForm(), AUsername, APassword, entry.Group, AUserField);
  } else {
    AVault->AddEntry(AName, ASite.StoredForm(), AUsername, APassword, QString(), AUserField);
  }
  AVault->SaveAsync();
}

void LearnSiteUserField(TVault *AVault, const TCredentialSite &ASite, const QString &AUsername,
                        const QString &AUserField) {
  if (AVault == nullptr) return;
  const int index = FindSiteEntry(*AVault, ASite, AUsername, true, false);
  if (index < 0) return;
  const TCredentialEntry entry = AVault->GetEntry(index);
  if (entry.UserField == AUserField) return;
  QString password = AVault->DecryptSessionPw(entry.Password);
  const TWipeOnExit wipe(password);
  AVault->UpdateEntry(index, entry.Name, entry.URL, entry.Username, password, entry.Group, AUserField);
  AVault->SaveAsync();
}

void DeleteVaultCredential(TVault *AVault, int AIndex) {
  if (AVault == nullptr || AIndex < 0 || AIndex >= AVault->EntryCount()) return;
  AVault->DeleteEntry(AIndex);
  AVault->SaveAsync();
}

namespace {

// The entries of ASite as the picker sees them: everything but the password.
std::vector<TCredentialMatch> FindCredentialCandidates(const TVault &AVault, const TCredentialSite &ASite) {
  return SiteEntries(AVault, ASite, false);
}

// ACandidate with its password, read now. The vault may have changed since
// the search (the picker waited): the entry is taken only while it is still
// the same site's login of that user; one that moved is looked up again.
std::optional<TCredentialMatch> WithPassword(const TVault &AVault, const TCredentialSite &ASite,
                                             TCredentialMatch ACandidate) {
  const auto same = [&](int i) {
    if (i < 0 || i >= AVault.EntryCount()) return false;
    const TCredentialEntry entry = AVault.GetEntry(i);
    return EntryBelongsToSite(entry, ASite) && entry.Username == ACandidate.Username;
  };
  int index = ACandidate.VaultIndex;
  if (!same(index)) index = FindSiteEntry(AVault, ASite, ACandidate.Username, false, false);
  if (index < 0) return std::nullopt;
  const TCredentialEntry entry = AVault.GetEntry(index);
  try {
    ACandidate.Password = AVault.DecryptSessionPw(entry.Password);
  } catch (const std::exception &) {
    return std::nullopt;
  }
  ACandidate.Name = entry.Name;
  ACandidate.URL = entry.URL;
  ACandidate.UserField = entry.UserField;
  ACandidate.VaultIndex = index;
  return ACandidate;
}

} // namespace

std::optional<TCredentialMatch> SelectCredentialMatch(const TVault *AVault, const QString &ADomain,
                                                      bool &APickerActive, QString &APickerDomain,
                                                      const TPickCredentialFn &APick,
                                                      const TDeleteCredentialFn &ADelete) {
  const TCredentialSite site = CredentialSiteOf(ADomain);
  if (AVault == nullptr || !site.IsValid()) return std::nullopt;
  // One match is taken as it is; several are offered by name, and only the
  // chosen one's password is read, after the picker.
  std::vector<TCredentialMatch> matches = FindCredentialCandidates(*AVault, site);
  if (matches.size() == 1) return WithPassword(*AVault, site, std::move(matches.front()));
  if (matches.size() < 2 || APickerActive) return std::nullopt;

  APickerActive = true;
  APickerDomain = ADomain;
  auto closed = qScopeGuard([&] { APickerActive = false; });
  while (matches.size() > 1) {
    QStringList names;
    for (const TCredentialMatch &m : matches)
      names << m.Username;
    int deleted = -1;
    const int chosen = APick(names, deleted);
    if (chosen >= 0 && size_t(chosen) < matches.size())
      return WithPassword(*AVault, site, std::move(matches[size_t(chosen)]));
    if (deleted < 0 || size_t(deleted) >= matches.size()) break;
    ADelete(matches[size_t(deleted)].VaultIndex);
    matches = FindCredentialCandidates(*AVault, site);
  }
  if (matches.size() == 1) return WithPassword(*AVault, site, std::move(matches.front()));
  return std::nullopt;
}
