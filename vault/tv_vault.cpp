#include "vault/tv_vault.h"

#include "platform/ui_call_queue.h"
#include "vault/tv_crypto.h"
#include "vault/tv_fileformat.h"
#include "vault/tv_secure_json.h"

#include <QByteArray>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

// Outside the unnamed namespace so that TWipeOnExit finds it beside the entry's type.
static void WipeSecret(TCredentialEntry &E) {
  WipeSecret(E.Password);
  WipeSecret(E.Username);
  WipeSecret(E.Name);
  WipeSecret(E.URL);
  WipeSecret(E.Group);
  WipeSecret(E.UserField);
  WipeSecret(E.ID);
}

namespace {

constexpr size_t SessionNonceSize = 12;
constexpr size_t SessionKeySize = 32;

// The UTF-8 bytes of S; the caller wipes them.
std::vector<uint8_t> Utf8Bytes(const QString &S) {
  QByteArray utf8 = S.toUtf8();
  const TWipeOnExit wipe(utf8);
  return std::vector<uint8_t>(utf8.cbegin(), utf8.cend());
}

// The same into a string of the JSON type; the caller wipes it.
TSecureString SecureUtf8(const QString &S) {
  QByteArray utf8 = S.toUtf8();
  const TWipeOnExit wipe(utf8);
  return TSecureString(utf8.constData(), size_t(utf8.size()));
}

// yyyy-mm-ddThh:nn:ss of the local time T holds, whatever the locale.
QString FormatEntryTime(const QDateTime &T) {
  const QDate d = T.date();
  const QTime t = T.time();
  return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(),
                           t.minute(), t.second());
}

// ISO 8601 (extended form, date with optional time, fraction and zone). A
// text without a zone is the local time it states, kept as it is even where
// the local clock skips it; "Z" or an offset is converted to local time.
QDateTime ParseEntryTime(const QString &Text) {
  static const QRegularExpression re(QStringLiteral(
      "^([0-9]{4})-([0-9]{2})-([0-9]{2})"
      "(?:T([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?(Z|[+-][0-9]{2}(?::?[0-9]{2})?)?)?$"));
  const auto fail = [&]() -> QDateTime {
    throw EConvertError("'" + Text.toStdString() + "' is not a valid date and time");
  };
  const QRegularExpressionMatch m = re.match(Text);
  if (!m.hasMatch()) return fail();
  QDate date(m.capturedView(1).toInt(), m.capturedView(2).toInt(), m.capturedView(3).toInt());
  int hour = 0, minute = 0, second = 0, msec = 0;
  if (m.capturedLength(4) > 0) {
    hour = m.capturedView(4).toInt();
    minute = m.capturedView(5).toInt();
    if (m.capturedLength(6) > 0) second = m.capturedView(6).toInt();
    if (m.capturedLength(7) > 0) msec = m.capturedView(7).left(3).toString().leftJustified(3, u'0').toInt();
  }
  if (!date.isValid()) return fail();
  if (hour == 24 && minute == 0 && second == 0 && msec == 0) { // the end of the day
    hour = 0;
    date = date.addDays(1);
  }
  const QTime time(hour, minute, second, msec);
  if (!time.isValid()) return fail();

  QDateTime result;
  const QStringView zone = m.capturedView(8);
  if (zone.isEmpty()) {
    result = QDateTime(date, time, Qt::LocalTime);
  } else {
    int offset = 0;
    if (zone != u"Z") {
      const int hours = zone.mid(1, 2).toInt();
      const QStringView rest = zone.mid(3);
      const int minutes = rest.isEmpty() ? 0 : rest.right(2).toInt();
      if (hours > 23 || minutes > 59) return fail();
      offset = (hours * 60 + minutes) * 60 * (zone.front() == u'-' ? -1 : 1);
    }
    result = QDateTime(date, time, Qt::OffsetFromUTC, offset).toLocalTime();
  }
  // A time the writer's four-digit year can't hold would make the next save
  // unreadable.
  if (result.date().year() < 1 || result.date().year() > 9999) return fail();
  return result;
}

