// Exceptions with which the cipher objects refuse misuse. Each carries a
// fixed English message. Out-of-range values use EArgumentOutOfRange from
// tv_hash.h.
#pragma once

#include <stdexcept>

// An argument that is not acceptable (wrong parameter object, key or IV length).
class EArgumentError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A required argument that is missing or empty.
class EArgumentNil : public EArgumentError {
public:
  using EArgumentError::EArgumentError;
};

// An operation on an object that is not ready for it (no key yet).
class EInvalidOperation : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// An input or output buffer shorter than the operation needs.
class EDataLengthError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// An output buffer shorter than the operation needs.
class EOutputLengthError : public EDataLengthError {
public:
  using EDataLengthError::EDataLengthError;
};
