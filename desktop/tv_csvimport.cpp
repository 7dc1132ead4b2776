#include "desktop/tv_csvimport.h"
#include "platform/nested_loops.h"

#include "platform/message_box.h"
#include "platform/wait_cursor.h"
#include "store/tv_utils.h"
#include "vault/tv_fileformat.h"
#include "vault/tv_securemem.h"
#include "vault/tv_vault.h"

#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QScopeGuard>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Wipes every string of the list, then empties it. Outside the unnamed
// namespace so that TWipeOnExit finds it beside the list's type.
static void WipeSecret(QStringList &AList) {
  for (QString &s : AList)
    WipeSecret(s);
  AList.clear();
}

namespace {

// Saves the vault and returns once it is on disk, as a direct save does, but
// the key derivation (seconds) runs in the background meanwhile: the windows
// keep painting under the wait cursor, while no user input reaches them. A
// save that failed, or a change that came in while it ran, is saved again
// directly, so a failure raises its error here.
void SaveKeepingWindowsPainted(const TOpenVaultFn &AOpenVault) {
  const tvplatform::WaitCursor hourglass;
  TVault *vault = AOpenVault();
  if (!vault) return;
  if (QCoreApplication::instance()) {
    QEventLoop loop;
    bool done = false;
    vault->SaveAsync([&](TVault *) {
      done = true;
      loop.quit();
    });
    if (!done) {
      const tvplatform::NestedLoop nested;
      loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // The loop served events: a lock may have saved, locked and freed the
    // vault meanwhile (its lock waited for this save, so the completion has
    // run), and an unlock brought another.
    vault = AOpenVault();
    if (!vault) return;
    // An application that quits ends the loop early: the completion must
    // still run while the loop it names exists.
    if (!done) vault->WaitForSave();
  }
  if (vault->Modified()) vault->Save();
}

const QString kCaption = QStringLiteral("Import");

bool IsBlank(const QString &AText) {
  return std::all_of(AText.begin(), AText.end(), [](QChar c) { return c.isSpace(); });
}

char16_t AsciiLower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

// Equal when only the letters A to Z differ in case.
bool SameTextAscii(const QString &A, const QString &B) {
  if (A.size() != B.size()) return false;
  for (qsizetype i = 0; i < A.size(); ++i)
    if (AsciiLower(A[i].unicode()) != AsciiLower(B[i].unicode())) return false;
  return true;
}

// The whole file. The buffer only grows by copying into a new one and wiping
// the old, so no copy of the content is left behind in freed memory.
std::vector<uint8_t> ReadAllBytes(QFile &AFile) {
  std::vector<uint8_t> data;
  data.reserve(static_cast<size_t>(std::max<qint64>(AFile.size(), 0)) + 1);
  uint8_t chunk[16384];
  for (;;) {
    const qint64 got = AFile.read(reinterpret_cast<char *>(chunk), sizeof chunk);
    if (got < 0) {
      WipeSecret(chunk, sizeof chunk);
      WipeSecret(data);
      throw std::runtime_error("Cannot read file \"" + AFile.fileName().toStdString() + "\". " +
                               AFile.errorString().toStdString());
    }
    if (got == 0) break;
    const size_t n = static_cast<size_t>(got);
    if (data.size() + n > data.capacity()) {
      std::vector<uint8_t> bigger;
      bigger.reserve(std::max(data.capacity() * 2, data.size() + n));
      bigger.assign(data.begin(), data.end());
      WipeSecret(data);
      data.swap(bigger);
    }
    data.insert(data.end(), chunk, chunk + n);
  }
  WipeSecret(chunk, sizeof chunk);
  return data;
}

// The lines of AText; a final line break ends the last line.
QStringList SplitLines(const QString &AText) {
  QStringList lines;
  const qsizetype n = AText.size();
  qsizetype start = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = AText[i];
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
    lines.append(AText.mid(start, i - start));
    if (c == QLatin1Char('\r') && i + 1 < n && AText[i + 1] == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  if (start < n) lines.append(AText.mid(start));
  return lines;
}

// Where the address, user name and password stand in each line.
struct TColumns {
  qsizetype URL = 0;
  qsizetype Username = 1;
  qsizetype Password = 2;
  qsizetype Needed() const { return std::max({URL, Username, Password}) + 1; }
};

// The columns that the header line names. Exports that put a title column
// before the address (name,url,username,password) would otherwise be read a
// column off: their password lost and their user name taken for the address.
// A header that doesn't name all three keeps the fixed order.
TColumns ColumnsOf(const QString &AHeader) {
  QStringList names = ParseCSVLine(AHeader);
  const TWipeOnExit wipeNames(names);
  qsizetype url = -1, user = -1, pass = -1;
  for (qsizetype i = 0; i < names.size(); ++i) {
    const QString name = names[i].trimmed();
    if (url < 0 && SameTextAscii(name, QStringLiteral("url")))
      url = i;
    else if (user < 0 && SameTextAscii(name, QStringLiteral("username")))
      user = i;
    else if (pass < 0 && SameTextAscii(name, QStringLiteral("password")))
      pass = i;
  }
  if (url < 0 || user < 0 || pass < 0) return TColumns{};
  return TColumns{url, user, pass};
}

// AText with the letters A to Z in lower case: two texts are the same for
// SameTextAscii when their keys are equal.
QString AsciiKey(const QString &AText) {
  QString key = AText;
  for (QChar &c : key)
    c = QChar(AsciiLower(c.unicode()));
  return key;
}

// The vault's entries by address and user name (A to Z in any case), each
// pair at the index of its first entry. Made in one pass over the vault, so
// that an import of many lines costs no pass per line.
class TEntryIndex {
public:
  explicit TEntryIndex(const TVault &AVault) {
    for (int i = 0; i < AVault.EntryCount(); ++i) {
      TCredentialEntry entry = AVault.GetEntry(i);
      WipeSecret(entry.Password);
      Keep(Key(entry.URL, entry.Username), i);
    }
  }
  // The index of the first entry with this address and user name, or -1.
  int Find(const QString &AURL, const QString &AUsername) const {
    const auto it = FFirst.constFind(Key(AURL, AUsername));
    return it == FFirst.constEnd() ? -1 : it.value();
  }
  // Records an entry added at AIndex, behind every entry indexed so far.
  void Added(int AIndex, const QString &AURL, const QString &AUsername) {
    Keep(Key(AURL, AUsername), AIndex);
  }

private:
  static std::pair<QString, QString> Key(const QString &AURL, const QString &AUsername) {
    return {AsciiKey(AURL), AsciiKey(AUsername)};
  }
  // A later entry never replaces the first one of its pair.
  void Keep(std::pair<QString, QString> &&AKey, int AIndex) {
    if (!FFirst.contains(AKey)) FFirst.insert(std::move(AKey), AIndex);
  }
  QHash<std::pair<QString, QString>, int> FFirst;
};

} // namespace

QStringList ParseCSVLine(const QString &ALine) {
  QStringList fields;
  const qsizetype n = ALine.size();
  qsizetype p = 0;
  while (p < n) {
    QString field;
    if (ALine[p] == QLatin1Char('"')) {
      ++p;
      // Find the closing quote first, so the field is allocated once at its
      // size: a field grown by reallocation would leave copies of a password
      // in freed memory.
      qsizetype q = p;
      while (q < n) {
        if (ALine[q] == QLatin1Char('"')) {
          if (q + 1 < n && ALine[q + 1] == QLatin1Char('"')) {
            q += 2;
            continue;
          }
          break;
        }
        ++q;
      }
      field.reserve(q - p);
      for (; p < q; ++p) {
        field.append(ALine[p]);
        if (ALine[p] == QLatin1Char('"')) ++p; // the second of a doubled quote
      }
      if (p < n) ++p; // the closing quote
    } else {
      qsizetype q = ALine.indexOf(QLatin1Char(','), p);
      if (q < 0) q = n;
      field = ALine.mid(p, q - p);
      p = q;
    }
    fields.append(std::move(field));
    if (p < n && ALine[p] == QLatin1Char(',')) ++p;
  }
  return fields;
}

QStringList LoadCSVLines(const QString &AFilePath) {
  QFile file(AFilePath);
  // Unbuffered: the device's own read buffer would keep a copy of the text.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
    throw std::runtime_error("Cannot open file \"" + AFilePath.toStdString() + "\". " +
                             file.errorString().toStdString());
  std::vector<uint8_t> data = ReadAllBytes(file);
  const TWipeOnExit wipeData(data);

  // Stateless, so a sequence cut off at the end of the file counts as an
  // error too. An initial byte-order mark is skipped.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QByteArrayView view(data.data(), static_cast<qsizetype>(data.size()));
  QString text(decoder.requiredSpace(view.size()), Qt::Uninitialized);
  const TWipeOnExit wipeText(text);
  QChar *end = decoder.appendToBuffer(text.data(), view);
  text.truncate(end - text.constData());
  // Replacement characters would silently change passwords, and an update
  // would then overwrite a stored one with the damaged text.
  if (decoder.hasError())
    throw std::runtime_error("File \"" + AFilePath.toStdString() + "\" is not valid UTF-8 text.");
  return SplitLines(text);
}

TCSVImportCounts ImportCSVLines(TVault &AVault, const QStringList &ALines) {
  TCSVImportCounts counts;
  if (ALines.isEmpty()) return counts;
  const TColumns columns = ColumnsOf(ALines.first());
  TEntryIndex index(AVault);
  // Kept up line by line, so that the import stops before the one line that
  // would make a vault its reader refuses.
  int64_t fileSize = int64_t(AVault.FileSize());
  const auto fits = [&](int64_t AChange) { return fileSize + AChange <= int64_t(VaultMaxFileSize); };

  for (qsizetype lineNo = 1; lineNo < ALines.size(); ++lineNo) {
    const QString &line = ALines[lineNo];
    if (IsBlank(line)) continue;
    QStringList fields = ParseCSVLine(line);
    const TWipeOnExit wipeFields(fields);
    if (fields.size() < columns.Needed()) {
      ++counts.Skipped;
      continue;
    }
    QString url = fields[columns.URL].trimmed();
    QString username = fields[columns.Username].trimmed();
    QString password = fields[columns.Password].trimmed();
    const TWipeOnExit wipeUrl(url);
    const TWipeOnExit wipeUsername(username);
    const TWipeOnExit wipePassword(password);
    if (url.isEmpty() || (username.isEmpty() && password.isEmpty())) {
      ++counts.Skipped;
      continue;
    }
    const QString name = ExtractDomain(url);
    const int at = index.Find(url, username);
    if (at >= 0) {
      // The same address and user name again: the update keeps the index's key.
      TCredentialEntry entry = AVault.GetEntry(at);
      WipeSecret(entry.Password);
      const int64_t change =
          AVault.UpdatedFileBytes(at, name, url, username, password, entry.Group, QString());
      if (!fits(change)) {
        counts.StoppedAtLine = lineNo + 1;
        break;
      }
      AVault.UpdateEntry(at, name, url, username, password, entry.Group, QString());
      fileSize += change;
      ++counts.Updated;
    } else {
      const int64_t change =
          int64_t(AVault.AddedFileBytes(name, url, username, password, QString(), QString()));
      if (!fits(change)) {
        counts.StoppedAtLine = lineNo + 1;
        break;
      }
      index.Added(AVault.AddEntry(name, url, username, password, QString(), QString()), url, username);
      fileSize += change;
      ++counts.New;
    }
  }
  return counts;
}

void ImportPasswordsCSV(const TOpenVaultFn &AOpenVault, const QString &AFilePath, QWidget *AParent) {
  auto &boxes = tvplatform::MessageBoxes();
  QStringList lines;
  const TWipeOnExit wipeLines(lines);
  try {
    lines = LoadCSVLines(AFilePath);
  } catch (const std::exception &e) {
    boxes.Show(AParent, kCaption, QStringLiteral("Kan bestand niet laden: ") + QString::fromUtf8(e.what()),
               tvplatform::IMessageBox::Icon::Error);
    return;
  }
  if (lines.size() <= 1) {
    boxes.Show(AParent, kCaption, QStringLiteral("Bestand is leeg of bevat geen data."),
               tvplatform::IMessageBox::Icon::Warning);
    return;
  }

  TVault *vault = AOpenVault ? AOpenVault() : nullptr;
  if (!vault) return;
  const TCSVImportCounts counts = ImportCSVLines(*vault, lines);
  WipeSecret(lines);
  if (counts.New > 0 || counts.Updated > 0) SaveKeepingWindowsPainted(AOpenVault);

  QStringList report = {
      QStringLiteral("Import voltooid:"),
      QString(),
      QStringLiteral("  %1 nieuw").arg(counts.New),
      QStringLiteral("  %1 bijgewerkt").arg(counts.Updated),
      QStringLiteral("  %1 overgeslagen").arg(counts.Skipped),
  };
  if (counts.StoppedAtLine > 0) {
    report[0] = QStringLiteral("Import gestopt bij regel %1: daarmee zou de vault groter worden dan %2 MiB, "
                               "de grootste die kan worden gelezen. Die regel en de regels erna zijn niet "
                               "geïmporteerd:")
                    .arg(QString::number(counts.StoppedAtLine), QString::number(VaultMaxFileSize >> 20));
  }
  boxes.Show(AParent, kCaption, report.join(QStringLiteral("\r\n")),
             counts.StoppedAtLine > 0 ? tvplatform::IMessageBox::Icon::Warning
                                      : tvplatform::IMessageBox::Icon::Information);
}
