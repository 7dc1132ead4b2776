#include "desktop/tv_commandline.h"

#include "platform/folders.h"
#include "platform/handover.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <unistd.h>

QString StartupURL;
QString AddLinkPath;
tvplatform::InstanceLock InstanceMutex;

namespace {

QString AsciiLower(const QString &s) {
  QString out = s;
  for (QChar &c : out)
    if (c >= 'A' && c <= 'Z') c = QChar(c.unicode() + ('a' - 'A'));
  return out;
}

bool SendToRunningInstance(uint32_t tag, const QString &text) {
  tvplatform::HandoverClient running;
  if (!running.Connect(InstanceMutex.SocketPath())) return false;
  running.SendCopyData(tag, text); // the answer is not looked at
  return true;
}

} // namespace

QStringList CommandLineArguments(int argc, char **argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i)
    args << QString::fromLocal8Bit(argv[i]);
  return args;
}

QString FileAddressOfPath(const QString &arg) {
  if (arg.isEmpty()) return QString();
  // Made absolute here, in the start that was given it: a running instance
  // works in another folder.
  const QFileInfo file(QDir::current(), arg);
  if (!file.isFile()) return QString();
  // Links and ".." resolved as the system resolves them.
  return QUrl::fromLocalFile(file.canonicalFilePath()).toString(QUrl::FullyEncoded);
}

QString GetURLFromCommandLine(const QStringList &args) {
  for (qsizetype i = 1; i < args.size(); ++i) {
    // The path of "/addlink" is the menu's, not an address.
    if (AsciiLower(args[i]) == QLatin1String("/addlink") && i + 1 < args.size()) {
      ++i;
      continue;
    }
    const QString lower = AsciiLower(args[i]);
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")) ||
        lower.startsWith(QLatin1String("file://")))
      return args[i];
    if (const QString file = FileAddressOfPath(args[i]); !file.isEmpty()) return file;
  }
  return QString();
}

QString ParseAddLinkArgument(const QStringList &args) {
  for (qsizetype i = 1; i + 1 < args.size(); ++i)
    if (AsciiLower(args[i]) == QLatin1String("/addlink")) return args[i + 1];
  return QString();
}

void SendAddLinkToRunningInstance(const QString &path) {
  SendToRunningInstance(tvplatform::kTagAddLink, path);
}

bool SendURLToRunningInstance(const QString &url) {
  return SendToRunningInstance(tvplatform::kTagOpenURL, url);
}

TInstanceDecision RunInstanceDecision(const QStringList &args, QString &problem) {
  StartupURL = GetURLFromCommandLine(args);
  AddLinkPath = ParseAddLinkArgument(args);
  switch (InstanceMutex.Acquire()) {
  case tvplatform::InstanceLock::Result::Acquired:
    return TInstanceDecision::First;
  case tvplatform::InstanceLock::Result::Failed:
    problem = QStringLiteral("Er is geen eigen map voor de vergrendeling die een tweede Tavik tegenhoudt "
                             "(in '%1').")
                  .arg(tvplatform::AppDataDir());
    return TInstanceDecision::Failed;
  case tvplatform::InstanceLock::Result::AlreadyRunning:
    break;
  }

  // The running instance names its socket in the lock file right after
  // taking the lock; a start in that moment waits for the name.
  QString socket = InstanceMutex.RecordedSocketPath();
  for (int waited = 0; socket.isEmpty() && waited < 1000; waited += 20) {
    ::usleep(20 * 1000);
    socket = InstanceMutex.RecordedSocketPath();
  }
  if (socket.isEmpty()) socket = InstanceMutex.SocketPath();
  tvplatform::HandoverClient running;
  if (!running.Connect(socket)) {
    if (running.OtherUserListens()) {
      problem =
          QStringLiteral("Tavik draait al, maar op '%1' luistert een programma van een andere gebruiker; "
                         "daaraan is niets doorgegeven.")
              .arg(socket);
      return TInstanceDecision::Failed;
    }
    // Nothing there: the running instance is still starting or ending. This
    // start never runs beside it; it only says what was not handed over.
    if (!tvplatform::IsOccupiedByNonSocket(socket)) {
      problem = QStringLiteral("Tavik draait al, maar antwoordt nog niet op '%1'; probeer het zo opnieuw.")
                    .arg(socket);
      return TInstanceDecision::HandedOver;
    }
    problem = QStringLiteral("Tavik draait al, maar is niet te bereiken: op '%1' staat iets anders dan de "
                             "verbinding met Tavik.")
                  .arg(socket);
    return TInstanceDecision::Failed;
  }
  if (!AddLinkPath.isEmpty())
    SendAddLinkToRunningInstance(AddLinkPath);
  else if (!StartupURL.isEmpty())
    SendURLToRunningInstance(StartupURL);
  else
    running.PostRestore();
  return TInstanceDecision::HandedOver;
}