// A member read as text: missing or null gives an empty text with Present
// false, a number its text; true, false, an object or an array raise the JSON
// library's type error.
QString MemberText(const TSecureJson &Obj, const char *Key, bool &Present) {
  Present = false;
  const auto it = Obj.find(Key);
  if (it == Obj.end() || it->is_null()) return QString();
  Present = true;
  if (it->is_number()) {
    const TSecureString text = it->dump();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
  }
  // get raises the library's conversion error for true, false, objects and
  // arrays; a string is read in place, without a copy.
  if (!it->is_string()) (void)it->get<TSecureString>();
  const TSecureString &text = it->get_ref<const TSecureString &>();
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString MemberText(const TSecureJson &Obj, const char *Key) {
  bool present = false;
  return MemberText(Obj, Key, present);
}

QDateTime MemberTime(const TSecureJson &Obj, const char *Key) {
  bool present = false;
  QString text = MemberText(Obj, Key, present);
  if (!present) return QDateTime::currentDateTime();
  return ParseEntryTime(text);
}

// Sets Obj[Key] to the UTF-8 form of Value, wiping the temporaries.
void PutText(TSecureJson &Obj, const char *Key, const QString &Value) {
  TSecureString utf8 = SecureUtf8(Value);
  const TWipeOnExit wipe(utf8);
  Obj[Key] = utf8;
}

// Entry E as an object of the file, with APassword (clear text) as its password.
TSecureJson EntryObject(const TCredentialEntry &E, const QString &APassword) {
  TSecureJson item = TSecureJson::object();
  PutText(item, "id", E.ID);
  PutText(item, "name", E.Name);
  PutText(item, "url", E.URL);
  PutText(item, "username", E.Username);
  PutText(item, "password", APassword);
  PutText(item, "group", E.Group);
  if (!E.UserField.isEmpty()) PutText(item, "userfield", E.UserField);
  PutText(item, "created", FormatEntryTime(E.Created));
  PutText(item, "modified", FormatEntryTime(E.Modified));
  return item;
}

// The file's text is the root object dumped with an indent of 4: its
// "entries" array holds each entry at two levels deep, so every line of an
// entry's own dump after its first is 8 spaces further in, and each entry
// comes after a line break, 8 spaces and, but for the first, a comma.
constexpr uint64_t kEntryNesting = 8;
constexpr uint64_t kEntryJoint = 10;
// A vault with entries holds 4 bytes more than one without beside them
// ("[]" becomes "[", a line break, 4 spaces and "]", less one joint's comma).
constexpr uint64_t kFirstEntryExtra = 4;

uint64_t EntryFileBytes(const TCredentialEntry &E, const QString &APassword) {
  TSecureJson item = EntryObject(E, APassword);
  TSecureString text = item.dump(4);
  const TWipeOnExit wipe(text);
  item = TSecureJson();
  const uint64_t breaks = uint64_t(std::count(text.begin(), text.end(), '\n'));
  return uint64_t(text.size()) + breaks * kEntryNesting + kEntryJoint;
}

// The bytes Text adds to a string value of the file, beside its quotes: its
// UTF-8 form with the escapes the JSON writer makes (two bytes for the quote,
// the backslash, \b, \f, \n, \r and \t, six for the other control
// characters).
uint64_t TextFileBytes(const QString &Text) {
  QByteArray utf8 = Text.toUtf8();
  const TWipeOnExit wipe(utf8);
  uint64_t bytes = uint64_t(utf8.size());
  for (const char c : std::as_const(utf8)) {
    const auto u = uint8_t(c);
    if (u == '"' || u == '\\' || u == '\b' || u == '\f' || u == '\n' || u == '\r' || u == '\t')
      bytes += 1;
    else if (u < 0x20)
      bytes += 5;
  }
  return bytes;
}

// What an entry takes of the file beside the texts of its fields: every ID
// that GenerateID draws has eight digits and every time the same width (the
// writer's four-digit year). Index 1: with a user field, which an entry
// without one leaves out.
uint64_t EntryFrameBytes(bool AUserField) {
  static const std::array<uint64_t, 2> bytes = [] {
    TCredentialEntry e;
    e.ID = QStringLiteral("00000000");
    e.Created = e.Modified = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    const uint64_t without = EntryFileBytes(e, QString());
    e.UserField = QStringLiteral("u");
    return std::array<uint64_t, 2>{without, EntryFileBytes(e, QString()) - 1};
  }();
  return bytes[AUserField ? 1 : 0];
}

// What an entry with these texts takes of the file, with what joins it to
// the others. Counted from the texts alone, without a JSON object and its
// dump for each: an import asks this for every line.
uint64_t EntryFileBytes(const QString &AName, const QString &AURL, const QString &AUsername,
                        const QString &APassword, const QString &AGroup, const QString &AUserField) {
  return EntryFrameBytes(!AUserField.isEmpty()) + TextFileBytes(AName) + TextFileBytes(AURL) +
         TextFileBytes(AUsername) + TextFileBytes(APassword) + TextFileBytes(AGroup) +
         TextFileBytes(AUserField);
}

QString FileSizeText(uint64_t ABytes) {
  return QLocale(QLocale::Dutch).toString(qulonglong(ABytes));
}

TVault::TThreadStarter &ThreadStarter() {
  static TVault::TThreadStarter starter;
  return starter;
}

// The number an ID that GenerateID could have drawn stands for; none for any
// other text, which no drawn ID can equal.
std::optional<uint32_t> DrawnID(const QString &AID) {
  if (AID.size() != 8) return std::nullopt;
  uint32_t value = 0;
  for (const QChar c : AID) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
      value = value << 4 | uint32_t(u - u'0');
    else if (u >= u'a' && u <= u'f')
      value = value << 4 | uint32_t(u - u'a' + 10);
    else
      return std::nullopt;
  }
  return value;
}

} // namespace

