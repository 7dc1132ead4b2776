// Argon2 key derivation (Argon2d, Argon2i and Argon2id, versions 0x10 and
// 0x13): the parameter builder, the parameter object and the derivation
// object that owns the memory matrix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

// The numeric value enters H0 and the address input block.
enum TArgon2Type : uint8_t { a2tARGON2_d = 0, a2tARGON2_i = 1, a2tARGON2_id = 2 };

// The memory matrix a derivation needs cannot be had: more than the machine
// has, or refused by the system.
class EArgon2OutOfMemory : public std::bad_alloc {
public:
  explicit EArgon2OutOfMemory(uint64_t AKiB);
  const char *what() const noexcept override { return FMessage; }
  // The memory the derivation asked for.
  uint64_t KiB() const noexcept { return FKiB; }

private:
  char FMessage[128];
  uint64_t FKiB;
};

// An immutable set of derivation parameters; only Clear changes it.
class IArgon2Parameters {
public:
  virtual ~IArgon2Parameters() = default;
  // Zero-fills the salt, secret and associated-data copies (lengths kept).
  virtual void Clear() = 0;
  // Each returns a fresh copy.
  virtual std::vector<uint8_t> Salt() const = 0;
  virtual std::vector<uint8_t> Secret() const = 0;
  virtual std::vector<uint8_t> Additional() const = 0;
  virtual int32_t Iterations() const = 0;
  virtual int32_t Memory() const = 0; // KiB
  virtual int32_t Lanes() const = 0;
  virtual TArgon2Type Type() const = 0;
  virtual uint8_t Version() const = 0;
};
using IArgon2ParametersPtr = std::shared_ptr<IArgon2Parameters>;

// Every With-operation stores its argument and returns the same builder.
class IArgon2ParametersBuilder {
public:
  virtual ~IArgon2ParametersBuilder() = default;
  virtual IArgon2ParametersBuilder &WithParallelism(int32_t AParallelism) = 0;
  virtual IArgon2ParametersBuilder &WithSalt(const std::vector<uint8_t> &ASalt) = 0;
  virtual IArgon2ParametersBuilder &WithSecret(const std::vector<uint8_t> &ASecret) = 0;
  virtual IArgon2ParametersBuilder &WithAdditional(const std::vector<uint8_t> &AAdditional) = 0;
  virtual IArgon2ParametersBuilder &WithIterations(int32_t AIterations) = 0;
  virtual IArgon2ParametersBuilder &WithMemoryAsKB(int32_t AMemory) = 0;
  // 2 to the power (AMemory mod 32) KiB.
  virtual IArgon2ParametersBuilder &WithMemoryPowOfTwo(int32_t AMemory) = 0;
  virtual IArgon2ParametersBuilder &WithVersion(uint8_t AVersion) = 0;
  // Zero-fills the builder's three byte arrays in place (lengths kept).
  virtual void Clear() = 0;
  // A new parameter object holding copies of the builder's values.
  virtual IArgon2ParametersPtr Build() = 0;
};
using IArgon2ParametersBuilderPtr = std::shared_ptr<IArgon2ParametersBuilder>;

class TArgon2ParametersBuilder : public IArgon2ParametersBuilder {
public:
  class TArgon2Parameters final : public IArgon2Parameters {
  public:
    TArgon2Parameters(const std::vector<uint8_t> &ASalt, const std::vector<uint8_t> &ASecret,
                      const std::vector<uint8_t> &AAdditional, int32_t AIterations, int32_t AMemory,
                      int32_t ALanes, TArgon2Type AType, uint8_t AVersion);
    ~TArgon2Parameters() override;
    TArgon2Parameters(const TArgon2Parameters &) = delete;
    TArgon2Parameters &operator=(const TArgon2Parameters &) = delete;

    void Clear() override;
    std::vector<uint8_t> Salt() const override { return FSalt; }
    std::vector<uint8_t> Secret() const override { return FSecret; }
    std::vector<uint8_t> Additional() const override { return FAdditional; }
    int32_t Iterations() const override { return FIterations; }
    int32_t Memory() const override { return FMemory; }
    int32_t Lanes() const override { return FLanes; }
    TArgon2Type Type() const override { return FType; }
    uint8_t Version() const override { return FVersion; }

  private:
    std::vector<uint8_t> FSalt, FSecret, FAdditional;
    int32_t FIterations;
    int32_t FMemory;
    int32_t FLanes;
    TArgon2Type FType;
    uint8_t FVersion;
  };

  ~TArgon2ParametersBuilder() override;
  TArgon2ParametersBuilder(const TArgon2ParametersBuilder &) = delete;
  TArgon2ParametersBuilder &operator=(const TArgon2ParametersBuilder &) = delete;

  IArgon2ParametersBuilder &WithParallelism(int32_t AParallelism) override;
  IArgon2ParametersBuilder &WithSalt(const std::vector<uint8_t> &ASalt) override;
  IArgon2ParametersBuilder &WithSecret(const std::vector<uint8_t> &ASecret) override;
  IArgon2ParametersBuilder &WithAdditional(const std::vector<uint8_t> &AAdditional) override;
  IArgon2ParametersBuilder &WithIterations(int32_t AIterations) override;
  IArgon2ParametersBuilder &WithMemoryAsKB(int32_t AMemory) override;
  IArgon2ParametersBuilder &WithMemoryPowOfTwo(int32_t AMemory) override;
  IArgon2ParametersBuilder &WithVersion(uint8_t AVersion) override;
  void Clear() override;
  IArgon2ParametersPtr Build() override;

protected:
  explicit TArgon2ParametersBuilder(TArgon2Type AType);

private:
  std::vector<uint8_t> FSalt, FSecret, FAdditional;
  int32_t FIterations = 3;
  int32_t FMemory = 4096;
  int32_t FLanes = 1;
  TArgon2Type FType;
  uint8_t FVersion = 0x13;
};

