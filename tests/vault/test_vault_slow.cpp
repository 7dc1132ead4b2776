// A vault file written and read with the program's own cost parameters, and
// vaults at the largest size their reader takes.
#include "vault/tv_fileformat.h"
#include "vault/tv_vault.h"
#include "vault_test_util.h"

#include "support/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <string>

using namespace tvtest;

TEST(VaultSlow, WritesAndReadsWithTheProgramsCost) {
  TVaultDir dir;
  {
    TVault v;
    v.NewVault(QStringLiteral("passphrase"), dir.Path());
    v.AddEntry(QStringLiteral("mail"), QStringLiteral("mail.example"), QStringLiteral("jan"),
               QStringLiteral("geheim"), QString(), QString());
    v.SaveAsync();
    v.WaitForSave();
    EXPECT_FALSE(v.Modified());
  }
  const TVaultHeader header = ParseVaultHeader(ReadVaultFile(dir.Path()));
  EXPECT_EQ(header.Iterations, 3u);
  EXPECT_EQ(header.MemoryKB, 524288u);
  EXPECT_EQ(header.Parallelism, 1u);

  TVault reader;
  reader.Open(QStringLiteral("passphrase"), dir.Path());
  ASSERT_EQ(reader.EntryCount(), 1);
  EXPECT_EQ(reader.DecryptSessionPw(reader.GetEntry(0).Password), QStringLiteral("geheim"));
}

// A vault is never saved larger than its reader takes. At the bound and one
// byte below it both saves write the file and it opens again; one byte above
// it the save is refused before anything is written: the old file stays and
// opens, the vault stays modified, and the reason is given in Dutch.
TEST(VaultSlow, NoSaveWritesAFileTooLargeToOpen) {
  const QString pass = QStringLiteral("geheim");
  for (const bool async : {false, true}) {
    TVaultDir dir;
    const auto v = CheapVault();
    v->NewVault(pass, dir.Path());
    v->AddEntry(QStringLiteral("klein"), QStringLiteral("klein.example"), QStringLiteral("jan"),
                QStringLiteral("pw"), QString(), QString());
    // One entry whose password fills the file up to each size in turn.
    const int big = v->AddEntry(QStringLiteral("groot"), QStringLiteral("groot.example"), QStringLiteral("u"),
                                QString(), QString(), QString());
    const uint64_t empty = v->FileSize();
    for (const int64_t over : {-1, 0, 1}) {
      SCOPED_TRACE(std::string(async ? "SaveAsync" : "Save") + ", the bound " + std::to_string(over));
      const QByteArray old = tvtest::ReadFileBytes(dir.Path());
      const uint64_t target = uint64_t(int64_t(VaultMaxFileSize) + over);
      const QString password(qsizetype(target - empty), QLatin1Char('x'));
      v->UpdateEntry(big, QStringLiteral("groot"), QStringLiteral("groot.example"), QStringLiteral("u"),
                     password, QString(), QString());
      std::string error;
      try {
        if (async) {
          bool done = false;
          v->SaveAsync([&](TVault *) { done = true; });
          v->WaitForSave();
          EXPECT_TRUE(done);
          if (v->Modified()) v->Save(); // what a lock or the exit does next
        } else {
          v->Save();
        }
      } catch (const EVaultTooLarge &e) {
        error = e.what();
      }
      TVault reader;
      if (over <= 0) {
        EXPECT_EQ(error, "");
        EXPECT_FALSE(v->Modified());
        EXPECT_EQ(uint64_t(QFileInfo(dir.Path()).size()), target);
        reader.Open(pass, dir.Path());
        ASSERT_EQ(reader.EntryCount(), 2);
        EXPECT_EQ(reader.DecryptSessionPw(reader.GetEntry(1).Password).size(), password.size());
      } else {
        EXPECT_EQ(
            error.rfind("De vault is niet opgeslagen: het bestand zou 67.108.865 bytes worden, meer dan "
                        "de 67.108.864 bytes (64 MiB) die kunnen worden gelezen.",
                        0),
            0u)
            << error;
        EXPECT_TRUE(v->Modified());
        EXPECT_TRUE(tvtest::ReadFileBytes(dir.Path()) == old);
        EXPECT_FALSE(QFile::exists(dir.Path() + ".tmp"));
        reader.Open(pass, dir.Path());
        ASSERT_EQ(reader.EntryCount(), 2);
        EXPECT_EQ(reader.DecryptSessionPw(reader.GetEntry(1).Password).size(), password.size() - 1);
      }
    }
  }
}