// What a background save works on, independent of the vault's own state.
struct TVault::TSaveSnapshot {
  std::vector<uint8_t> JSONData;
  std::vector<uint8_t> PassBytes;
  uint32_t Iterations = 0;
  uint32_t MemKB = 0;
  uint32_t Parallel = 0;
  QString Path;
  TNotifyEvent AOnDone;
  TVault *Self = nullptr;
  uint64_t ChangeCount = 0;

  void Wipe() {
    WipeSecret(JSONData);
    WipeSecret(PassBytes);
  }
  ~TSaveSnapshot() { Wipe(); }
};

TVault::TVault() = default;

TVault::~TVault() {
  Lock();
}

void TVault::SetThreadStarter(TThreadStarter AStarter) {
  ThreadStarter() = std::move(AStarter);
}

// --- Life ---------------------------------------------------------------

void TVault::NewVault(const QString &APassphrase, const QString &AFilePath) {
  Lock();
  NewSessionKey();
  StorePassphrase(APassphrase);
  FFilePath = AFilePath;
  ClearEntries();
  FModified = false;
  Save();
}

void TVault::Open(const QString &APassphrase, const QString &AFilePath) {
  Lock();
  NewSessionKey();
  std::vector<uint8_t> data, plain;
  const TWipeOnExit wipePlain(plain);
  const TWipeOnExit wipeData(data);
  data = ReadVaultFile(AFilePath);
  plain = DecryptWithPassphrase(APassphrase, data);
  StorePassphrase(APassphrase);
  FFilePath = AFilePath;
  FromJSON(plain);
  FModified = false;
}

void TVault::Lock() {
  WaitForSave();
  ClearEntries();
  FSessionKey.Wipe();
  FPassphrase.Wipe();
  FFilePath.clear();
  FModified = false;
}

void TVault::ClearEntries() {
  for (TCredentialEntry &e : FEntries)
    WipeSecret(e);
  FEntries.clear();
  ForgetDrawnIDs();
}

void TVault::ForgetDrawnIDs() {
  FDrawnIDs.clear();
  FDrawnIDsKnown = false;
}

