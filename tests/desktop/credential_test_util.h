// Shared set-up of the credential-operation tests: an open vault with a cheap
// key derivation, its entries read back in the clear, and a hand that answers
// the modal dialog the operations may show.
#pragma once

#include "desktop/tv_credentialops.h"
#include "vault/vault_test_util.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace tvtest {

// One entry as the user sees it.
struct TPlainEntry {
  QString Name, URL, Username, Password, Group, UserField;
  bool operator==(const TPlainEntry &) const = default;
  friend std::ostream &operator<<(std::ostream &os, const TPlainEntry &e) {
    return os << "{" << e.Name.toStdString() << ", " << e.URL.toStdString() << ", "
              << e.Username.toStdString() << ", " << e.Password.toStdString() << ", " << e.Group.toStdString()
              << ", " << e.UserField.toStdString() << "}";
  }
};

inline std::vector<TPlainEntry> PlainEntries(const TVault &AVault) {
  std::vector<TPlainEntry> out;
  for (int i = 0; i < AVault.EntryCount(); ++i) {
    const TCredentialEntry e = AVault.GetEntry(i);
    out.push_back({e.Name, e.URL, e.Username, AVault.DecryptSessionPw(e.Password), e.Group, e.UserField});
  }
  return out;
}

// Runs AAct on every modal dialog that is shown while it lives (each once);
// without an action every such dialog is counted and cancelled.
class TModalHand {
public:
  explicit TModalHand(std::function<void(QDialog &)> AAct = nullptr) : FAct(std::move(AAct)) {
    QObject::connect(&FPoll, &QTimer::timeout, [this] {
      auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
      if (dialog == nullptr || dialog == FLast) return;
      FLast = dialog;
      ++Shown;
      if (FAct)
        FAct(*dialog);
      else
        dialog->reject();
    });
    FPoll.start(5);
  }
  int Shown = 0;

private:
  std::function<void(QDialog &)> FAct;
  QTimer FPoll;
  QDialog *FLast = nullptr;
};

class CredentialVault : public ::testing::Test {
protected:
  void SetUp() override {
    vault = CheapVault();
    vault->NewVault(kPassphrase, dir.Path());
  }
  // Adds the entries and saves, so that Modified() starts false.
  void Seed(const std::vector<TPlainEntry> &AEntries) {
    for (const TPlainEntry &e : AEntries)
      vault->AddEntry(e.Name, e.URL, e.Username, e.Password, e.Group, e.UserField);
    vault->Save();
  }
  // The menu window's way to its vault; null while "locked".
  TOpenVaultFn Open() {
    return [this]() -> TVault * { return unlocked ? vault.get() : nullptr; };
  }
  // The entries in the file, once the background save has finished.
  std::vector<TPlainEntry> OnDisk() {
    vault->WaitForSave();
    EXPECT_FALSE(vault->Modified());
    auto reread = CheapVault();
    reread->Open(kPassphrase, dir.Path());
    return PlainEntries(*reread);
  }
  // Nothing changed and nothing is being saved.
  void ExpectUntouched(const std::vector<TPlainEntry> &ABefore) {
    EXPECT_FALSE(vault->Saving());
    EXPECT_FALSE(vault->Modified());
    EXPECT_EQ(PlainEntries(*vault), ABefore);
  }

  static constexpr const char *kPassphrase = "geheim";
  TVaultDir dir;
  std::unique_ptr<TVault> vault;
  bool unlocked = true;
};

} // namespace tvtest
