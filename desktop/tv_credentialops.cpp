#include "desktop/tv_credentialops.h"
#include "platform/nested_loops.h"

#include "desktop/frm_entry.h"
#include "vault/tv_securemem.h"
#include "vault/tv_vault.h"

#include <QPointer>
#include <QScopeGuard>

namespace {

TVault *OpenVault(const TOpenVaultFn &AOpenVault) {
  return AOpenVault ? AOpenVault() : nullptr;
}

} // namespace

void LookupCredentials(const TOpenVaultFn &AOpenVault, const QString &ADomain, QString &AUsername,
                       QString &APassword) {
  AUsername.clear();
  WipeSecret(APassword);
  APassword.clear();
  TVault *vault = OpenVault(AOpenVault);
  if (vault == nullptr || ADomain.isEmpty()) return;
  const TCredentialSite site = CredentialSiteOf(ADomain);
  const int count = vault->EntryCount();
  for (int i = 0; i < count; ++i) {
    const TCredentialEntry entry = vault->GetEntry(i);
    if (!EntryBelongsToSite(entry, site)) continue;
    APassword = vault->DecryptSessionPw(entry.Password);
    AUsername = entry.Username;
    return;
  }
}

std::vector<TCredentialMatch> LookupAllCredentials(const TOpenVaultFn &AOpenVault, const QString &ADomain) {
  return FindCredentialMatches(OpenVault(AOpenVault), ADomain);
}

void SaveNewCredential(const TOpenVaultFn &AOpenVault, QWidget *AOwner, const QString &AName,
                       const QString &AURL, const QString &AUsername, const QString &APassword,
                       const QString &AUserField) {
  TVault *vault = OpenVault(AOpenVault);
  if (vault == nullptr || AUsername.isEmpty() || APassword.isEmpty()) return;

  const int index = FindSiteEntry(*vault, CredentialSiteOf(AURL), AUsername, false, false);
  if (index >= 0) {
    const TCredentialEntry entry = vault->GetEntry(index);
    QString stored = vault->DecryptSessionPw(entry.Password);
    const TWipeOnExit wipe(stored);
    if (stored == APassword && (AUserField.isEmpty() || SameTextAscii(entry.UserField, AUserField))) return;
    WipeSecret(stored);
    vault->UpdateEntry(index, entry.Name, entry.URL, AUsername, APassword, entry.Group, AUserField);
    vault->SaveAsync();
    return;
  }

  // Freed here in every case, unless the owner went first and took it along.
  QPointer<TEntryForm> editor = new TEntryForm(AOwner);
  auto free = qScopeGuard([&] { delete editor.data(); });
  editor->setWindowTitle(QStringLiteral("Credential opslaan"));
  editor->SetEntryData(AName, AURL, AUsername, APassword);
  const bool accepted = [&] {
    const tvplatform::NestedLoop nested;
    return editor->exec() == QDialog::Accepted;
  }();
  if (!accepted || editor.isNull()) return;

  // The dialog ran an event loop: the vault may have been locked meanwhile.
  vault = OpenVault(AOpenVault);
  if (vault == nullptr) return;
  QString password = editor->GetPassword();
  const TWipeOnExit wipe(password);
  vault->AddEntry(editor->GetName(), editor->GetURL(), editor->GetUsername(), password, QString(),
                  AUserField);
  vault->SaveAsync();
}

void DeleteCredential(const TOpenVaultFn &AOpenVault, int VaultIndex) {
  TVault *vault = OpenVault(AOpenVault);
  DeleteVaultCredential(vault, VaultIndex);
}

void UpdateCredentialField(const TOpenVaultFn &AOpenVault, const QString &ADomain, const QString &AUsername,
                           const QString &AUserField) {
  TVault *vault = OpenVault(AOpenVault);
  if (vault == nullptr) return;
  const int index = FindSiteEntry(*vault, CredentialSiteOf(ADomain), AUsername, false, true);
  if (index < 0) return;
  const TCredentialEntry entry = vault->GetEntry(index);
  QString password = vault->DecryptSessionPw(entry.Password);
  {
    const TWipeOnExit wipe(password);
    vault->UpdateEntry(index, entry.Name, entry.URL, entry.Username, password, entry.Group, AUserField);
  }
  vault->SaveAsync();
}
