// The vault object: entries, session protection, passphrase, opening,
// locking and saving in the foreground and background.
#include "support/test_support.h"
#include "vault/tv_crypto.h"
#include "vault/tv_fileformat.h"
#include "vault/tv_vault.h"
#include "vault_test_util.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <system_error>

using namespace tvtest;

namespace {

const QString Pass = QString::fromUtf8("wachtw\xC3\xB6\xC3\xB6rd \xF0\x9F\x94\x91");

template <typename F> std::string ErrorOf(F &&Fn) {
  try {
    Fn();
  } catch (const std::exception &e) {
    return e.what();
  }
  return "(no error)";
}

int Add(TVault &V, const QString &Name, const QString &Password = QStringLiteral("pw"),
        const QString &UserField = QString()) {
  return V.AddEntry(Name, Name + QStringLiteral(".example"), QStringLiteral("user-") + Name, Password,
                    QStringLiteral("Werk/Mail"), UserField);
}

// The names of the entries in the file at Path, read by a vault of its own.
std::vector<QString> NamesInFile(const QString &Path, const QString &Passphrase = Pass) {
  TVault reader;
  reader.Open(Passphrase, Path);
  std::vector<QString> names;
  for (int i = 0; i < reader.EntryCount(); ++i)
    names.push_back(reader.GetEntry(i).Name);
  return names;
}

class VaultTest : public ::testing::Test {
protected:
  void SetUp() override {
    V = CheapVault();
    V->NewVault(Pass, Dir.Path());
    // A path below a regular file: no one, root included, can write there.
    QFile blocker(Dir.Path(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    Unwritable = Dir.Path(QStringLiteral("blocker/tavik.vault"));
  }

  TVaultDir Dir;
  QString Unwritable;
  std::unique_ptr<TVault> V;
};

TEST_F(VaultTest, NewVaultWritesAnEmptyVaultAndOpensAgain) {
  EXPECT_FALSE(V->Modified());
  EXPECT_EQ(V->FilePath(), Dir.Path());
  EXPECT_TRUE(NamesInFile(Dir.Path()).empty());

  const TVaultHeader header = ParseVaultHeader(ReadVaultFile(Dir.Path()));
  EXPECT_EQ(header.Iterations, 1u);
  EXPECT_EQ(header.MemoryKB, 64u);

  // A fresh vault writes with the program's cost parameters.
  TVault fresh;
  EXPECT_EQ(fresh.Iterations(), 3u);
  EXPECT_EQ(fresh.MemoryKB(), 524288u);
  EXPECT_EQ(fresh.Parallelism(), 1u);
}

TEST_F(VaultTest, EntryOperations) {
  EXPECT_EQ(Add(*V, QStringLiteral("a")), 0);
  EXPECT_EQ(Add(*V, QStringLiteral("b"), QStringLiteral("pw"), QStringLiteral("login")), 1);
  EXPECT_EQ(Add(*V, QStringLiteral("c")), 2);
  EXPECT_TRUE(V->Modified());

  for (int index : {-1, 3}) {
    SCOPED_TRACE(index);
    const std::function<void()> ops[] = {
        [&] { V->GetEntry(index); },
        [&] { V->UpdateEntry(index, {}, {}, {}, {}, {}, {}); },
        [&] { V->SetEntryGroup(index, {}); },
        [&] { V->DeleteEntry(index); },
    };
    for (const auto &op : ops)
      EXPECT_EQ(ErrorOf(op), "Ongeldige entry index");
  }

  const TCredentialEntry b = V->GetEntry(1);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}$")).match(b.ID).hasMatch())
      << b.ID.toStdString();
  EXPECT_NE(b.ID, V->GetEntry(0).ID);
  EXPECT_EQ(b.Created, b.Modified);

  // An empty user field keeps the learned one; a new one replaces it.
  V->UpdateEntry(1, QStringLiteral("B"), QStringLiteral("b.example"), QStringLiteral("u"),
                 QStringLiteral("new"), QString(), QString());
  TCredentialEntry e = V->GetEntry(1);
  EXPECT_EQ(e.UserField, QStringLiteral("login"));
  EXPECT_EQ(e.Group, QString());
  EXPECT_EQ(V->DecryptSessionPw(e.Password), QStringLiteral("new"));
  EXPECT_EQ(e.Created, b.Created);
  V->UpdateEntry(1, QStringLiteral("B"), {}, {}, {}, {}, QStringLiteral("email"));
  EXPECT_EQ(V->GetEntry(1).UserField, QStringLiteral("email"));

  V->SetEntryGroup(2, QStringLiteral("Priv\xC3\xA9"));
  EXPECT_EQ(V->GetEntry(2).Group, QStringLiteral("Priv\xC3\xA9"));

  V->DeleteEntry(0);
  ASSERT_EQ(V->EntryCount(), 2);
  EXPECT_EQ(V->GetEntry(0).Name, QStringLiteral("B"));
  EXPECT_EQ(V->GetEntry(1).Name, QStringLiteral("c"));

  V->Save();
  EXPECT_FALSE(V->Modified());
  EXPECT_EQ(NamesInFile(Dir.Path()), (std::vector<QString>{QStringLiteral("B"), QStringLiteral("c")}));
}

TEST_F(VaultTest, PasswordsStayEncryptedUnderTheSessionKey) {
  const QString clear = QString::fromUtf8("geheim-\xC3\xA9-wachtwoord-1234567890");
  const QByteArray utf8 = clear.toUtf8();
  const std::vector<uint8_t> a = V->EncryptSessionPw(clear);
  const std::vector<uint8_t> b = V->EncryptSessionPw(clear);
  ASSERT_EQ(a.size(), 12u + size_t(utf8.size()));
  EXPECT_NE(a, b); // a fresh nonce each time
  const std::string stored(a.begin(), a.end());
  EXPECT_EQ(stored.find(utf8.toStdString()), std::string::npos);
  EXPECT_EQ(stored.find("geheim"), std::string::npos);
  EXPECT_EQ(V->DecryptSessionPw(a), clear);
  EXPECT_EQ(V->DecryptSessionPw(b), clear);

  // An empty password is exactly a nonce.
  EXPECT_EQ(V->EncryptSessionPw(QString()).size(), 12u);
  EXPECT_EQ(V->DecryptSessionPw(std::vector<uint8_t>(12, 0xAB)), QString());

  Add(*V, QStringLiteral("x"), clear);
  const std::vector<uint8_t> held = V->GetEntry(0).Password;
  EXPECT_EQ(std::string(held.begin(), held.end()).find("geheim"), std::string::npos);
  EXPECT_EQ(V->DecryptSessionPw(held), clear);

  // Another opening has another key: the same bytes no longer decrypt to it.
  V->Save();
  V->Open(Pass, Dir.Path());
  EXPECT_EQ(V->DecryptSessionPw(V->GetEntry(0).Password), clear);
  EXPECT_NE(V->DecryptSessionPw(held), clear);
}

TEST_F(VaultTest, LockLeavesNothingReadable) {
  Add(*V, QStringLiteral("a"), QStringLiteral("secret"));
  const std::vector<uint8_t> held = V->GetEntry(0).Password;
  V->Lock();

  EXPECT_EQ(V->EntryCount(), 0);
  EXPECT_EQ(V->FilePath(), QString());
  EXPECT_FALSE(V->Modified());
  EXPECT_TRUE(V->GetPassphraseBytes().empty());
  for (const QString &guess : {QString(), Pass, QStringLiteral("x")})
    EXPECT_FALSE(V->VerifyPassphrase(guess));
  EXPECT_EQ(ErrorOf([&] { V->DecryptSessionPw(held); }), "Geen session key beschikbaar");
  EXPECT_EQ(V->DecryptSessionPw(std::vector<uint8_t>(12)), QString());
  EXPECT_EQ(ErrorOf([&] { Add(*V, QStringLiteral("b")); }), "Geen session key beschikbaar");
  EXPECT_EQ(ErrorOf([&] { V->Save(); }), "Vault is niet geopend");
  EXPECT_EQ(ErrorOf([&] { V->SaveAsync(); }), "Vault is niet geopend");
  EXPECT_FALSE(V->Saving());
}

TEST_F(VaultTest, PassphraseCheckAndChange) {
  EXPECT_TRUE(V->VerifyPassphrase(Pass));
  EXPECT_FALSE(V->VerifyPassphrase(Pass + QStringLiteral(" ")));
  EXPECT_FALSE(V->VerifyPassphrase(QString()));
  const QByteArray utf8 = Pass.toUtf8();
  EXPECT_EQ(V->GetPassphraseBytes(), std::vector<uint8_t>(utf8.begin(), utf8.end()));

  Add(*V, QStringLiteral("a"));
  V->Save();
  V->ChangePassphrase(QStringLiteral("nieuw"));
  EXPECT_TRUE(V->VerifyPassphrase(QStringLiteral("nieuw")));
  EXPECT_EQ(ErrorOf([&] { NamesInFile(Dir.Path()); }),
            "Decryption failed: wrong passphrase or corrupted data");
  EXPECT_EQ(NamesInFile(Dir.Path(), QStringLiteral("nieuw")), std::vector<QString>{QStringLiteral("a")});

  // An empty passphrase can't be stored; the old one stays.
  EXPECT_EQ(ErrorOf([&] { V->ChangePassphrase(QString()); }), "Vault is niet geopend");
  EXPECT_TRUE(V->VerifyPassphrase(QStringLiteral("nieuw")));
}

TEST_F(VaultTest, OpenReportsTheFileAndContainerErrors) {
  TVault other;
  EXPECT_EQ(ErrorOf([&] { other.Open(Pass, Dir.Path(QStringLiteral("missing"))); }),
            "Vault file not found: " + Dir.Path(QStringLiteral("missing")).toStdString());
  EXPECT_THROW(other.Open(QStringLiteral("wrong"), Dir.Path()), EDecryptionError);
  EXPECT_EQ(other.EntryCount(), 0);
  EXPECT_FALSE(other.VerifyPassphrase(QStringLiteral("wrong")));
}

TEST_F(VaultTest, TimesSurviveRepeatedOpenAndSave) {
  V->FromJSON(
      Data(R"({"entries":[{"name":"a","created":"2026-03-29T02:30:00","modified":"2026-07-01T23:59:59"}]})"));
  for (int round = 0; round < 2; ++round) {
    V->Save();
    V->Open(Pass, Dir.Path());
    const std::string json = Text(V->ToJSON());
    EXPECT_NE(json.find("\"created\": \"2026-03-29T02:30:00\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"modified\": \"2026-07-01T23:59:59\""), std::string::npos);
  }
}

// Each sequence starts from an open vault holding no entries, saved at Path.
struct SaveSequence {
  const char *Name;
  std::function<void(TVault &V, const QString &Path, const QString &Unwritable)> Run;
};

const SaveSequence SaveSequences[] = {
    {"SaveAsync then Save writes the newest state",
     [](TVault &V, const QString &Path, const QString &) {
       Add(V, QStringLiteral("a"));
       V.SaveAsync();
       EXPECT_TRUE(V.Saving());
       Add(V, QStringLiteral("b"));
       V.Save();
       EXPECT_FALSE(V.Saving());
       EXPECT_FALSE(V.Modified());
       EXPECT_EQ(NamesInFile(Path), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
     }},
    {"Lock during a save waits and the file holds the snapshot",
     [](TVault &V, const QString &Path, const QString &) {
       Add(V, QStringLiteral("a"));
       V.SaveAsync();
       Add(V, QStringLiteral("not in the snapshot"));
       V.Lock();
       EXPECT_FALSE(V.Saving());
       EXPECT_EQ(V.EntryCount(), 0);
       EXPECT_EQ(NamesInFile(Path), std::vector<QString>{QStringLiteral("a")});
     }},
    {"A background save into an unwritable folder leaves Modified",
     [](TVault &V, const QString &Path, const QString &Unwritable) {
       Add(V, QStringLiteral("a"));
       V.SetFilePath(Unwritable);
       V.SaveAsync();
       V.WaitForSave();
       EXPECT_FALSE(V.Saving());
       EXPECT_TRUE(V.Modified());
       EXPECT_NE(ErrorOf([&] { V.Save(); }), "(no error)");
       EXPECT_TRUE(V.Modified());
       V.SetFilePath(Path);
       V.Save();
       EXPECT_FALSE(V.Modified());
     }},
    {"A change during a save stays unsaved, also after a failing save",
     [](TVault &V, const QString &Path, const QString &Unwritable) {
       Add(V, QStringLiteral("a"));
       V.SaveAsync();
       Add(V, QStringLiteral("b"));
       V.WaitForSave();
       EXPECT_TRUE(V.Modified());
       EXPECT_EQ(NamesInFile(Path), std::vector<QString>{QStringLiteral("a")});
       V.SetFilePath(Unwritable);
       V.SaveAsync();
       V.WaitForSave();
       EXPECT_TRUE(V.Modified());
       // Nothing changed during this one; it succeeds and clears the flag.
       V.SetFilePath(Path);
       V.SaveAsync();
       V.WaitForSave();
       EXPECT_FALSE(V.Modified());
       EXPECT_EQ(NamesInFile(Path), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
     }},
    {"ChangePassphrase with a failing write keeps the old passphrase",
     [](TVault &V, const QString &Path, const QString &Unwritable) {
       V.SetFilePath(Unwritable);
       EXPECT_NE(ErrorOf([&] { V.ChangePassphrase(QStringLiteral("nieuw")); }), "(no error)");
       EXPECT_TRUE(V.VerifyPassphrase(Pass));
       EXPECT_FALSE(V.VerifyPassphrase(QStringLiteral("nieuw")));
       V.SetFilePath(Path);
       Add(V, QStringLiteral("a"));
       V.Save();
       EXPECT_EQ(NamesInFile(Path, Pass), std::vector<QString>{QStringLiteral("a")});
     }},
    {"The completion runs on the user-interface thread with the vault",
     [](TVault &V, const QString &Path, const QString &) {
       Add(V, QStringLiteral("a"));
       int calls = 0;
       V.SaveAsync([&](TVault *Sender) {
         ++calls;
         EXPECT_EQ(Sender, &V);
         EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
         EXPECT_FALSE(Sender->Saving());
       });
       EXPECT_EQ(calls, 0);
       V.WaitForSave();
       EXPECT_EQ(calls, 1);
       EXPECT_FALSE(V.Modified());
       EXPECT_EQ(NamesInFile(Path), std::vector<QString>{QStringLiteral("a")});
     }},
    {"The event loop also completes a save",
     [](TVault &V, const QString &, const QString &) {
       Add(V, QStringLiteral("a"));
       V.SaveAsync();
       for (int i = 0; i < 1000 && V.Saving(); ++i) {
         QCoreApplication::processEvents();
         QThread::msleep(5);
       }
       EXPECT_FALSE(V.Saving());
       EXPECT_FALSE(V.Modified());
     }},
    {"A save thread that can't start leaves no save running",
     [](TVault &V, const QString &Path, const QString &) {
       Add(V, QStringLiteral("a"));
       TVault::SetThreadStarter([](std::function<void()>) -> std::thread {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       });
       EXPECT_THROW(V.SaveAsync(), std::system_error);
       TVault::SetThreadStarter(nullptr);
       ASSERT_FALSE(V.Saving()); // else the wait below would never end
       V.WaitForSave();
       EXPECT_TRUE(V.Modified());
       V.SaveAsync();
       V.WaitForSave();
       EXPECT_FALSE(V.Modified());
       EXPECT_EQ(NamesInFile(Path), std::vector<QString>{QStringLiteral("a")});
     }},
};

TEST_F(VaultTest, SaveSequences) {
  for (const SaveSequence &s : SaveSequences) {
    SCOPED_TRACE(s.Name);
    V = CheapVault();
    V->NewVault(Pass, Dir.Path());
    s.Run(*V, Dir.Path(), Unwritable);
    V.reset(); // destruction waits for a save still running
  }
}

// The file decrypts with an independent reader, and its JSON has the form
// other readers rely on.
TEST_F(VaultTest, FileReadsWithTheIndependentReader) {
  Add(*V, QStringLiteral("mail"), QString::fromUtf8("p\xC3\xA9\"\\"), QStringLiteral("login"));
  Add(*V, QStringLiteral("bank"), QString());
  V->Save();

  const QString passFile = Dir.Path(QStringLiteral("pass.bin"));
  {
    QFile f(passFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    f.write(Pass.toUtf8());
  }
  const QString plainFile = Dir.Path(QStringLiteral("plain.json"));
  QProcess py;
  py.start(QStringLiteral("/usr/bin/python3"), {SourceDir() + QStringLiteral("/tests/vault/container_ref.py"),
                                                QStringLiteral("decrypt"), passFile, Dir.Path(), plainFile});
  ASSERT_TRUE(py.waitForFinished(60000));
  ASSERT_EQ(py.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();

  QFile f(plainFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray plain = f.readAll();
  EXPECT_FALSE(plain.startsWith("\xEF\xBB\xBF"));
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(plain.toStdString());
  ASSERT_TRUE(doc.is_object());
  ASSERT_EQ(doc.size(), 1u);
  ASSERT_TRUE(doc["entries"].is_array());
  ASSERT_EQ(doc["entries"].size(), 2u);

  const std::vector<std::string> withField = {"id",    "name",      "url",     "username", "password",
                                              "group", "userfield", "created", "modified"};
  std::vector<std::string> withoutField = withField;
  withoutField.erase(std::find(withoutField.begin(), withoutField.end(), "userfield"));
  const std::vector<std::string> *expected[] = {&withField, &withoutField};
  for (size_t i = 0; i < 2; ++i) {
    const auto &entry = doc["entries"][i];
    std::vector<std::string> keys;
    for (const auto &[key, value] : entry.items()) {
      keys.push_back(key);
      EXPECT_TRUE(value.is_string()) << key;
    }
    EXPECT_EQ(keys, *expected[i]);
    for (const char *time : {"created", "modified"})
      EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                      .match(QString::fromStdString(entry[time].get<std::string>()))
                      .hasMatch());
  }
  EXPECT_EQ(doc["entries"][0]["password"], "p\xC3\xA9\"\\");
  EXPECT_EQ(doc["entries"][0]["group"], "Werk/Mail");
  EXPECT_EQ(doc["entries"][1]["password"], "");
}

} // namespace

// What a change will add to the file is known before it is made, exactly,
// whatever the texts hold (quotes, backslashes, control characters, line
// breaks, characters outside the BMP), for the first entry of an empty vault
// too, and for an update that keeps or replaces the user field.
TEST_F(VaultTest, TheFileSizeOfAChangeIsKnownBeforeItIsMade) {
  const QString odd = QString::fromUtf8("a\"b\\c\td\ne\x01\x1f\x7f\b\f\r\xC3\xA9\xF0\x9F\x94\x91/") +
                      QChar(0xD800); // a lone surrogate: the writer's UTF-8 form holds a stand-in
  const struct {
    int update; // the entry to update, or -1 to add
    QString text, userField;
  } cases[] = {
      {-1, QStringLiteral("eerste"), QString()},
      {-1, odd, odd},
      {-1, QString(), QStringLiteral("login")},
      {0, odd, QStringLiteral("veld")},
      {1, QString(), QString()},
      {2, QStringLiteral("kort"), odd},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.toStdString() + " " + std::to_string(c.update));
    const int64_t before = int64_t(V->FileSize());
    int64_t predicted = 0;
    if (c.update < 0) {
      predicted = int64_t(V->AddedFileBytes(c.text, c.text, c.text, c.text, c.text, c.userField));
      V->AddEntry(c.text, c.text, c.text, c.text, c.text, c.userField);
    } else {
      predicted = V->UpdatedFileBytes(c.update, c.text, c.text, c.text, c.text, c.text, c.userField);
      V->UpdateEntry(c.update, c.text, c.text, c.text, c.text, c.text, c.userField);
    }
    EXPECT_EQ(int64_t(V->FileSize()) - before, predicted);
  }
  V->Save();
  EXPECT_EQ(uint64_t(QFileInfo(Dir.Path()).size()), V->FileSize());
  // Entries read from a file, whose IDs were drawn by another writer.
  V->FromJSON(tvtest::Data(R"({"entries": [{"id": "a\"\u0001-lang", "name": "x", "password": "p\n"},
                                           {"id": "", "name": "y"}]})"));
  V->Save();
  EXPECT_EQ(uint64_t(QFileInfo(Dir.Path()).size()), V->FileSize());
}
