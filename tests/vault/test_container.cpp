// The container format: round trips, tampering, truncation, the cost bounds,
// counter-mode layout against OpenSSL, and interoperability with an
// independent implementation of the layout.
#include "vault/tv_crypto.h"
#include "vault/tv_fileformat.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <functional>
#include <string>

using tvtest::Bytes;
using tvtest::PseudoRandomBytes;

namespace {

const std::vector<uint8_t> kPass = Bytes("correct horse");
constexpr uint32_t T = 1, M = 64, P = 1; // cheap parameters for the tests

std::string DecryptError(const std::vector<uint8_t> &pass, const std::vector<uint8_t> &data) {
  try {
    DecryptVaultData(pass, data);
  } catch (const EDecryptionError &e) {
    return e.what();
  } catch (const std::exception &e) {
    return std::string("not a decryption error: ") + e.what();
  }
  return "no error";
}

void PutU32(std::vector<uint8_t> &c, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    c[at + i] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> OpenSslCtr(const std::vector<uint8_t> &key, const std::vector<uint8_t> &nonce,
                                const std::vector<uint8_t> &data) {
  std::vector<uint8_t> iv(nonce);
  iv.resize(16, 0);
  std::vector<uint8_t> out(data.size() + 16);
  int len = 0, fin = 0;
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key.data(), iv.data());
  EVP_EncryptUpdate(ctx, out.data(), &len, data.data(), int(data.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + len, &fin);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(size_t(len + fin));
  return out;
}

const char *kMacError = "Decryption failed: wrong passphrase or corrupted data";

} // namespace

TEST(Container, RoundTripsAndIsFreshEveryTime) {
  for (size_t n : {size_t(0), size_t(1), size_t(17), size_t(4096)}) {
    const auto plain = PseudoRandomBytes(n, n);
    const auto a = EncryptVaultData(kPass, plain, T, M, P);
    const auto b = EncryptVaultData(kPass, plain, T, M, P);
    ASSERT_EQ(a.size(), 74 + n);
    EXPECT_EQ(DecryptVaultData(kPass, a), plain);
    const TVaultHeader ha = ParseVaultHeader(a), hb = ParseVaultHeader(b);
    EXPECT_EQ(ha.Version, 2);
    EXPECT_EQ(ha.Iterations, T);
    EXPECT_EQ(ha.MemoryKB, M);
    EXPECT_EQ(ha.Parallelism, P);
    EXPECT_NE(ha.Salt, hb.Salt);
    EXPECT_NE(ha.Nonce, hb.Nonce);
    EXPECT_NE(std::vector<uint8_t>(a.end() - 32, a.end()), std::vector<uint8_t>(b.end() - 32, b.end()));
  }
  // The reader takes the cost from the header alone.
  const auto db = EncryptVaultData(kPass, Bytes("db"), 2, 65536, 1);
  EXPECT_EQ(DecryptVaultData(kPass, db), Bytes("db"));
  EXPECT_EQ(DecryptWithPassphrase(QStringLiteral("correct horse"), db), Bytes("db"));
}

TEST(Container, TamperedOrTruncatedContainersAreRefusedBeforeDecrypting) {
  const auto plain = Bytes("a secret of some thirty-odd bytes");
  const auto good = EncryptVaultData(kPass, plain, T, M, P);
  struct Case {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> change;
    std::string error;
  } cases[] = {
      {"version 1", [](auto &c) { c[0] = 1; },
       "Unsupported file version: 1. This vault was created with an older version and cannot be opened."},
      {"version 3", [](auto &c) { c[0] = 3; },
       "Unsupported file version: 3. This vault was created with an older version and cannot be opened."},
      {"version 0x0102", [](auto &c) { c[1] = 1; },
       "Unsupported file version: 258. This vault was created with an older version and cannot be opened."},
      {"salt bit", [](auto &c) { c[2] ^= 1; }, kMacError},
      {"last salt byte", [](auto &c) { c[17] ^= 0x80; }, kMacError},
      {"iterations 1 -> 2", [](auto &c) { PutU32(c, 18, 2); }, kMacError},
      {"memory 64 -> 72", [](auto &c) { PutU32(c, 22, 72); }, kMacError},
      {"lanes 1 -> 2", [](auto &c) { PutU32(c, 26, 2); }, kMacError},
      {"ciphertext byte", [](auto &c) { c[42] ^= 4; }, kMacError},
      {"last ciphertext byte", [](auto &c) { c[c.size() - 33] ^= 4; }, kMacError},
      {"mac byte", [](auto &c) { c[c.size() - 1] ^= 1; }, kMacError},
      {"first mac byte", [](auto &c) { c[c.size() - 32] ^= 1; }, kMacError},
      {"truncated to 0", [](auto &c) { c.resize(0); }, "File data too small"},
      {"truncated to 41", [](auto &c) { c.resize(41); }, "File data too small"},
      {"truncated to 42", [](auto &c) { c.resize(42); }, "File data too small"},
      {"truncated to 73", [](auto &c) { c.resize(73); }, "File data too small"},
      {"truncated to 74", [](auto &c) { c.resize(74); }, kMacError},
      {"one byte short", [](auto &c) { c.pop_back(); }, kMacError},
      {"one byte more", [](auto &c) { c.push_back(0); }, kMacError},
  };
  for (const Case &tc : cases) {
    auto c = good;
    tc.change(c);
    EXPECT_EQ(DecryptError(kPass, c), tc.error) << tc.what;
  }
  EXPECT_EQ(DecryptError(Bytes("wrong horse"), good), kMacError);
  EXPECT_EQ(DecryptError({}, good), kMacError);

  // The nonce is outside the MAC (the layout is fixed): a changed nonce is
  // not detected and yields other bytes, never the plaintext.
  auto c = good;
  c[30] ^= 1;
  EXPECT_NE(DecryptVaultData(kPass, c), plain);
}

TEST(Container, HostileCostParametersAreRefusedWithoutDeriving) {
  const auto good = EncryptVaultData(kPass, Bytes("x"), T, M, P);
  struct Case {
    uint32_t t, m, p;
    bool refused; // by the bounds, before any memory is taken
  } cases[] = {
      {0, 64, 1, true},
      {VaultMaxIterations + 1, 64, 1, true},
      {1, 1, 1, true},
      {1, VaultMaxMemoryKB + 1, 1, true},
      {1, 0xFFFFFFFF, 1, true},
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, true},
      {1, 64, 0, true},
      {1, 1024, VaultMaxParallelism + 1, true},
      // Below eight blocks per lane, which Argon2id forbids.
      {1, 15, 8, true},
      {1, 16, 8, true},
      {1, 63, 8, true},
      {1, 7, 1, true},
      // Sets the program writes or could have written stay readable (here
      // they merely fail the MAC, since the key differs).
      {3, 524288, 1, false},
      {2, 65536, 1, false},
      {1, 64, 8, false},
      {VaultMaxIterations, 8, 1, false},
  };
  for (const Case &tc : cases) {
    auto c = good;
    PutU32(c, 18, tc.t);
    PutU32(c, 22, tc.m);
    PutU32(c, 26, tc.p);
    const std::string err = DecryptError(kPass, c);
    if (tc.refused)
      EXPECT_EQ(err, "Invalid vault file: unsupported key derivation parameters")
          << tc.t << "/" << tc.m << "/" << tc.p;
    else
      EXPECT_EQ(err, kMacError) << tc.t << "/" << tc.m << "/" << tc.p;
  }
  // The writer refuses them too, so it never makes a file it can't read back.
  EXPECT_THROW(EncryptVaultData(kPass, Bytes("x"), 0, 64, 1), std::runtime_error);
  EXPECT_THROW(EncryptVaultData(kPass, Bytes("x"), 1, 16, 4), std::runtime_error);
}