void TVault::StorePassphrase(const QString &APassphrase) {
  std::vector<uint8_t> bytes = Utf8Bytes(APassphrase);
  const TWipeOnExit wipe(bytes);
  FPassphrase.Wipe();
  if (bytes.empty()) return;
  FPassphrase.Init(bytes.size());
  FPassphrase.CopyFrom(bytes.data(), bytes.size());
}

void TVault::NewSessionKey() {
  FSessionKey.Wipe();
  uint8_t key[SessionKeySize];
  const TWipeOnExit wipe(key);
  RandomBytes(key, int32_t(sizeof key));
  FSessionKey.Init(sizeof key);
  FSessionKey.CopyFrom(key, sizeof key);
}

// --- Passphrase ---------------------------------------------------------

bool TVault::VerifyPassphrase(const QString &APassphrase) const {
  if (FPassphrase.Size() == 0) return false;
  std::vector<uint8_t> given = Utf8Bytes(APassphrase);
  std::vector<uint8_t> held = FPassphrase.ToBytes();
  const TWipeOnExit wipeGiven(given);
  const TWipeOnExit wipeHeld(held);
  return ConstantTimeEquals(given, held);
}

void TVault::ChangePassphrase(const QString &ANewPassphrase) {
  // Keep the old passphrase until the file is rewritten under the new one:
  // a failed save would otherwise leave a file the object can't describe.
  std::vector<uint8_t> old = FPassphrase.ToBytes();
  const TWipeOnExit wipe(old);
  StorePassphrase(ANewPassphrase);
  try {
    Save();
  } catch (...) {
    FPassphrase.Wipe();
    if (!old.empty()) {
      FPassphrase.Init(old.size());
      FPassphrase.CopyFrom(old.data(), old.size());
    }
    throw;
  }
}

std::vector<uint8_t> TVault::GetPassphraseBytes() const {
  return FPassphrase.ToBytes();
}

// --- Entries ------------------------------------------------------------

void TVault::CheckIndex(int Index) const {
  if (Index < 0 || size_t(Index) >= FEntries.size()) throw std::runtime_error("Ongeldige entry index");
}

void TVault::MarkChanged() {
  FModified = true;
  ++FChangeCount;
}

int TVault::AddEntry(const QString &AName, const QString &AURL, const QString &AUsername,
                     const QString &APassword, const QString &AGroup, const QString &AUserField) {
  TCredentialEntry e;
  const TWipeOnExit wipe(e);
  e.ID = GenerateID();
  e.Name = AName;
  e.URL = AURL;
  e.Username = AUsername;
  e.Password = EncryptSessionPw(APassword);
  e.Group = AGroup;
  e.UserField = AUserField;
  e.Created = e.Modified = QDateTime::currentDateTime();
  FEntries.push_back(std::move(e));
  if (FDrawnIDsKnown) {
    if (const std::optional<uint32_t> drawn = DrawnID(FEntries.back().ID)) FDrawnIDs.insert(*drawn);
  }
  MarkChanged();
  return int(FEntries.size()) - 1;
}

void TVault::UpdateEntry(int Index, const QString &AName, const QString &AURL, const QString &AUsername,
                         const QString &APassword, const QString &AGroup, const QString &AUserField) {
  CheckIndex(Index);
  // Encrypt first: a failure leaves the entry as it was.
  std::vector<uint8_t> password = EncryptSessionPw(APassword);
  TCredentialEntry &e = FEntries[size_t(Index)];
  WipeSecret(e.Password);
  WipeSecret(e.Name);
  WipeSecret(e.URL);
  WipeSecret(e.Username);
  e.Name = AName;
  e.URL = AURL;
  e.Username = AUsername;
  e.Password = std::move(password);
  WipeSecret(e.Group);
  e.Group = AGroup;
  if (!AUserField.isEmpty()) {
    WipeSecret(e.UserField);
    e.UserField = AUserField;
  }
  e.Modified = QDateTime::currentDateTime();
  MarkChanged();
}

