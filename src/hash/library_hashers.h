// The hashers taken from the system's crypto libraries (OpenSSL's libcrypto
// and libgcrypt), and the choice of library per primitive.
#pragma once

#include <memory>

#include "hash/algorithm.h"

namespace tallyvane::hash {

enum class Primitive {
  kMd5,
  kSha1,
  kSha256,
  kSha512,
  kSha3_256,
  kSha3_512,
  kRipemd160,
  kBlake2b256
};

// The hasher of the library that is faster for `p`.
std::unique_ptr<Hasher> NewLibraryHasher(Primitive p);

// One library each; nullptr when that library lacks the primitive (OpenSSL
// has no BLAKE2b with a 32-byte digest in its parameter block) or, for
// OpenSSL, when libcrypto cannot be opened.
std::unique_ptr<Hasher> NewOpenSslHasher(Primitive p);
std::unique_ptr<Hasher> NewGcryptHasher(Primitive p);

}  // namespace tallyvane::hash
