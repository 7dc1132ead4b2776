// The container at the vault's real cost, against the independent
// implementation of the layout.
#include "vault/tv_crypto.h"

#include "support/test_support.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ContainerInteropSlow, VaultParameters) {
  QTemporaryDir dir;
  const auto passBytes = tvtest::Bytes("vault passphrase");
  const auto plain = tvtest::Bytes("{\"entries\":[]}");
  {
    QFile f(dir.filePath("pass"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("vault passphrase");
  }
  const auto ours = EncryptVaultData(passBytes, plain, 3, 524288, 1);
  {
    QFile f(dir.filePath("ours"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char *>(ours.data()), qint64(ours.size()));
  }
  QProcess p;
  p.start("/usr/bin/python3", {tvtest::SourceDir() + "/tests/vault/container_ref.py", "decrypt",
                               dir.filePath("pass"), dir.filePath("ours"), dir.filePath("back")});
  ASSERT_TRUE(p.waitForFinished(600000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  QFile back(dir.filePath("back"));
  ASSERT_TRUE(back.open(QIODevice::ReadOnly));
  EXPECT_EQ(back.readAll(), QByteArray("{\"entries\":[]}"));
  EXPECT_EQ(DecryptVaultData(passBytes, ours), plain);
}
