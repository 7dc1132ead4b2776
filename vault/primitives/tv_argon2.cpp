#include "vault/primitives/tv_argon2.h"

#include "vault/primitives/tv_argon2_compress.h"
#include "vault/primitives/tv_blake2b.h"
#include "vault/primitives/tv_errors.h"
#include "vault/primitives/tv_hash.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

using tvargon2::kBlockBytes;
using tvargon2::kBlockWords;

namespace {

constexpr int32_t kSyncPoints = 4;         // slices per pass
constexpr int32_t kAddressesInBlock = 128; // reference addresses per address block
constexpr int32_t kPrehashDigestLength = 64;
constexpr int32_t kPrehashSeedLength = 72; // H0, then two 32-bit counters
constexpr int32_t kMinOutputLength = 4;
constexpr int32_t kMaxLanes = 16777215;
constexpr uint8_t kVersion10 = 0x10;

std::string Quoted(long long v) {
  return "\"" + std::to_string(v) + "\"";
}

inline void StoreLE32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Feeds a 32-bit value little-endian.
void FeedLE32(IHash &AHash, uint32_t AValue) {
  uint8_t b[4];
  StoreLE32(b, AValue);
  AHash.TransformBytes(b, sizeof b);
}

// Feeds a byte string as its 32-bit length and its bytes.
void FeedWithLength(IHash &AHash, const std::vector<uint8_t> &AData) {
  FeedLE32(AHash, static_cast<uint32_t>(AData.size()));
  AHash.TransformBytes(AData.data(), AData.size());
}

// Copies a digest into AOut and wipes the copy the hash handed out.
void TakeDigest(IHash &AHash, uint8_t *AOut, size_t ALength) {
  std::vector<uint8_t> d = AHash.TransformFinal()->GetBytes();
  std::memcpy(AOut, d.data(), ALength);
  WipeSecret(d);
}

IHashPtr NewBlake2B(int32_t AHashSize) {
  IHashPtr h = TBlake2B::Create(TBlake2BConfig::Create(AHashSize));
  h->Initialize();
  return h;
}

// The variable-length hash H' of AInput into AOutLength bytes at AOut.
void HPrime(const uint8_t *AInput, size_t AInputLength, uint8_t *AOut, uint32_t AOutLength) {
  uint8_t lengthBytes[4];
  StoreLE32(lengthBytes, AOutLength);
  if (AOutLength <= 64) {
    IHashPtr h = NewBlake2B(static_cast<int32_t>(AOutLength));
    h->TransformBytes(lengthBytes, sizeof lengthBytes);
    h->TransformBytes(AInput, AInputLength);
    TakeDigest(*h, AOut, AOutLength);
    return;
  }
  const uint32_t r = (AOutLength + 31) / 32 - 2;
  uint8_t v[64];
  const TWipeOnExit wipeV(v);
  IHashPtr h = NewBlake2B(64);
  h->TransformBytes(lengthBytes, sizeof lengthBytes);
  h->TransformBytes(AInput, AInputLength);
  TakeDigest(*h, v, 64);
  std::memcpy(AOut, v, 32);
  for (uint32_t i = 2; i <= r; ++i) {
    h->TransformBytes(v, 64); // the object starts afresh after each final step
    TakeDigest(*h, v, 64);
    std::memcpy(AOut + 32 * (i - 1), v, 32);
  }
  const uint32_t lastLength = AOutLength - 32 * r;
  IHashPtr last = NewBlake2B(static_cast<int32_t>(lastLength));
  last->TransformBytes(v, 64);
  TakeDigest(*last, AOut + 32 * r, lastLength);
}

inline void BlockFromBytes(uint64_t *ABlock, const uint8_t *ABytes) {
  for (int k = 0; k < kBlockWords; ++k) {
    uint64_t w = 0;
    for (int i = 7; i >= 0; --i)
      w = (w << 8) | ABytes[8 * k + i];
    ABlock[k] = w;
  }
}

inline void BlockToBytes(uint8_t *ABytes, const uint64_t *ABlock) {
  for (int k = 0; k < kBlockWords; ++k)
    for (int i = 0; i < 8; ++i)
      ABytes[8 * k + i] = static_cast<uint8_t>(ABlock[k] >> (8 * i));
}

// Overwrites the stack below the caller, where the compression kept copies
// of block contents in its frames and register spills. Thread stacks are
// reused by later threads, so each worker does this before it ends.
__attribute__((noinline)) void BurnStack() {
  unsigned char area[16384];
  explicit_bzero(area, sizeof area);
  asm volatile("" : : "r"(area) : "memory");
}

// Every first write to a page of the matrix makes the system zero-fill it,
// on the filling thread. For a large matrix helper threads ask for the
// pages ahead of the first pass instead (contents untouched, so they may
// overlap the fill freely), taking chunks in the order the fill writes
// them. On a virtual machine one such request can cost far more than the
// zeroing, and requests on several processors overlap. Where the system
// lacks the request, the fill takes the page faults itself as before.
class TPrefault {
public:
  TPrefault(void *AData, size_t ABytes) : FData(static_cast<uint8_t *>(AData)), FBytes(ABytes) {
    constexpr size_t kMinBytes = size_t{32} << 20;
    if (ABytes < kMinBytes) return;
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    const unsigned count = std::clamp(cpus - 1, 1u, kMaxThreads);
    for (unsigned i = 0; i < count; ++i) {
      try {
        FThreads[i] = std::thread([this] { Run(); });
      } catch (const std::system_error &) {
        break;
      }
    }
  }
  ~TPrefault() {
    for (std::thread &t : FThreads)
      if (t.joinable()) t.join();
  }
  TPrefault(const TPrefault &) = delete;
  TPrefault &operator=(const TPrefault &) = delete;

private:
  static constexpr unsigned kMaxThreads = 3;
  static constexpr size_t kChunk = size_t{8} << 20;