class TArgon2idParametersBuilder final : public TArgon2ParametersBuilder {
public:
  TArgon2idParametersBuilder();
  static IArgon2ParametersBuilderPtr Builder();
};

// Abstract key derivation.
class TKDF {
public:
  virtual ~TKDF() = default;
  virtual void Clear() = 0;
  virtual std::vector<uint8_t> GetBytes(int32_t AByteCount) = 0;
};

class IPBKDF_Argon2NotBuildIn : public TKDF {};
using IPBKDF_Argon2NotBuildInPtr = std::shared_ptr<IPBKDF_Argon2NotBuildIn>;

// One contiguous, page-aligned, zero-filled area for all blocks of the
// matrix. Released memory is zeroed first; the area may then be kept (wiped)
// for the next derivation of the process instead of going back at once.
class TArgon2BlockMatrix {
public:
  TArgon2BlockMatrix() = default;
  ~TArgon2BlockMatrix() { Release(); }
  TArgon2BlockMatrix(const TArgon2BlockMatrix &) = delete;
  TArgon2BlockMatrix &operator=(const TArgon2BlockMatrix &) = delete;

  // Takes a prepared area that is large enough, waiting for one that
  // Prepare is still filling, or maps a new one. Raises EArgon2OutOfMemory
  // when the area is larger than the machine's memory or the system refuses
  // it.
  void Allocate(uint64_t ABlockCount);
  // AWipe false only for an area never written to.
  void Release(bool AWipe = true) noexcept;
  // Makes an area of ABlockCount blocks ready in memory on a thread of its
  // own, for the next derivation of that size to take: its first use then
  // costs no page faults. For a caller that knows a derivation is coming
  // (a passphrase being typed). Does nothing when such an area is ready or
  // being filled, or the memory can't be had; the area goes back after a minute unused. The
  // memory is filled a piece at a time, so other threads that map memory
  // (a window's first paint) never wait long. The area a derivation leaves
  // behind goes back after a few seconds unless Prepare asks for it again.
  static void Prepare(uint64_t ABlockCount) noexcept;
  // Whether an area of ABlockCount blocks is ready for the next derivation.
  static bool Prepared(uint64_t ABlockCount) noexcept;
  uint64_t *Words() { return FWords; }
  uint64_t BlockCount() const { return FBlockCount; }

private:
  uint64_t *FWords = nullptr;
  uint64_t FBlockCount = 0;
  size_t FBytes = 0;     // used by this matrix
  size_t FAreaBytes = 0; // of the area it lives in (a reused area may be larger)
};

// Derives one tag; every derivation uses a new object. The whole matrix is
// allocated by the constructor and zeroed and freed at the end of GetBytes.
class TPBKDF_Argon2NotBuildInAdapter final : public IPBKDF_Argon2NotBuildIn {
public:
  // Checks the parameters, copies the password and allocates the matrix.
  TPBKDF_Argon2NotBuildInAdapter(const std::vector<uint8_t> &APassword, IArgon2ParametersPtr AParameters);
  ~TPBKDF_Argon2NotBuildInAdapter() override;
  TPBKDF_Argon2NotBuildInAdapter(const TPBKDF_Argon2NotBuildInAdapter &) = delete;
  TPBKDF_Argon2NotBuildInAdapter &operator=(const TPBKDF_Argon2NotBuildInAdapter &) = delete;

  static IPBKDF_Argon2NotBuildInPtr Create(const std::vector<uint8_t> &APassword,
                                           IArgon2ParametersPtr AParameters);

  // Zero-fills the password copy.
  void Clear() override;
  // The AByteCount-byte tag (at least 4). Runs once per object.
  std::vector<uint8_t> GetBytes(int32_t AByteCount) override;

  // Matrix geometry, for callers that check the sizes.
  int32_t SegmentLength() const { return FSegmentLength; }
  int32_t LaneLength() const { return FLaneLength; }
  uint64_t BlockCount() const { return FMemory.BlockCount(); }

  struct TPosition {
    int32_t FPass, FLane, FSlice, FIndex;
  };

private:
  void InitializeFirstBlocks(const uint8_t *AH0);
  void DoParallelFillMemoryBlocks();
  void FillMemoryBlocks(TPosition APosition) noexcept;
  void Reset() noexcept;

  using TCompressFn = void (*)(const uint64_t *, const uint64_t *, uint64_t *, bool);

  TArgon2BlockMatrix FMemory;
  int32_t FSegmentLength = 0;
  int32_t FLaneLength = 0;
  IArgon2ParametersPtr FParameters;
  std::vector<uint8_t> FPassword;
  std::vector<uint8_t> FResult;
  TCompressFn FCompress = nullptr; // the compression path this run uses
  bool FDerived = false;
};
