#include "platform/desktop_open.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Receives what the desktop's handler would be given.
class TUrlCatcher : public QObject {
  Q_OBJECT
public:
  QList<QUrl> urls;
public Q_SLOTS:
  void open(const QUrl &url) { urls << url; }
};

// Waits for a file a detached program writes; false when it never comes.
bool WaitForFile(const QString &path, int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    if (QFileInfo(path).size() > 0) {
      QThread::msleep(50); // the writer's last line
      return true;
    }
    QThread::msleep(20);
  }
  return false;
}

TEST(DesktopOpen, UrlsGoToTheDesktopsHandler) {
  TUrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("tvtest"), &catcher, "open");
  tvplatform::DesktopOpen().OpenUrl(QUrl(QStringLiteral("tvtest:item?x=1")));
  QDesktopServices::unsetUrlHandler(QStringLiteral("tvtest"));
  ASSERT_EQ(catcher.urls.size(), 1);
  EXPECT_EQ(catcher.urls[0].toString(), QStringLiteral("tvtest:item?x=1"));
}

TEST(DesktopOpen, ProgramsStartDetachedInTheirFolderWithThePathAdded) {
  const QString work = QDir::homePath() + QStringLiteral("/desktop_open");
  QDir(work).removeRecursively();
  ASSERT_TRUE(QDir().mkpath(work));
  const QString out = work + QStringLiteral("/out.txt");
  // Arguments reach the program as they are: no shell reads the quote.
  tvplatform::DesktopOpen().StartProgram(
      {QStringLiteral("/bin/sh"),
       {QStringLiteral("-c"), QStringLiteral("printf '%s\\n' \"$PWD\" \"$PATH\" \"$1\" > out.txt"),
        QStringLiteral("sh"), QStringLiteral("een \"twee\"")},
       work,
       QStringLiteral("/opt/tv-extra")});
  ASSERT_TRUE(WaitForFile(out, 10000));
  QFile file(out);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(QFileInfo(lines[0]).canonicalFilePath(), QFileInfo(work).canonicalFilePath());
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral(":/opt/tv-extra"))) << lines[1].toStdString();
  EXPECT_EQ(lines[2], QStringLiteral("een \"twee\""));
}

} // namespace

#include "test_desktop_open.moc"