// What a damaged header may cost: at most four vault unlocks (3 x 512 MiB) of
// work and 1 GiB, while hand-made settings around the program's own stay
// readable. Checked on the bounds alone, since deriving these would take long.
TEST(Container, CostBoundsKeepReasonableSettingsAndCapTheWork) {
  constexpr uint32_t MiB = 1024, GiB = 1024 * 1024;
  const struct {
    uint32_t t, m, p;
    bool accepted;
  } cases[] = {
      {3, 512 * MiB, 1, true},
      {2, 64 * MiB, 1, true},
      {4, GiB, 4, true},
      {10, 512 * MiB, 1, true},
      {6, GiB, 1, true},
      {16, 64 * MiB, 16, true},
      {1, 32, 4, true},
      {16, 384 * MiB, 1, true},
      {7, GiB, 1, false},
      {13, 512 * MiB, 1, false},
      {17, 64 * MiB, 1, false},
      {1, GiB + 1, 1, false},
      {2, 64 * MiB, 17, false},
      {64, 4 * GiB, 1, false},
      // One flipped bit in the vault's memory field: 1.5 GiB.
      {3, 512 * MiB | (1u << 20), 1, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(VaultCostParametersAcceptable(c.t, c.m, c.p), c.accepted) << c.t << "/" << c.m << "/" << c.p;
}

TEST(Container, CounterModeMatchesOpenSslAcrossTheCounter) {
  const auto key = PseudoRandomBytes(32, 1);
  const auto nonce = PseudoRandomBytes(12, 2);
  for (size_t n : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(1000), size_t(70001)}) {
    const auto data = PseudoRandomBytes(n, n + 7);
    EXPECT_EQ(AESCTREncrypt(key, nonce, data), OpenSslCtr(key, nonce, data)) << n;
    EXPECT_EQ(AESCTRDecrypt(key, nonce, AESCTREncrypt(key, nonce, data)), data) << n;
  }
}

TEST(Container, MacAndComparison) {
  // RFC 4231 case 2 through the container's MAC routine.
  EXPECT_EQ(tvtest::ToHex(HMACSHA256(Bytes("Jefe"), Bytes("what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_TRUE(ConstantTimeEquals({}, {}));
  EXPECT_TRUE(ConstantTimeEquals({1, 2}, {1, 2}));
  EXPECT_FALSE(ConstantTimeEquals({1, 2}, {1, 3}));
  EXPECT_FALSE(ConstantTimeEquals({1, 2}, {1, 2, 0}));
  EXPECT_EQ(DeriveKeyArgon2id(kPass, PseudoRandomBytes(16, 3), 1, 8, 1).size(), 64u);
}

TEST(ContainerFile, ReadWriteAndErrors) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/new/sub/tavik.vault";
  EXPECT_THROW(
      {
        try {
          AtomicWriteFile("", {1});
        } catch (const std::runtime_error &e) {
          EXPECT_STREQ(e.what(), "Vault pad is leeg");
          throw;
        }
      },
      std::runtime_error);
  try {
    ReadVaultFile(path);
    ADD_FAILURE();
  } catch (const EFileNotFoundException &e) {
    EXPECT_EQ(std::string(e.what()), "Vault file not found: " + path.toStdString());
  }
  const auto container = EncryptVaultData(kPass, Bytes("hello"), T, M, P);
  AtomicWriteFile(path, container);
  EXPECT_EQ(ReadVaultFile(path), container);
  EXPECT_FALSE(QFile::exists(path + ".tmp"));
  EXPECT_EQ(QFile(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

  for (size_t n : {size_t(0), size_t(41)}) {
    AtomicWriteFile(path, std::vector<uint8_t>(n, 7));
    try {
      ReadVaultFile(path);
      ADD_FAILURE() << n;
    } catch (const EReadError &e) {
      EXPECT_STREQ(e.what(), "Invalid vault file: too small");
    }
  }
  AtomicWriteFile(path, std::vector<uint8_t>(42, 7)); // passes the reader, refused by decryption
  EXPECT_EQ(DecryptError(kPass, ReadVaultFile(path)), "File data too small");
}

namespace {

QString RefScript() {
  return tvtest::SourceDir() + "/tests/vault/container_ref.py";
}

bool RunRef(const QStringList &args) {
  QProcess p;
  p.start("/usr/bin/python3", QStringList{RefScript()} + args);
  if (!p.waitForFinished(300000)) return false;
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void WriteFile(const QString &path, const std::vector<uint8_t> &data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(reinterpret_cast<const char *>(data.data()), qint64(data.size()));
}

std::vector<uint8_t> ReadFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray b = f.readAll();
  return std::vector<uint8_t>(b.begin(), b.end());
}

void CheckInterop(uint32_t t, uint32_t m, uint32_t p) {
  QTemporaryDir dir;
  const QString pass = dir.filePath("pass"), in = dir.filePath("in"), theirs = dir.filePath("theirs"),
                back = dir.filePath("back"), ours = dir.filePath("ours");
  const auto passBytes = Bytes("p\xc3\xa4ss w\xc3\xb6rd"); // UTF-8, as the program derives
  const auto plain = PseudoRandomBytes(1000, 42);
  WriteFile(pass, passBytes);
  WriteFile(in, plain);

  ASSERT_TRUE(
      RunRef({"encrypt", pass, in, theirs, QString::number(t), QString::number(m), QString::number(p)}));
  EXPECT_EQ(DecryptVaultData(passBytes, ReadFile(theirs)), plain);

  WriteFile(ours, EncryptVaultData(passBytes, plain, t, m, p));
  ASSERT_TRUE(RunRef({"decrypt", pass, ours, back}));
  EXPECT_EQ(ReadFile(back), plain);

  // And it refuses what we refuse.
  auto bad = ReadFile(ours);
  bad[50] ^= 1;
  WriteFile(ours, bad);
  EXPECT_FALSE(RunRef({"decrypt", pass, ours, back + "2"}));
}

} // namespace

TEST(ContainerInterop, IndependentImplementationAtSmallCost) {
  CheckInterop(1, 64, 1);
  CheckInterop(2, 256, 4);
}

// A container read a piece at a time checks its MAC over the whole
// ciphertext before it decrypts anything, and again over the bytes it
// decrypts: a file changed between the two passes (another writer, or an
// attacker who swaps it once the check passed) raises at the end, so the
// caller drops what it was handed.
TEST(Container, AStreamThatChangesBetweenThePassesIsRefused) {
  const std::vector<uint8_t> plain = PseudoRandomBytes(VaultStreamPiece + 100, 9);
  const std::vector<uint8_t> good = EncryptVaultData(kPass, plain, T, M, P);
  std::vector<uint8_t> bad = good;
  bad[VaultHeaderSize + VaultStreamPiece + 50] ^= 1; // in the second piece
  const struct {
    const char *name;
    int changeAtRead; // the read from which on the damaged bytes are given; 0: never
    bool refused;
  } cases[] = {
      {"the same bytes in both passes", 0, false},
      {"damaged from the start", 1, true},
      {"damaged once the first pass is over", 5, true}, // header, tag, two pieces, then the second pass
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int reads = 0;
    std::vector<uint8_t> out;
    const auto readAt = [&](uint64_t offset, uint8_t *buf, size_t size) {
      const std::vector<uint8_t> &from = c.changeAtRead != 0 && ++reads >= c.changeAtRead ? bad : good;
      std::memcpy(buf, from.data() + offset, size);
    };
    const auto write = [&](const uint8_t *buf, size_t size) { out.insert(out.end(), buf, buf + size); };
    if (c.refused) {
      EXPECT_THROW(DecryptVaultStream(kPass, good.size(), readAt, write), EDecryptionError);
    } else {
      DecryptVaultStream(kPass, good.size(), readAt, write);
      EXPECT_EQ(out, plain);
    }
  }
}