void TVault::SetEntryGroup(int Index, const QString &AGroup) {
  CheckIndex(Index);
  TCredentialEntry &e = FEntries[size_t(Index)];
  WipeSecret(e.Group);
  e.Group = AGroup;
  e.Modified = QDateTime::currentDateTime();
  MarkChanged();
}

void TVault::DeleteEntry(int Index) {
  CheckIndex(Index);
  WipeSecret(FEntries[size_t(Index)]);
  FEntries.erase(FEntries.begin() + Index);
  ForgetDrawnIDs();
  MarkChanged();
}

int TVault::EntryCount() const {
  return int(FEntries.size());
}

TCredentialEntry TVault::GetEntry(int Index) const {
  CheckIndex(Index);
  return FEntries[size_t(Index)];
}

// --- Session protection -------------------------------------------------

std::vector<uint8_t> TVault::EncryptSessionPw(const QString &Plaintext) const {
  if (FSessionKey.Size() == 0) throw std::runtime_error("Geen session key beschikbaar");
  std::vector<uint8_t> plain = Utf8Bytes(Plaintext);
  std::vector<uint8_t> key;
  const TWipeOnExit wipePlain(plain);
  const TWipeOnExit wipeKey(key);
  key = FSessionKey.ToBytes();
  std::vector<uint8_t> nonce(SessionNonceSize);
  RandomBytes(nonce.data(), int32_t(nonce.size()));
  const std::vector<uint8_t> cipher = AESCTREncrypt(key, nonce, plain);
  std::vector<uint8_t> result;
  result.reserve(nonce.size() + cipher.size());
  result.insert(result.end(), nonce.begin(), nonce.end());
  result.insert(result.end(), cipher.begin(), cipher.end());
  return result;
}

QString TVault::DecryptSessionPw(const std::vector<uint8_t> &Encrypted) const {
  if (Encrypted.size() <= SessionNonceSize) return QString();
  if (FSessionKey.Size() == 0) throw std::runtime_error("Geen session key beschikbaar");
  std::vector<uint8_t> key, plain;
  const TWipeOnExit wipePlain(plain);
  const TWipeOnExit wipeKey(key);
  key = FSessionKey.ToBytes();
  const std::vector<uint8_t> nonce(Encrypted.begin(), Encrypted.begin() + SessionNonceSize);
  const std::vector<uint8_t> cipher(Encrypted.begin() + SessionNonceSize, Encrypted.end());
  plain = AESCTRDecrypt(key, nonce, cipher);
  return QString::fromUtf8(reinterpret_cast<const char *>(plain.data()), qsizetype(plain.size()));
}

// --- JSON and identifiers -----------------------------------------------

std::vector<uint8_t> TVault::ToJSON() const {
  TSecureJson root = TSecureJson::object();
  TSecureJson &entries = root["entries"] = TSecureJson::array();
  for (const TCredentialEntry &e : FEntries) {
    QString password = DecryptSessionPw(e.Password);
    const TWipeOnExit wipe(password);
    entries.push_back(EntryObject(e, password));
  }
  TSecureString text = root.dump(4);
  const TWipeOnExit wipe(text);
  return std::vector<uint8_t>(text.begin(), text.end());
}

