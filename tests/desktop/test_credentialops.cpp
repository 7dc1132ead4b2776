// The menu window's credential operations on the vault, without the entry
// editor: lookups, deleting, updating a stored credential and learning its
// user-name field.
#include "desktop/credential_test_util.h"

#include <gtest/gtest.h>

namespace {

using tvtest::CredentialVault;
using tvtest::PlainEntries;
using tvtest::TModalHand;
using tvtest::TPlainEntry;

using CredentialOps = CredentialVault;

TEST_F(CredentialOps, NothingWhileTheVaultIsClosed) {
  Seed({{"Site", "site.nl", "anna", "pw-a", "", ""}});
  const auto before = PlainEntries(*vault);
  TModalHand hand;
  for (const TOpenVaultFn &closed : {TOpenVaultFn(), TOpenVaultFn([]() -> TVault * { return nullptr; })}) {
    QString user = "oud", pass = "oud";
    LookupCredentials(closed, "site.nl", user, pass);
    EXPECT_TRUE(user.isEmpty());
    EXPECT_TRUE(pass.isEmpty());
    EXPECT_TRUE(LookupAllCredentials(closed, "site.nl").empty());
    SaveNewCredential(closed, nullptr, "Nieuw", "nieuw.nl", "bert", "pw-b", "");
    DeleteCredential(closed, 0);
    UpdateCredentialField(closed, "site.nl", "anna", "login");
  }
  EXPECT_EQ(hand.Shown, 0);
  ExpectUntouched(before);
}

TEST_F(CredentialOps, LookupsFollowVaultOrder) {
  Seed({{"Ander", "ander.nl", "zed", "pw-z", "", ""},
        {"Eerste", "https://site.nl/login", "anna", "pw-a", "", "mail"},
        {"Tweede", "SITE.NL", "bert", "pw-b", "", ""}});
  QString user, pass = "oud";
  LookupCredentials(Open(), "Site.nl", user, pass);
  EXPECT_EQ(user, "anna");
  EXPECT_EQ(pass, "pw-a");
  LookupCredentials(Open(), "", user, pass);
  EXPECT_TRUE(user.isEmpty() && pass.isEmpty());
  LookupCredentials(Open(), "geen.nl", user, pass);
  EXPECT_TRUE(user.isEmpty() && pass.isEmpty());

  const auto all = LookupAllCredentials(Open(), "site.nl");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].Username, "anna");
  EXPECT_EQ(all[0].Password, "pw-a");
  EXPECT_EQ(all[0].UserField, "mail");
  EXPECT_EQ(all[0].VaultIndex, 1);
  EXPECT_EQ(all[1].Username, "bert");
  EXPECT_EQ(all[1].Password, "pw-b");
  EXPECT_EQ(all[1].VaultIndex, 2);
  EXPECT_TRUE(LookupAllCredentials(Open(), "").empty());
}

TEST_F(CredentialOps, DeleteOnlyWithinTheEntries) {
  Seed({{"A", "a.nl", "anna", "pw-a", "", ""}, {"B", "b.nl", "bert", "pw-b", "", ""}});
  const auto before = PlainEntries(*vault);
  for (int index : {-1, 2, 1000}) {
    DeleteCredential(Open(), index);
    ExpectUntouched(before);
  }
  DeleteCredential(Open(), 0);
  const std::vector<TPlainEntry> rest{before[1]};
  EXPECT_EQ(PlainEntries(*vault), rest);
  EXPECT_EQ(OnDisk(), rest);
}

// A credential seen on a site against the stored one: left alone, or updated
// in place without the editor.
TEST_F(CredentialOps, SaveNewCredentialAgainstAStoredEntry) {
  const TPlainEntry stored{"Mijn bank", "https://www.bank.nl/inloggen", "anna", "pw-oud", "Geld", "email"};
  const struct {
    const char *what;
    QString url, user, pass, userField;
    bool changed;
    TPlainEntry after;
  } cases[] = {
      {"same password, no user field", "https://www.bank.nl/", "anna", "pw-oud", "", false, stored},
      {"same password, the user field in other case", "www.bank.nl", "anna", "pw-oud", "EMAIL", false,
       stored},
      {"no user name", "www.bank.nl", "", "pw-nieuw", "", false, stored},
      {"no password", "www.bank.nl", "anna", "", "", false, stored},
      {"another password",
       "https://WWW.BANK.NL:443/x",
       "anna",
       "pw-nieuw",
       "",
       true,
       {"Mijn bank", "https://www.bank.nl/inloggen", "anna", "pw-nieuw", "Geld", "email"}},
      {"same password, another user field",
       "www.bank.nl",
       "anna",
       "pw-oud",
       "login",
       true,
       {"Mijn bank", "https://www.bank.nl/inloggen", "anna", "pw-oud", "Geld", "login"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Seed({{"Ander", "ander.nl", "anna", "pw-x", "", ""}, stored});
    const auto before = PlainEntries(*vault);
    TModalHand hand;
    SaveNewCredential(Open(), nullptr, "Paginatitel", c.url, c.user, c.pass, c.userField);
    EXPECT_EQ(hand.Shown, 0);
    if (!c.changed) {
      ExpectUntouched(before);
      continue;
    }
    const std::vector<TPlainEntry> after{before[0], c.after};
    EXPECT_EQ(PlainEntries(*vault), after);
    EXPECT_EQ(OnDisk(), after);
  }
}

TEST_F(CredentialOps, LearnedUserFieldGoesToTheFirstEntryWithoutOne) {
  Seed({{"Met veld", "site.nl", "anna", "pw-1", "", "mail"},
        {"Zonder veld", "https://site.nl/", "anna", "pw-2", "Werk", ""},
        {"Andere naam", "site.nl", "Anna", "pw-3", "", ""},
        {"Later", "site.nl", "anna", "pw-4", "", ""}});
  auto expected = PlainEntries(*vault);

  UpdateCredentialField(Open(), "SITE.nl", "anna", "login");
  expected[1].UserField = "login";
  EXPECT_EQ(PlainEntries(*vault), expected);
  EXPECT_EQ(OnDisk(), expected);

  UpdateCredentialField(Open(), "site.nl", "anna", "nog een");
  expected[3].UserField = "nog een";
  EXPECT_EQ(OnDisk(), expected);

  // Every "anna" of the site has a field now, and "ANNA" is nobody here.
  const auto before = PlainEntries(*vault);
  UpdateCredentialField(Open(), "site.nl", "anna", "weer");
  UpdateCredentialField(Open(), "site.nl", "ANNA", "weer");
  UpdateCredentialField(Open(), "ander.nl", "Anna", "weer");
  ExpectUntouched(before);
}

} // namespace
