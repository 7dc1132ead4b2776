// A vault file written and read with the program's own cost parameters.
#include "vault/tv_fileformat.h"
#include "vault/tv_vault.h"
#include "vault_test_util.h"

#include <gtest/gtest.h>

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