  void Run() noexcept {
    for (;;) {
      const size_t at = FNext.fetch_add(kChunk, std::memory_order_relaxed);
      if (at >= FBytes || FFailed.load(std::memory_order_relaxed)) return;
      if (madvise(FData + at, std::min(kChunk, FBytes - at), MADV_POPULATE_WRITE) != 0) {
        FFailed.store(true, std::memory_order_relaxed);
        return;
      }
    }
  }

  uint8_t *FData;
  size_t FBytes;
  std::atomic<size_t> FNext{0};
  std::atomic<bool> FFailed{false};
  std::thread FThreads[kMaxThreads];
};

// Scratch for one segment fill: the address block and the blocks it is made from.
struct TFillBlock {
  alignas(64) uint64_t FAddressBlock[kBlockWords] = {};
  alignas(64) uint64_t FZeroBlock[kBlockWords] = {};
  alignas(64) uint64_t FInputBlock[kBlockWords] = {};
};

} // namespace

// ---------------------------------------------------------------------------

EArgon2OutOfMemory::EArgon2OutOfMemory(uint64_t AKiB) : FKiB(AKiB) {
  std::snprintf(FMessage, sizeof FMessage, "Out of memory: the key derivation needs %llu KiB",
                static_cast<unsigned long long>(AKiB));
}

// ---------------------------------------------------------------------------

TArgon2ParametersBuilder::TArgon2Parameters::TArgon2Parameters(const std::vector<uint8_t> &ASalt,
                                                               const std::vector<uint8_t> &ASecret,
                                                               const std::vector<uint8_t> &AAdditional,
                                                               int32_t AIterations, int32_t AMemory,
                                                               int32_t ALanes, TArgon2Type AType,
                                                               uint8_t AVersion)
    : FSalt(ASalt), FSecret(ASecret), FAdditional(AAdditional), FIterations(AIterations), FMemory(AMemory),
      FLanes(ALanes), FType(AType), FVersion(AVersion) {}

TArgon2ParametersBuilder::TArgon2Parameters::~TArgon2Parameters() {
  Clear();
}

void TArgon2ParametersBuilder::TArgon2Parameters::Clear() {
  WipeSecret(FSalt.data(), FSalt.size());
  WipeSecret(FSecret.data(), FSecret.size());
  WipeSecret(FAdditional.data(), FAdditional.size());
}

TArgon2ParametersBuilder::TArgon2ParametersBuilder(TArgon2Type AType) : FType(AType) {}

