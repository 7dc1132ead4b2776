#include "desktop/tv_setup.h"

#include "desktop/tv_appicon.h"
#include "desktop/tv_contextmenu.h"
#include "desktop/tv_dialogs.h"
#include "desktop/tv_regkeys.h"
#include "platform/folders.h"
#include "platform/instance_lock.h"
#include "platform/message_box.h"
#include "platform/registry.h"

#include <QApplication>
#include <QFile>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using tvplatform::ProgramExeDir;
using tvplatform::ProgramExePath;

const QString &kUninstallKey = regkeys::kUninstall;
const QString &kRunKey = regkeys::kRun;
const QString &kBrowserKey = regkeys::kBrowser;
const QString &kRegisteredApplicationsKey = regkeys::kRegisteredApplications;
const QString kCrLf = QStringLiteral("\r\n");

// Removes Name below the folder ParentFd and everything in it, never
// following a symbolic link. False when something stayed.
bool RemoveTree(int parentFd, const char *name) {
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR *dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  while (const dirent *entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode))
      ok = RemoveTree(fd, entry->d_name) && ok;
    else if (::unlinkat(fd, entry->d_name, 0) != 0)
      ok = false;
  }
  ::closedir(dir); // closes fd
  return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && ok;
}

} // namespace

bool IsUninstallRequested(const QStringList &args) {
  for (qsizetype i = 1; i < args.size(); ++i)
    if (args[i].compare(QLatin1String("/uninstall"), Qt::CaseInsensitive) == 0) return true;
  return false;
}

void WriteUninstallInfo() {
  tvplatform::IRegistry &reg = tvplatform::Registry();
  if (!reg.OpenKey(kUninstallKey, true)) return;
  const QString exe = ProgramExePath();
  reg.WriteString(kUninstallKey, QStringLiteral("DisplayName"), QStringLiteral("Tavik Password Manager"));
  reg.WriteString(kUninstallKey, QStringLiteral("DisplayIcon"), exe + QStringLiteral(",0"));
  reg.WriteString(kUninstallKey, QStringLiteral("UninstallString"),
                  '"' + exe + QStringLiteral("\" /uninstall"));
  reg.WriteString(kUninstallKey, QStringLiteral("InstallLocation"), ProgramExeDir());
  reg.WriteString(kUninstallKey, QStringLiteral("Publisher"), QStringLiteral("Tavik"));
  reg.WriteInteger(kUninstallKey, QStringLiteral("NoModify"), 1);
  reg.WriteInteger(kUninstallKey, QStringLiteral("NoRepair"), 1);
  // The icon the desktop entries name; a theme icon that can't be written
  // only leaves the entries without a picture.
  InstallThemeIcons();
}

void RemoveAllRegistrations() {
  tvplatform::IRegistry &reg = tvplatform::Registry();
  reg.DeleteKey(kUninstallKey);
  if (reg.OpenKey(kRunKey, false) && reg.ValueExists(kRunKey, regkeys::kRunValue))
    reg.DeleteValue(kRunKey, regkeys::kRunValue);
  UnregisterContextMenu();
  reg.DeleteKey(kBrowserKey);
  reg.DeleteKey(regkeys::kProgIdHttp);
  reg.DeleteKey(regkeys::kProgIdHttps);
  reg.DeleteKey(regkeys::kProgIdHtml);
  if (reg.OpenKey(kRegisteredApplicationsKey, false) &&
      reg.ValueExists(kRegisteredApplicationsKey, regkeys::kRegisteredApplicationsValue))
    reg.DeleteValue(kRegisteredApplicationsKey, regkeys::kRegisteredApplicationsValue);
  UnregisterContextMenu();
  RemoveThemeIcons();
}

void DeleteBrowserDataFolders() {
  const QByteArray temp = QFile::encodeName(tvplatform::TempDir());
  const int fd = ::open(temp.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR *dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  // Names first: removing while reading the same folder may skip entries.
  std::vector<std::string> names;
  while (const dirent *entry = ::readdir(dir))
    if (std::strncmp(entry->d_name, "TavikBrowser_", 13) == 0) names.emplace_back(entry->d_name);
  for (const std::string &name : names) {
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode))
      ::unlinkat(fd, name.c_str(), 0);
    else if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
      RemoveTree(fd, name.c_str());
  }
  ::closedir(dir);
}

bool UninstallDialog() {
  using tvplatform::IMessageBox;
  const QString question =
      QStringList{QStringLiteral("Tavik Password Manager verwijderen?"), QString(),
                  QStringLiteral("Dit verwijdert alle Windows-registraties (contextmenu, startup, browser)."),
                  QStringLiteral("Je vault-bestand en instellingen blijven bewaard.")}
          .join(kCrLf);
  if (tvplatform::MessageBoxes().AskYesNo(nullptr, QStringLiteral("Tavik verwijderen"), question,
                                          IMessageBox::Icon::Question) != IMessageBox::Answer::Yes)
    return false;
  RemoveAllRegistrations();
  // A running program holds the instance lock and uses its browser data.
  const bool running = [] {
    tvplatform::InstanceLock probe;
    return probe.Acquire() == tvplatform::InstanceLock::Result::AlreadyRunning;
  }();
  if (!running) DeleteBrowserDataFolders();
  QStringList doneLines{QStringLiteral("Tavik is verwijderd uit Windows."),
                        QString(),
                        QStringLiteral("De programmabestanden staan nog in:"),
                        ProgramExeDir(),
                        QString(),
                        QStringLiteral("Je kunt deze map handmatig verwijderen.")};
  if (running)
    doneLines << QString()
              << QStringLiteral("Tavik draait nog; de browsergegevens zijn daarom niet verwijderd.");
  const QString done = doneLines.join(kCrLf);
  tvplatform::MessageBoxes().Show(nullptr, QStringLiteral("Tavik verwijderd"), done,
                                  IMessageBox::Icon::Information);
  return true;
}

void RunUninstall() {
  {
    // The dialog needs an application object; uninstall runs before start-up
    // makes one.
    static int argc = 1;
    static char name[] = "tavik";
    static char *argv[] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    if (!QCoreApplication::instance()) {
      app = std::make_unique<QApplication>(argc, argv);
      // Dutch buttons and the program's icon, as in the program itself.
      InstallDutchTranslations(*app);
      QApplication::setWindowIcon(GeneratedTavikIcon());
    }
    UninstallDialog();
  }
  std::exit(0);
}
