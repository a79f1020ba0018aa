// What libtallyvane-crypto.so hands the programs: OpenSSL's libcrypto as one
// versioned table of the C functions the MD5 and SHA-512 hashers call
// (library_hashers.cpp). Opened the first time one of those digests is
// asked for, never when a program starts: binding libcrypto costs every run
// several milliseconds, and most runs (the default SHA-256 among them)
// never call it.
#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdint.h>

namespace tallyvane::hash {

// Raised whenever a member of CryptoTable is added, removed, moved or
// changes its type.
inline constexpr uint32_t kCryptoTableVersion = 1;

inline constexpr const char* kCryptoPluginFileName = "libtallyvane-crypto.so";
inline constexpr const char* kCryptoPluginEntry = "tallyvane_crypto_plugin";

struct CryptoTable {
  // First, and kept first in every version.
  uint32_t version = 0;

  decltype(&::OPENSSL_init_crypto) init = nullptr;
  decltype(&::EVP_MD_fetch) md_fetch = nullptr;
  decltype(&::EVP_MD_CTX_new) ctx_new = nullptr;
  decltype(&::EVP_MD_CTX_free) ctx_free = nullptr;
  decltype(&::EVP_MD_CTX_copy_ex) ctx_copy = nullptr;
  decltype(&::EVP_DigestInit_ex) init_ex = nullptr;
  decltype(&::EVP_DigestUpdate) update = nullptr;
  decltype(&::EVP_DigestFinal_ex) final_ex = nullptr;
};

}  // namespace tallyvane::hash