TArgon2ParametersBuilder::~TArgon2ParametersBuilder() {
  Clear();
}

IArgon2ParametersBuilder &TArgon2ParametersBuilder::WithParallelism(int32_t AParallelism) {
  FLanes = AParallelism;
  return *this;
}

IArgon2ParametersBuilder &TArgon2ParametersBuilder::WithSalt(const std::vector<uint8_t> &ASalt) {
  WipeSecret(FSalt.data(), FSalt.size());
  FSalt = ASalt;
  return *this;
}

IArgon2ParametersBuilder &TArgon2ParametersBuilder::WithSecret(const std::vector<uint8_t> &ASecret) {
  WipeSecret(FSecret.data(), FSecret.size());
  FSecret = ASecret;
  return *this;
}

IArgon2ParametersBuilder &TArgon2ParametersBuilder::WithAdditional(const std::vector<uint8_t> &AAdditional) {
  WipeSecret(FAdditional.data(), FAdditional.size());
  FAdditional = AAdditional;
  return *this;
}

IArgon2ParametersBuilder &TArgon2ParametersBuilder::WithIterations(int32_t AIterations) {
  FIterations = AIterations;
  return *this;
}

IArgon2ParametersBuilder &TArgon2ParametersBuilder::WithMemoryAsKB(int32_t AMemory) {
  FMemory = AMemory;
  return *this;
}

IArgon2ParametersBuilder &TArgon2ParametersBuilder::WithMemoryPowOfTwo(int32_t AMemory) {
  // mod 32 as an unsigned shift count; 2^31 wraps to the lowest 32-bit value.
  FMemory = static_cast<int32_t>(uint32_t{1} << (static_cast<uint32_t>(AMemory) & 31u));
  return *this;
}

IArgon2ParametersBuilder &TArgon2ParametersBuilder::WithVersion(uint8_t AVersion) {
  FVersion = AVersion;
  return *this;
}

void TArgon2ParametersBuilder::Clear() {
  WipeSecret(FSalt.data(), FSalt.size());
  WipeSecret(FSecret.data(), FSecret.size());
  WipeSecret(FAdditional.data(), FAdditional.size());
}

IArgon2ParametersPtr TArgon2ParametersBuilder::Build() {
  return std::make_shared<TArgon2Parameters>(FSalt, FSecret, FAdditional, FIterations, FMemory, FLanes, FType,
                                             FVersion);
}

TArgon2idParametersBuilder::TArgon2idParametersBuilder() : TArgon2ParametersBuilder(a2tARGON2_id) {}

IArgon2ParametersBuilderPtr TArgon2idParametersBuilder::Builder() {
  return std::make_shared<TArgon2idParametersBuilder>();
}

// ---------------------------------------------------------------------------

