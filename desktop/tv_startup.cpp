#include "desktop/tv_startup.h"

#include "desktop/tv_databaseatrest.h"
#include "desktop/tv_setup.h"
#include "desktop/tv_urlhandler.h"
#include "platform/copy_in_progress.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "store/tv_adblock.h"
#include "store/tv_cookieconsent.h"
#include "store/tv_database.h"
#include "store/tv_tranco.h"
#include "vault/tv_vault.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Removes Path when it is a file or a symbolic link (never what a link points to).
void RemoveTemporary(const QString &path) {
  struct stat st {};
  const QByteArray native = QFile::encodeName(path);
  if (::lstat(native.constData(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
    ::unlink(native.constData());
}

void RemoveTemporariesIn(const QString &dir) {
  const QDir d(dir);
  if (!d.exists()) return;
  for (const QString &name :
       d.entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::System | QDir::Hidden))
    RemoveTemporary(d.filePath(name));
}

} // namespace

void RemoveStaleTemporaries() {
  const QString appData = tvplatform::AppDataDir();
  RemoveTemporariesIn(appData);
  RemoveTemporariesIn(tvplatform::JoinPath(appData, QStringLiteral("tavik_blocklists")));
  const QString iniPath = tvplatform::SettingsFilePath();
  if (QFileInfo::exists(iniPath)) {
    const tvplatform::IniFile ini(iniPath);
    const QString vault = ini.ReadString(QStringLiteral("Vault"), QStringLiteral("Path"), QString());
    if (!vault.trimmed().isEmpty()) RemoveTemporary(vault + QStringLiteral(".tmp"));
  }
  RemoveTemporary(GetDatabasePath() + QStringLiteral(".tmp"));
  // A move's copy to a place of its own.
  tvplatform::RemoveTemporaryOfInterruptedCopy();
}

QString SettingsFileProblem() {
  const tvplatform::IniFile ini(tvplatform::SettingsFilePath());
  try {
    ini.CheckReadable();
    return QString();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  }
}

QString RunStartupRegistrations() {
  try {
    if (!IsRegisteredAsBrowser()) RegisterAsDefaultBrowser();
    WriteUninstallInfo();
    return QString();
  } catch (const std::exception &e) {
    return QStringLiteral("De registratie van Tavik kon niet worden bijgewerkt: %1")
        .arg(QString::fromUtf8(e.what()));
  }
}

void ReportStartupProblem(const QString &Text, bool Fatal) {
  std::fprintf(stderr, "tavik: %s\n", Text.toLocal8Bit().constData());
  std::fflush(stderr);
  if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return;
  try {
    tvplatform::MessageBoxes().Show(
        nullptr, Fatal ? QStringLiteral("Tavik kan niet starten") : QStringLiteral("Tavik"), Text,
        Fatal ? tvplatform::IMessageBox::Icon::Error : tvplatform::IMessageBox::Icon::Warning);
  } catch (...) {
    // Already on standard error.
  }
}

QString DatabaseFailureText(const QString &Path, const QString &Reason) {
  return QStringLiteral("De database '%1' kan niet worden geopend: %2").arg(Path, Reason);
}

bool OpenDatabaseAndLists(TVault &Vault, TKeptPassphrase &Kept) {
  {
    std::vector<uint8_t> bytes = Vault.GetPassphraseBytes();
    Kept.Set(bytes);
  }
  DatabaseAtRest::Begin(Kept);
  const QString path = GetDatabasePath();
  try {
    std::vector<uint8_t> pass = Kept.Bytes();
    try {
      if (DecryptDatabaseAtRest(path, pass)) DatabaseAtRest::MarkInUse();
    } catch (...) {
      WipeSecret(pass);
      throw;
    }
    WipeSecret(pass);
    AppDatabase = new TTavikDB();
    // A plain file the store accepted is a database: encrypted at the end.
    DatabaseAtRest::MarkInUse();
    AdBlocker = new TAdBlocker(*AppDatabase);
    TrancoList = new TTrancoList();
    CookieConsent = new TCookieConsent(*AppDatabase);
    return true;
  } catch (const std::exception &e) {
    FreeGlobal(CookieConsent);
    FreeGlobal(TrancoList);
    FreeGlobal(AdBlocker);
    FreeGlobal(AppDatabase);
    const QString notEncrypted = DatabaseAtRest::Finish();
    ReportStartupProblem(DatabaseFailureText(path, QString::fromUtf8(e.what())), true);
    if (!notEncrypted.isEmpty()) ReportStartupProblem(notEncrypted, false);
    return false;
  }
}