void TVault::FromJSON(const std::vector<uint8_t> &Data) {
  ClearEntries();
  if (Data.empty()) return;

  // Decode first, as text (invalid sequences become U+FFFD), then parse its
  // UTF-8 form.
  QString text = QString::fromUtf8(reinterpret_cast<const char *>(Data.data()), qsizetype(Data.size()));
  TSecureString utf8;
  TSecureJson doc;
  auto wipe = qScopeGuard([&] {
    doc = TSecureJson();
    WipeSecret(utf8);
    WipeSecret(text);
  });
  utf8 = SecureUtf8(text);
  doc = TSecureJson::parse(TJsonByteIterator(utf8.data()), TJsonByteIterator(utf8.data() + utf8.size()),
                           nullptr,
                           /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) throw std::runtime_error("Ongeldig vault formaat");

  const auto list = doc.find("entries");
  if (list == doc.end() || !list->is_array()) return;

  ForgetDrawnIDs();
  FEntries.resize(list->size());
  for (size_t i = 0; i < list->size(); ++i) {
    const TSecureJson &item = (*list)[i];
    if (!item.is_object()) throw EInvalidCast("Invalid class typecast");
    TCredentialEntry &e = FEntries[i];
    e.ID = MemberText(item, "id");
    e.Name = MemberText(item, "name");
    e.URL = MemberText(item, "url");
    e.Username = MemberText(item, "username");
    {
      QString password = MemberText(item, "password");
      const TWipeOnExit wipePassword(password);
      e.Password = EncryptSessionPw(password);
    }
    e.Group = MemberText(item, "group");
    e.UserField = MemberText(item, "userfield");
    e.Created = MemberTime(item, "created");
    e.Modified = MemberTime(item, "modified");
  }
}

QString TVault::GenerateID() const {
  if (!FDrawnIDsKnown) {
    FDrawnIDs.clear();
    for (const TCredentialEntry &e : FEntries)
      if (const std::optional<uint32_t> drawn = DrawnID(e.ID)) FDrawnIDs.insert(*drawn);
    FDrawnIDsKnown = true;
  }
  for (;;) {
    uint8_t raw[4];
    RandomBytes(raw, int32_t(sizeof raw));
    const uint32_t value = uint32_t(raw[0]) << 24 | uint32_t(raw[1]) << 16 | uint32_t(raw[2]) << 8 | raw[3];
    if (!FDrawnIDs.count(value)) return QString::asprintf("%08x", value);
  }
}

// --- The file's size ----------------------------------------------------

EVaultTooLarge::EVaultTooLarge(uint64_t AFileSize)
    : std::runtime_error(
          QStringLiteral("De vault is niet opgeslagen: het bestand zou %1 bytes worden, meer dan "
                         "de %2 bytes (%3 MiB) die kunnen worden gelezen. Verwijder entries of "
                         "lange teksten en sla opnieuw op.")
              .arg(FileSizeText(AFileSize), FileSizeText(VaultMaxFileSize),
                   QString::number(VaultMaxFileSize >> 20))
              .toStdString()) {}

uint64_t TVault::FileSize() const {
  // Counted from the texts, as the changes are: the same as the size of
  // ToJSON, without building it.
  static const uint64_t emptyVault = [] {
    const TSecureString text = TSecureJson{{"entries", TSecureJson::array()}}.dump(4);
    return uint64_t(text.size());
  }();
  uint64_t bytes = VaultMinContainerSize + emptyVault + (FEntries.empty() ? 0 : kFirstEntryExtra);
  for (const TCredentialEntry &e : FEntries) {
    QString password = DecryptSessionPw(e.Password);
    const TWipeOnExit wipe(password);
    // An ID read from a file may have another width than a drawn one.
    bytes +=
        EntryFileBytes(e.Name, e.URL, e.Username, password, e.Group, e.UserField) + TextFileBytes(e.ID) - 8;
  }
  return bytes;
}

uint64_t TVault::AddedFileBytes(const QString &AName, const QString &AURL, const QString &AUsername,
                                const QString &APassword, const QString &AGroup,
                                const QString &AUserField) const {
  return EntryFileBytes(AName, AURL, AUsername, APassword, AGroup, AUserField) +
         (FEntries.empty() ? kFirstEntryExtra : 0);
}

int64_t TVault::UpdatedFileBytes(int Index, const QString &AName, const QString &AURL,
                                 const QString &AUsername, const QString &APassword, const QString &AGroup,
                                 const QString &AUserField) const {
  CheckIndex(Index);
  // The ID and the times keep their width.
  const TCredentialEntry &old = FEntries[size_t(Index)];
  QString oldPassword = DecryptSessionPw(old.Password);
  const TWipeOnExit wipe(oldPassword);
  const QString &userField = AUserField.isEmpty() ? old.UserField : AUserField;
  return int64_t(EntryFileBytes(AName, AURL, AUsername, APassword, AGroup, userField)) -
         int64_t(EntryFileBytes(old.Name, old.URL, old.Username, oldPassword, old.Group, old.UserField));
}