namespace {

// The system's side of a matrix area: mapping, huge-page advice, locking.
struct TMatrixArea {
  uint8_t *Base = nullptr;
  size_t Bytes = 0;
};

// Maps ABytes of zeroed memory, 2 MiB-aligned for large areas so that the
// system can back them with huge pages: the random reads of the fill then
// miss the TLB far less. Null when the system refuses.
uint8_t *MapArea(size_t ABytes) {
  constexpr size_t kHuge = size_t{2} << 20;
  const bool huge = ABytes >= kHuge;
  const size_t slack = huge ? kHuge : 0;
  if (ABytes > SIZE_MAX - slack) return nullptr;
  void *p = mmap(nullptr, ABytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto *base = static_cast<uint8_t *>(p);
  if (huge) {
    const uintptr_t addr = reinterpret_cast<uintptr_t>(base);
    const size_t head = (kHuge - addr % kHuge) % kHuge;
    if (head > 0) munmap(base, head);
    const size_t tail = slack - head;
    if (tail > 0) munmap(base + head + ABytes, tail);
    base += head;
    madvise(base, ABytes, MADV_HUGEPAGE);
  }
  // The blocks are secret-derived: keep them out of core dumps.
  madvise(base, ABytes, MADV_DONTDUMP);
  return base;
}

void UnmapArea(const TMatrixArea &AArea) {
  munlock(AArea.Base, AArea.Bytes);
  munmap(AArea.Base, AArea.Bytes);
}

// One wiped matrix area kept between derivations. The first use of fresh
// memory costs a page fault per page, which on a virtual machine can take
// longer than the whole fill and varies from run to run. An area made ready
// for a derivation that is about to come (Prepare: a passphrase being typed)
// waits here for up to a minute; the area a derivation leaves is kept only
// for a few seconds, long enough for a derivation that follows at once (the
// database's after the vault's), so that half a gigabyte is not held, and
// locked where the system allows it, while nothing needs it. It is always
// zero while it waits here.
class TMatrixCache {
public:
  // Never destroyed: a derivation on another thread may still end while the
  // process exits. What it holds then is zero.
  static TMatrixCache &Instance() {
    static TMatrixCache *cache = new TMatrixCache;
    return *cache;
  }

  bool Holds(size_t ABytes) {
    std::lock_guard<std::mutex> g(FLock);
    return FArea.Base != nullptr && FArea.Bytes >= ABytes;
  }

  // Whether a Prepare should fill an area of ABytes; then the fill is under
  // way until the area is given or EndFill is called. One fill at a time: a
  // second would map the memory twice.
  bool BeginFill(size_t ABytes) {
    std::lock_guard<std::mutex> g(FLock);
    if ((FArea.Base != nullptr && FArea.Bytes >= ABytes) || FFilling != 0) return false;
    FFilling = ABytes;
    return true;
  }

  // A fill that gives no area after all.
  void EndFill() {
    {
      std::lock_guard<std::mutex> g(FLock);
      FFilling = 0;
    }
    FWake.notify_all();
  }

  // An area of at least ABytes from the cache, or an empty one. An area of
  // that size still being filled is waited for: mapping another beside it
  // would hold the memory twice, and its pages are the ones the fill has
  // made resident already.
  TMatrixArea Take(size_t ABytes) {
    std::unique_lock<std::mutex> g(FLock);
    FWake.wait(g, [&] { return (FArea.Base != nullptr && FArea.Bytes >= ABytes) || FFilling < ABytes; });
    if (FArea.Base == nullptr || FArea.Bytes < ABytes) return {};
    FAwaited = false;
    return std::exchange(FArea, TMatrixArea{});
  }

  // Keeps a zeroed area (the larger one when one is held already) and
  // unmaps the other. AResident: its pages are in memory already (a fill
  // ran), so locking them costs nothing. AAwaited: made ready for a
  // derivation that is about to come, rather than left by one.
  void Give(TMatrixArea AArea, bool AResident, bool AAwaited) {
    TMatrixArea drop[2] = {AArea, {}};
    {
      std::lock_guard<std::mutex> g(FLock);
      if (AArea.Bytes > FArea.Bytes) {
        drop[0] = std::exchange(FArea, AArea);
        FAwaited = AAwaited;
        // A refusal (the locked-memory limit of an unprivileged process)
        // is harmless.
        if (AResident) mlock(FArea.Base, FArea.Bytes);
      } else {
        FAwaited = FAwaited || AAwaited; // the held area serves the coming derivation
      }
      if (AAwaited) FFilling = 0; // the fill ends here
      FLastUse = std::chrono::steady_clock::now();
      if (FArea.Base != nullptr && !FReaper) {
        try {
          std::thread([this] { Reap(); }).detach();
          FReaper = true;
        } catch (const std::system_error &) {
          drop[1] = std::exchange(FArea, TMatrixArea{}); // nothing would give it back
        }
      }
    }
    FWake.notify_all();
    for (const TMatrixArea &a : drop)
      if (a.Base != nullptr) UnmapArea(a);
  }

private:
  TMatrixCache() = default;

  void Reap() {
    std::unique_lock<std::mutex> g(FLock);
    for (;;) {
      if (FArea.Base != nullptr && std::chrono::steady_clock::now() - FLastUse >= Idle()) {
        const TMatrixArea drop = std::exchange(FArea, TMatrixArea{});
        g.unlock();
        UnmapArea(drop);
        g.lock();
        continue;
      }
      if (FArea.Base == nullptr)
        FWake.wait(g);
      else
        FWake.wait_until(g, FLastUse + Idle());
    }
  }

  std::chrono::steady_clock::duration Idle() const { return FAwaited ? kAwaitedIdle : kLeftIdle; }

  static constexpr std::chrono::seconds kAwaitedIdle{60};
  static constexpr std::chrono::seconds kLeftIdle{3};
  bool FAwaited = false; // FArea was made ready by Prepare and not taken yet
  size_t FFilling = 0;   // the size of the area a Prepare is filling, or 0
  std::mutex FLock;
  std::condition_variable FWake;
  TMatrixArea FArea;
  std::chrono::steady_clock::time_point FLastUse;
  bool FReaper = false; // the thread that gives an idle area back runs
};

} // namespace

void TArgon2BlockMatrix::Allocate(uint64_t ABlockCount) {
  Release();
  // A matrix larger than the machine's memory can't be filled; refuse it
  // before asking for it, so a hostile memory size fails at once.
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  const uint64_t physical =
      pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : UINT64_MAX;
  const uint64_t kib = ABlockCount;
  if (ABlockCount == 0 || ABlockCount > physical / kBlockBytes || ABlockCount > SIZE_MAX / kBlockBytes)
    throw EArgon2OutOfMemory(kib);
  const size_t bytes = static_cast<size_t>(ABlockCount) * kBlockBytes;

  TMatrixArea area = TMatrixCache::Instance().Take(bytes);
  if (area.Base == nullptr) {
    area.Base = MapArea(bytes);
    area.Bytes = bytes;
    if (area.Base == nullptr) throw EArgon2OutOfMemory(kib);
  }
  FWords = reinterpret_cast<uint64_t *>(area.Base);
  FAreaBytes = area.Bytes;
  FBytes = bytes;
  FBlockCount = ABlockCount;
}

void TArgon2BlockMatrix::Prepare(uint64_t ABlockCount) noexcept {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (ABlockCount == 0 || pages <= 0 || pageSize <= 0 ||
      ABlockCount > static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 2 / kBlockBytes)
    return; // never more than half the machine on a guess
  const size_t bytes = static_cast<size_t>(ABlockCount) * kBlockBytes;
  TMatrixCache &cache = TMatrixCache::Instance();
  if (!cache.BeginFill(bytes)) return;
  try {
    std::thread([bytes] {
      uint8_t *base = MapArea(bytes);
      if (base == nullptr) {
        TMatrixCache::Instance().EndFill();
        return;
      }
      // Zero pages, written only by the system: nothing to wipe. Filled a
      // piece at a time: one call for the whole area holds the process's
      // memory-map lock for as long as the fill takes (seconds on a busy
      // machine), and every other thread that maps memory, the first paint
      // of a window included, waits for it.
      constexpr size_t kPiece = size_t{2} << 20;
      bool resident = true;
      for (size_t done = 0; done < bytes && resident; done += kPiece) {
        resident = madvise(base + done, std::min(kPiece, bytes - done), MADV_POPULATE_WRITE) == 0;
        std::this_thread::yield();
      }
      TMatrixCache::Instance().Give(TMatrixArea{base, bytes}, resident, true);
    }).detach();
  } catch (const std::system_error &) {
    cache.EndFill();
  }
}

bool TArgon2BlockMatrix::Prepared(uint64_t ABlockCount) noexcept {
  return ABlockCount <= SIZE_MAX / kBlockBytes &&
         TMatrixCache::Instance().Holds(static_cast<size_t>(ABlockCount) * kBlockBytes);
}

void TArgon2BlockMatrix::Release(bool AWipe) noexcept {
  if (FWords == nullptr) return;
  // Only the part this matrix used can hold anything: the rest of a reused
  // area was zero when it was taken.
  if (AWipe) explicit_bzero(FWords, FBytes);
  TMatrixCache::Instance().Give(TMatrixArea{reinterpret_cast<uint8_t *>(FWords), FAreaBytes}, AWipe, false);
  FWords = nullptr;
  FBytes = 0;
  FAreaBytes = 0;
  FBlockCount = 0;
}

// ---------------------------------------------------------------------------

TPBKDF_Argon2NotBuildInAdapter::TPBKDF_Argon2NotBuildInAdapter(const std::vector<uint8_t> &APassword,
                                                               IArgon2ParametersPtr AParameters) {
  if (!AParameters) throw EArgumentNil("Argon2 Parameter Builder Not Initialized");
  FPassword = APassword;
  FParameters = std::move(AParameters);
  const int32_t lanes = FParameters->Lanes();
  if (lanes < 1) throw EInvalidArgument("Lanes Must be Greater Than " + Quoted(0));
  if (lanes > kMaxLanes) throw EInvalidArgument("Lanes Must be Less Than " + Quoted(int64_t{kMaxLanes} + 1));
  const int32_t memory = FParameters->Memory();
  if (memory < 2 * lanes)
    throw EInvalidArgument("Memory is Less Than: " + Quoted(2 * lanes) + ", Expected " + Quoted(2 * lanes));
  if (FParameters->Iterations() < 1) throw EInvalidArgument("Iterations is Less Than: " + Quoted(1));

  const int32_t m = std::max(memory, 2 * kSyncPoints * lanes);
  FSegmentLength = m / (kSyncPoints * lanes);
  FLaneLength = FSegmentLength * kSyncPoints;
  FMemory.Allocate(static_cast<uint64_t>(FLaneLength) * static_cast<uint64_t>(lanes));
}

TPBKDF_Argon2NotBuildInAdapter::~TPBKDF_Argon2NotBuildInAdapter() {
  Clear();
  // A matrix that no derivation wrote to holds nothing; zeroing it would
  // only make the system hand out all of its pages.
  if (!FDerived) FMemory.Release(false);
  Reset();
}

IPBKDF_Argon2NotBuildInPtr TPBKDF_Argon2NotBuildInAdapter::Create(const std::vector<uint8_t> &APassword,
                                                                  IArgon2ParametersPtr AParameters) {
  return std::make_shared<TPBKDF_Argon2NotBuildInAdapter>(APassword, std::move(AParameters));
}

void TPBKDF_Argon2NotBuildInAdapter::Clear() {
  WipeSecret(FPassword.data(), FPassword.size());
}

void TPBKDF_Argon2NotBuildInAdapter::Reset() noexcept {
  FMemory.Release();
  WipeSecret(FResult.data(), FResult.size());
}

std::vector<uint8_t> TPBKDF_Argon2NotBuildInAdapter::GetBytes(int32_t AByteCount) {
  if (AByteCount < kMinOutputLength)
    throw EArgumentError("\"(AByteCount)\" Argument Less Than " + Quoted(kMinOutputLength) + ".");
  // The matrix is gone after the first derivation.
  if (FDerived)
    throw EInvalidOperation("The derivation has already run; use a new object for each derivation");
  FDerived = true;
  FCompress = tvargon2::CompressFunction(tvargon2::ActiveCompressPath());

  const IArgon2Parameters &p = *FParameters;
  uint8_t h0[kPrehashDigestLength];
  alignas(64) uint64_t finalBlock[kBlockWords];
  uint8_t finalBytes[kBlockBytes];
  const TWipeOnExit wipeH0(h0);
  const TWipeOnExit wipeFinal(finalBlock);
  const TWipeOnExit wipeFinalBytes(finalBytes);
  try {
    {
      IHashPtr h = NewBlake2B(kPrehashDigestLength);
      FeedLE32(*h, static_cast<uint32_t>(p.Lanes()));
      FeedLE32(*h, static_cast<uint32_t>(AByteCount));
      FeedLE32(*h, static_cast<uint32_t>(p.Memory()));
      FeedLE32(*h, static_cast<uint32_t>(p.Iterations()));
      FeedLE32(*h, p.Version());
      FeedLE32(*h, p.Type());
      FeedWithLength(*h, FPassword);
      std::vector<uint8_t> salt = p.Salt(), secret = p.Secret(), additional = p.Additional();
      FeedWithLength(*h, salt);
      FeedWithLength(*h, secret);
      FeedWithLength(*h, additional);
      WipeSecret(secret);
      WipeSecret(additional);
      TakeDigest(*h, h0, sizeof h0);
    }
    InitializeFirstBlocks(h0);
    WipeSecret(h0, sizeof h0); // not needed any more
    {
      const TPrefault prefault(FMemory.Words(), FMemory.BlockCount() * kBlockBytes);
      DoParallelFillMemoryBlocks();
    }

    const uint64_t *mem = FMemory.Words();
    std::memcpy(finalBlock, mem + static_cast<uint64_t>(FLaneLength - 1) * kBlockWords, sizeof finalBlock);
    for (int32_t l = 1; l < p.Lanes(); ++l) {
      const uint64_t *last = mem + (static_cast<uint64_t>(l) * FLaneLength + FLaneLength - 1) * kBlockWords;
      for (int k = 0; k < kBlockWords; ++k)
        finalBlock[k] ^= last[k];
    }
    BlockToBytes(finalBytes, finalBlock);
    FResult.resize(static_cast<size_t>(AByteCount));
    HPrime(finalBytes, sizeof finalBytes, FResult.data(), static_cast<uint32_t>(AByteCount));
  } catch (...) {
    Reset();
    throw;
  }
  std::vector<uint8_t> result = FResult;
  Reset();
  return result;
}

void TPBKDF_Argon2NotBuildInAdapter::InitializeFirstBlocks(const uint8_t *AH0) {
  uint8_t seed[kPrehashSeedLength];
  uint8_t bytes[kBlockBytes];
  const TWipeOnExit wipeSeed(seed);
  const TWipeOnExit wipeBytes(bytes);
  std::memcpy(seed, AH0, kPrehashDigestLength);
  uint64_t *mem = FMemory.Words();
  for (int32_t l = 0; l < FParameters->Lanes(); ++l) {
    StoreLE32(seed + kPrehashDigestLength + 4, static_cast<uint32_t>(l));
    for (uint32_t column = 0; column < 2; ++column) {
      StoreLE32(seed + kPrehashDigestLength, column);
      HPrime(seed, sizeof seed, bytes, kBlockBytes);
      BlockFromBytes(mem + (static_cast<uint64_t>(l) * FLaneLength + column) * kBlockWords, bytes);
    }
  }
}

void TPBKDF_Argon2NotBuildInAdapter::DoParallelFillMemoryBlocks() {
  const int32_t lanes = FParameters->Lanes();
  const int32_t passes = FParameters->Iterations();
  const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
  // One thread per lane, but never more threads than processors: a lane
  // count from a damaged file must not start thousands of threads.
  const int32_t workers = static_cast<int32_t>(std::min<int64_t>(lanes, cpus));
  if (workers == 1) {
    for (int32_t pass = 0; pass < passes; ++pass)
      for (int32_t slice = 0; slice < kSyncPoints; ++slice)
        for (int32_t l = 0; l < lanes; ++l)
          FillMemoryBlocks(TPosition{pass, l, slice, 0});
    BurnStack();
    return;
  }

  // The threads live for the whole fill (starting one costs more than a
  // small slice). In each slice every thread, the calling one included, takes
  // the next unfilled lane until none is left; the barrier ends the slice
  // and resets the lane counter for the next one.
  std::atomic<int32_t> nextLane{0};
  auto sliceDone = [&nextLane]() noexcept { nextLane.store(0, std::memory_order_relaxed); };
  std::barrier sync(workers, sliceDone);
  auto work = [&] {
    for (int32_t pass = 0; pass < passes; ++pass) {
      for (int32_t slice = 0; slice < kSyncPoints; ++slice) {
        for (int32_t l; (l = nextLane.fetch_add(1, std::memory_order_relaxed)) < lanes;)
          FillMemoryBlocks(TPosition{pass, l, slice, 0});
        sync.arrive_and_wait();
      }
    }
    BurnStack();
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(workers - 1));
  for (int32_t w = 1; w < workers; ++w) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error &) {
      // Fewer threads then: the barrier stops waiting for this one, and the
      // others fill its lanes.
      sync.arrive_and_drop();
    }
  }
  work();
  for (std::thread &t : threads)
    t.join();
}

