// The opened password vault: its credentials, the passphrase of its file and
// a per-opening session key under which every stored password stays
// encrypted in memory.
#pragma once

#include "vault/tv_securemem.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <vector>

// A value of the wrong kind where another was required (a vault JSON entry
// that is not an object).
class EInvalidCast : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A text that can't be converted (an entry time that is not ISO 8601).
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One credential. Password holds the session-encrypted form (12-byte nonce,
// then the counter-mode ciphertext of the UTF-8 text), never the clear text.
// Created and Modified are local date and time values.
struct TCredentialEntry {
  QString ID;
  QString Name;
  QString URL;
  QString Username;
  std::vector<uint8_t> Password;
  QString Group;
  QString UserField;
  QDateTime Created;
  QDateTime Modified;
};

// A save refused before anything was written, because the file would be
// larger than the reader takes (VaultMaxFileSize); the message says so in
// the program's language.
class EVaultTooLarge : public std::runtime_error {
public:
  explicit EVaultTooLarge(uint64_t AFileSize);
};

class TVault {
public:
  // A completion event; Sender is the vault.
  using TNotifyEvent = std::function<void(TVault *Sender)>;
  // Starts the background save thread; tests replace it to provoke a failure.
  using TThreadStarter = std::function<std::thread(std::function<void()>)>;

  TVault();
  // Locks the vault, which waits for a running background save first.
  virtual ~TVault();
  TVault(const TVault &) = delete;
  TVault &operator=(const TVault &) = delete;

  // Creates the vault file at AFilePath holding no entries.
  void NewVault(const QString &APassphrase, const QString &AFilePath);
  // Reads and decrypts AFilePath. Raises the file and decryption errors of
  // the container, "Ongeldig vault formaat" and the entry conversion errors.
  void Open(const QString &APassphrase, const QString &AFilePath);
  // Waits for a running background save, then wipes and drops the entries,
  // the session key, the passphrase and the path. Does not save.
  void Lock();

  // Encrypts and writes the vault file on the calling thread. A file that
  // would be larger than the reader takes raises EVaultTooLarge before the
  // old file is touched; the vault stays modified.
  void Save();
  // Takes a snapshot and writes it on a background thread; AOnDone (may be
  // empty) runs on the user-interface thread when the save has finished. A
  // file that would be too large to read is not written: the save fails as
  // a background save does, before it starts (AOnDone runs at once), and
  // the vault stays modified, so that the next Save raises EVaultTooLarge.
  void SaveAsync(TNotifyEvent AOnDone = nullptr);
  // Returns when no background save is running. User-interface thread only.
  void WaitForSave();

  bool VerifyPassphrase(const QString &APassphrase) const;
  // Rewrites the file under the new passphrase. When that fails the old
  // passphrase is kept, so the object still matches the file.
  void ChangePassphrase(const QString &ANewPassphrase);
  // A copy of the passphrase's UTF-8 bytes; the caller wipes it.
  std::vector<uint8_t> GetPassphraseBytes() const;

  int AddEntry(const QString &AName, const QString &AURL, const QString &AUsername, const QString &APassword,
               const QString &AGroup, const QString &AUserField);
  // An empty AUserField keeps the stored one.
  void UpdateEntry(int Index, const QString &AName, const QString &AURL, const QString &AUsername,
                   const QString &APassword, const QString &AGroup, const QString &AUserField);
  void SetEntryGroup(int Index, const QString &AGroup);
  void DeleteEntry(int Index);
  int EntryCount() const;
  // A copy; its Password is still session-encrypted.
  TCredentialEntry GetEntry(int Index) const;

  // The size of the file Save would write now.
  uint64_t FileSize() const;
  // How much FileSize grows by AddEntry with these arguments, and changes by
  // UpdateEntry with these (exact, up to the time the change is made), so
  // that many changes can be kept within a bound without a pass over the
  // vault for each.
  uint64_t AddedFileBytes(const QString &AName, const QString &AURL, const QString &AUsername,
                          const QString &APassword, const QString &AGroup, const QString &AUserField) const;
  int64_t UpdatedFileBytes(int Index, const QString &AName, const QString &AURL, const QString &AUsername,
                           const QString &APassword, const QString &AGroup, const QString &AUserField) const;

  std::vector<uint8_t> EncryptSessionPw(const QString &Plaintext) const;
  // The returned text is the caller's to wipe.
  QString DecryptSessionPw(const std::vector<uint8_t> &Encrypted) const;

  // The vault as UTF-8 JSON; the caller wipes the result.
  std::vector<uint8_t> ToJSON() const;
  // Replaces the entries from UTF-8 JSON.
  void FromJSON(const std::vector<uint8_t> &Data);
  // Eight lower-case hexadecimal digits, not used by any entry yet.
  QString GenerateID() const;

  QString FilePath() const { return FFilePath; }
  void SetFilePath(const QString &AFilePath) { FFilePath = AFilePath; }
  bool Modified() const { return FModified; }
  bool Saving() const { return FSaving; }
  // Argon2id cost for saving: 3 passes over 524288 KiB in 1 lane. Only tests
  // lower them, on their own vault objects.
  uint32_t Iterations() const { return FIterations; }
  void SetIterations(uint32_t AValue) { FIterations = AValue; }
  uint32_t MemoryKB() const { return FMemoryKB; }
  void SetMemoryKB(uint32_t AValue) { FMemoryKB = AValue; }
  uint32_t Parallelism() const { return FParallelism; }
  void SetParallelism(uint32_t AValue) { FParallelism = AValue; }

  // Tests only: replaces how the background save thread is started; an empty
  // starter restores the normal one.
  static void SetThreadStarter(TThreadStarter AStarter);

private:
  struct TSaveSnapshot;

  void StorePassphrase(const QString &APassphrase);
  void NewSessionKey();
  void CheckIndex(int Index) const;
  void MarkChanged();
  void ClearEntries();
  void ForgetDrawnIDs();
  void SaveDone(bool ASucceeded, uint64_t AChangeCount, const TNotifyEvent &AOnDone);

  std::vector<TCredentialEntry> FEntries;
  // The IDs of FEntries that GenerateID could draw (eight lower-case hex
  // digits), as numbers: made by the first GenerateID after a change that
  // can remove or replace an ID, and kept up by AddEntry, so that adding
  // many entries costs no pass over the entries for each.
  mutable std::unordered_set<uint32_t> FDrawnIDs;
  mutable bool FDrawnIDsKnown = false;
  QString FFilePath;
  TSecureBytes FPassphrase;
  TSecureBytes FSessionKey;
  bool FModified = false;
  bool FSaving = false;
  // The running background save thread (it ends by itself); none otherwise.
  std::thread::id FSaveThread;
  uint32_t FIterations = 3;
  uint32_t FMemoryKB = 524288;
  uint32_t FParallelism = 1;
  // Counts entry changes, so a background save's completion can tell whether
  // its snapshot is still the current state.
  uint64_t FChangeCount = 0;
};