// --- Saving -------------------------------------------------------------

void TVault::Save() {
  WaitForSave();
  if (FPassphrase.Size() == 0) throw std::runtime_error("Vault is niet geopend");
  std::vector<uint8_t> json, pass, container;
  const TWipeOnExit wipeContainer(container);
  const TWipeOnExit wipePass(pass);
  const TWipeOnExit wipeJson(json);
  json = ToJSON();
  // Refused before the costly derivation and before the old file is touched.
  if (json.size() > VaultMaxPlainSize) throw EVaultTooLarge(VaultMinContainerSize + json.size());
  pass = FPassphrase.ToBytes();
  container = EncryptVaultData(pass, json, FIterations, FMemoryKB, FParallelism);
  WipeSecret(pass);
  AtomicWriteFile(FFilePath, container);
  FModified = false;
}

void TVault::SaveAsync(TNotifyEvent AOnDone) {
  WaitForSave();
  if (FPassphrase.Size() == 0) throw std::runtime_error("Vault is niet geopend");

  auto snapshot = std::make_shared<TSaveSnapshot>();
  snapshot->JSONData = ToJSON();
  if (snapshot->JSONData.size() > VaultMaxPlainSize) {
    // Failed as a background save fails, only sooner: nothing is written and
    // the vault stays modified, so the next Save raises the reason.
    snapshot->Wipe();
    SaveDone(false, FChangeCount, AOnDone);
    return;
  }
  snapshot->PassBytes = FPassphrase.ToBytes();
  snapshot->Iterations = FIterations;
  snapshot->MemKB = FMemoryKB;
  snapshot->Parallel = FParallelism;
  snapshot->Path = FFilePath;
  snapshot->AOnDone = std::move(AOnDone);
  snapshot->Self = this;
  snapshot->ChangeCount = FChangeCount;

  auto worker = [snapshot]() mutable {
    bool succeeded = false;
    try {
      std::vector<uint8_t> container;
      const TWipeOnExit wipe(container);
      container = EncryptVaultData(snapshot->PassBytes, snapshot->JSONData, snapshot->Iterations,
                                   snapshot->MemKB, snapshot->Parallel);
      AtomicWriteFile(snapshot->Path, container);
      succeeded = true;
    } catch (...) {
      // A failed background save reports nothing; Modified stays set, so the
      // next lock or close saves again synchronously.
    }
    snapshot->Wipe();
    try {
      // The vault may be freed as soon as the completion has run: nothing
      // here touches it afterwards.
      TVault *self = snapshot->Self;
      const uint64_t count = snapshot->ChangeCount;
      tvplatform::SynchronizeCall([&] {
        // The event and what it holds end on the user-interface thread too.
        const TNotifyEvent onDone = std::move(snapshot->AOnDone);
        self->SaveDone(succeeded, count, onDone);
      });
    } catch (...) {
    }
  };

  FSaving = true;
  try {
    std::thread thread = ThreadStarter() ? ThreadStarter()(worker) : std::thread(worker);
    FSaveThread = thread.get_id();
    thread.detach();
  } catch (...) {
    // No thread, so no completion: undo here, or WaitForSave would never end.
    FSaving = false;
    FSaveThread = std::thread::id();
    snapshot->Wipe();
    throw;
  }
}

void TVault::SaveDone(bool ASucceeded, uint64_t AChangeCount, const TNotifyEvent &AOnDone) {
  FSaving = false;
  // A change made while the save ran is not in the file.
  if (ASucceeded && AChangeCount == FChangeCount) FModified = false;
  FSaveThread = std::thread::id();
  if (AOnDone) AOnDone(this);
}

void TVault::WaitForSave() {
  while (FSaving) {
    // Only the queued calls, not the event loop: user input must not get in.
    if (tvplatform::IsUiThread()) tvplatform::ServePendingCalls();
    if (!FSaving) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