void TPBKDF_Argon2NotBuildInAdapter::FillMemoryBlocks(TPosition APosition) noexcept {
  const IArgon2Parameters &p = *FParameters;
  const uint32_t pass = static_cast<uint32_t>(APosition.FPass);
  const uint32_t slice = static_cast<uint32_t>(APosition.FSlice);
  const uint32_t lane = static_cast<uint32_t>(APosition.FLane);
  const uint32_t lanes = static_cast<uint32_t>(p.Lanes());
  const uint32_t segmentLength = static_cast<uint32_t>(FSegmentLength);
  const uint32_t laneLength = static_cast<uint32_t>(FLaneLength);
  const TArgon2Type type = p.Type();
  const bool withXor = pass > 0 && p.Version() != kVersion10;
  const bool dataIndependent = type == a2tARGON2_i || (type == a2tARGON2_id && pass == 0 && slice < 2);
  const TCompressFn compress = FCompress;
  uint64_t *mem = FMemory.Words();

  TFillBlock fill;
  auto nextAddresses = [&] {
    ++fill.FInputBlock[6];
    compress(fill.FZeroBlock, fill.FInputBlock, fill.FAddressBlock, false);
    compress(fill.FZeroBlock, fill.FAddressBlock, fill.FAddressBlock, false);
  };

  const uint32_t startingIndex = (pass == 0 && slice == 0) ? 2 : 0;
  uint64_t currentOffset = uint64_t{lane} * laneLength + uint64_t{slice} * segmentLength + startingIndex;
  uint64_t previousOffset =
      currentOffset % laneLength == 0 ? currentOffset + laneLength - 1 : currentOffset - 1;

  if (dataIndependent) {
    fill.FInputBlock[0] = pass;
    fill.FInputBlock[1] = lane;
    fill.FInputBlock[2] = slice;
    fill.FInputBlock[3] = FMemory.BlockCount();
    fill.FInputBlock[4] = static_cast<uint32_t>(p.Iterations());
    fill.FInputBlock[5] = type;
    if (pass == 0 && slice == 0) nextAddresses();
  }

  const uint64_t laterStart = (uint64_t{slice} + 1) * segmentLength % laneLength;
  // The block that index refers to, given its pseudo-random value.
  auto referenceOffset = [&](uint32_t index, uint64_t pseudoRandom) {
    const uint64_t j1 = pseudoRandom & 0xFFFFFFFFu;
    const uint64_t j2 = pseudoRandom >> 32;
    // No divisions on this path: for the data-dependent blocks it lies
    // between one compression and the memory read the next one waits for.
    const uint32_t refLane =
        (pass == 0 && slice == 0) || lanes == 1 ? lane : static_cast<uint32_t>(j2 % lanes);
    const bool sameLane = refLane == lane;
    uint64_t start;
    uint64_t area;
    if (pass == 0) {
      start = 0;
      area = sameLane ? uint64_t{slice} * segmentLength + index - 1
                      : uint64_t{slice} * segmentLength - (index == 0 ? 1 : 0);
    } else {
      start = laterStart;
      area = sameLane ? uint64_t{laneLength} - segmentLength + index - 1
                      : uint64_t{laneLength} - segmentLength - (index == 0 ? 1 : 0);
    }
    const uint64_t x = (j1 * j1) >> 32;
    uint64_t column = start + area - 1 - ((area * x) >> 32); // below twice the lane length
    if (column >= laneLength) column -= laneLength;
    return uint64_t{refLane} * laneLength + column;
  };

  for (uint32_t index = startingIndex; index < segmentLength; ++index, ++currentOffset, ++previousOffset) {
    if (index == 1 && slice == 0) previousOffset = currentOffset - 1;

    uint64_t pseudoRandom;
    if (dataIndependent) {
      if (index % kAddressesInBlock == 0) nextAddresses();
      pseudoRandom = fill.FAddressBlock[index % kAddressesInBlock];
      // The next reference is known already: start reading it from memory
      // while this block is compressed.
      const uint32_t next = index + 1;
      if (next < segmentLength && next % kAddressesInBlock != 0) {
        const uint8_t *ahead = reinterpret_cast<const uint8_t *>(
            mem + referenceOffset(next, fill.FAddressBlock[next % kAddressesInBlock]) * kBlockWords);
        for (int line = 0; line < kBlockBytes; line += 64)
          __builtin_prefetch(ahead + line);
      }
    } else {
      pseudoRandom = mem[previousOffset * kBlockWords];
    }

    compress(mem + previousOffset * kBlockWords, mem + referenceOffset(index, pseudoRandom) * kBlockWords,
             mem + currentOffset * kBlockWords, withXor);
  }
}
