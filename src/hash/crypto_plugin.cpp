// libtallyvane-crypto.so: the table of hash/crypto_table.h, filled by the
// linker from libcrypto, which the plugin links as any library does, so
// the packaging tools see what it needs. Linked as C: nothing here may use
// a C++ run-time.
#include "hash/crypto_table.h"

namespace {
constexpr tallyvane::hash::CryptoTable kTable = {
    .version = tallyvane::hash::kCryptoTableVersion,
    .init = &OPENSSL_init_crypto,
    .md_fetch = &EVP_MD_fetch,
    .ctx_new = &EVP_MD_CTX_new,
    .ctx_free = &EVP_MD_CTX_free,
    .ctx_copy = &EVP_MD_CTX_copy_ex,
    .init_ex = &EVP_DigestInit_ex,
    .update = &EVP_DigestUpdate,
    .final_ex = &EVP_DigestFinal_ex,
};
}  // namespace

extern "C" __attribute__((visibility("default"))) const tallyvane::hash::CryptoTable*
tallyvane_crypto_plugin() {
  return &kTable;
}
