// The menu window's credential operations: looking up, saving, deleting and
// annotating credentials by site, with the browser's credential rules
// (browser/tv_credentials.h): a site is an address or a bare host, and an
// entry belongs to it when scheme, host and port all match. The menu window
// (TMainForm) offers them as its methods of the same names, over its vault.
//
// Each takes the menu window's way to its vault: a function that returns the
// open vault, or null while none is open (the menu window's unlocked flag is
// false). Every operation does nothing without an open vault, and asks again
// after the entry editor was shown, because the vault may have been locked or
// replaced while that dialog was open. A started save is the vault's own
// background save without a completion event, as the menu window's
// SaveVaultAsync does it. User-interface thread only.
#pragma once

#include "browser/tv_credentials.h"

#include <QString>

#include <functional>
#include <vector>

class QWidget;
class TVault;

using TOpenVaultFn = std::function<TVault *()>;

// Both outputs are cleared (the old password wiped); with a non-empty domain
// the first entry in vault order that belongs to it gives its user name and
// its decrypted password, which the caller wipes.
void LookupCredentials(const TOpenVaultFn &AOpenVault, const QString &ADomain, QString &AUsername,
                       QString &APassword);

// One match per entry that belongs to ADomain, in vault order, with the
// decrypted password and the entry's index; empty for an empty domain.
std::vector<TCredentialMatch> LookupAllCredentials(const TOpenVaultFn &AOpenVault, const QString &ADomain);

// Saves a credential seen on a site. Nothing unless AUsername and APassword
// are both set. An entry of AURL's domain with exactly this user name is
// left alone when it holds this password and AUserField is empty or its own
// (ignoring the case of A to Z); otherwise it takes the new password and
// user field, keeping its name, address and group. Without such an entry the
// entry editor (owned by AOwner, captioned "Credential opslaan") shows the
// values, and on "Opslaan" its four texts are added as a new entry with an
// empty group and AUserField. A started change is saved in the background.
void SaveNewCredential(const TOpenVaultFn &AOpenVault, QWidget *AOwner, const QString &AName,
                       const QString &AURL, const QString &AUsername, const QString &APassword,
                       const QString &AUserField);

// Deletes the entry with this index and saves in the background; an index
// outside 0 .. entry count - 1 does nothing.
void DeleteCredential(const TOpenVaultFn &AOpenVault, int VaultIndex);

// Stores a learned user-name field in the first entry of ADomain with exactly
// this user name and no user field yet, and saves in the background. Entries
// that already have a user field are never changed.
void UpdateCredentialField(const TOpenVaultFn &AOpenVault, const QString &ADomain, const QString &AUsername,
                           const QString &AUserField);
