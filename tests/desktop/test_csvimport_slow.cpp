// The password CSV import at the largest vault its reader takes.
#include "desktop/tv_csvimport.h"
#include "platform/message_box.h"
#include "support/platform_doubles.h"
#include "vault/tv_fileformat.h"
#include "vault/tv_vault.h"
#include "vault/vault_test_util.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tvtest;

namespace {

using TShown = TRecordingBoxes::TBox;

QString Summary(int New, int Updated, int Skipped) {
  return QStringLiteral("Import voltooid:\r\n\r\n  %1 nieuw\r\n  %2 bijgewerkt\r\n  %3 overgeslagen")
      .arg(QString::number(New), QString::number(Updated), QString::number(Skipped));
}

class CSVImportSlow : public ::testing::Test {
protected:
  void SetUp() override { tvplatform::SetMessageBoxes(&Boxes); }
  void TearDown() override { tvplatform::SetMessageBoxes(nullptr); }

  // Imports Content into V and returns the one message it showed.
  TShown Import(const QByteArray &Content) {
    const QString path = Files.filePath(QStringLiteral("export.csv"));
    {
      QFile f(path);
      EXPECT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(Content);
    }
    Boxes.Shown.clear();
    ImportPasswordsCSV([this] { return V.get(); }, path);
    EXPECT_EQ(Boxes.Shown.size(), 1u);
    return Boxes.Shown.empty() ? TShown{} : Boxes.Shown.back();
  }
  // How many entries the vault file on disk holds.
  int EntriesInFile() {
    TVault reader;
    reader.Open(QStringLiteral("geheim"), Dir.Path());
    return reader.EntryCount();
  }

  TRecordingBoxes Boxes;
  TVaultDir Dir;
  QTemporaryDir Files;
  std::unique_ptr<TVault> V;
};

// The import stops before the line that would take the vault's file past the
// size its reader takes, saves what came before and says where it stopped;
// up to the bound everything is imported. Each file then opens.
TEST_F(CSVImportSlow, StopsBeforeTheVaultWouldBeTooLargeToOpen) {
  // The first line's password fills the file, with the second line's entry,
  // up to each size in turn; a vault of both with a one-letter password
  // gives the size of everything else.
  const auto lines = [](qsizetype APasswordSize) {
    return "url,username,password\nhttps://a.example,an," + QByteArray(APasswordSize, 'x') +
           "\nhttps://b.example,bn,pw\n";
  };
  uint64_t empty = 0;
  {
    const auto scratch = CheapVault();
    TVaultDir dir;
    scratch->NewVault(QStringLiteral("geheim"), dir.Path());
    ImportCSVLines(*scratch, {"url,username,password", "https://a.example,an,x", "https://b.example,bn,pw"});
    empty = scratch->FileSize() - 1;
  }
  for (const int64_t over : {-1, 0, 1}) {
    SCOPED_TRACE(over);
    V = CheapVault();
    V->NewVault(QStringLiteral("geheim"), Dir.Path());
    const uint64_t target = uint64_t(int64_t(VaultMaxFileSize) + over);
    const TShown shown = Import(lines(qsizetype(target - empty)));
    EXPECT_FALSE(V->Modified());
    if (over <= 0) {
      EXPECT_EQ(shown.Text, Summary(2, 0, 0));
      EXPECT_EQ(shown.Kind, tvplatform::IMessageBox::Icon::Information);
      EXPECT_EQ(uint64_t(QFileInfo(Dir.Path()).size()), target);
      EXPECT_EQ(EntriesInFile(), 2);
    } else {
      EXPECT_EQ(shown.Text,
                QStringLiteral("Import gestopt bij regel 3: daarmee zou de vault groter worden dan 64 "
                               "MiB, de grootste die kan worden gelezen. Die regel en de regels erna "
                               "zijn niet geïmporteerd:\r\n\r\n  1 nieuw\r\n  0 bijgewerkt\r\n  0 "
                               "overgeslagen"));
      EXPECT_EQ(shown.Kind, tvplatform::IMessageBox::Icon::Warning);
      EXPECT_EQ(V->EntryCount(), 1);
      EXPECT_EQ(EntriesInFile(), 1);
    }
  }
}

} // namespace
