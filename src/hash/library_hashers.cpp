#include "hash/library_hashers.h"

#include <gcrypt.h>

#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "hash/crypto_table.h"
#include "platform/plugin.h"

namespace tallyvane::hash {
namespace {

struct PrimitiveInfo {
  const char* openssl_name;  // nullptr: not offered by OpenSSL
  int gcrypt_algo;
  size_t size;
  size_t block_size;
};

const PrimitiveInfo& Info(Primitive p) {
  static const PrimitiveInfo kInfo[] = {
      {"MD5", GCRY_MD_MD5, 16, 64},
      {"SHA1", GCRY_MD_SHA1, 20, 64},
      {"SHA256", GCRY_MD_SHA256, 32, 64},
      {"SHA512", GCRY_MD_SHA512, 64, 128},
      {"SHA3-256", GCRY_MD_SHA3_256, 32, 136},
      {"SHA3-512", GCRY_MD_SHA3_512, 64, 72},
      {"RIPEMD160", GCRY_MD_RMD160, 20, 64},
      {nullptr, GCRY_MD_BLAKE2B_256, 32, 128},
  };
  return kInfo[static_cast<int>(p)];
}

// A library that cannot set up a digest it offers has run out of memory or is
// locked down by policy; there is no digest to give, so this is not an
// expected failure.
[[noreturn]] void LibraryFailure(const char* library, const char* what) {
  throw std::runtime_error(std::string(library) + ": cannot set up " + what);
}

using Crypto = CryptoTable;

// The plugin once per process; nullptr when it cannot be opened (missing,
// from another build, or libcrypto itself missing), and the digests then
// come from libgcrypt.
const Crypto* LoadCrypto() {
  static const Crypto* const api = []() -> const Crypto* {
    auto path = platform::PluginPath(kCryptoPluginFileName);
    if (!path) return nullptr;
    auto table = platform::OpenPluginTable<Crypto>(path->string(), kCryptoPluginEntry,
                                                   kCryptoTableVersion, "crypto");
    if (!table) return nullptr;
    // The system's OpenSSL configuration says nothing about digests we
    // need; reading it is most of what setting the library up costs.
    return (*table)->init(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1 ? *table : nullptr;
  }();
  return api;
}

// Fetching a digest once per process saves the provider lookup per hasher.
const EVP_MD* FetchOpenSsl(const Crypto& api, Primitive p) {
  static const EVP_MD* fetched[8] = {};
  static std::once_flag once[8];
  int i = static_cast<int>(p);
  std::call_once(once[i], [&] { fetched[i] = api.md_fetch(nullptr, Info(p).openssl_name, nullptr); });
  if (fetched[i] == nullptr) LibraryFailure("OpenSSL", Info(p).openssl_name);
  return fetched[i];
}

class OpenSslHasher final : public Hasher {
 public:
  OpenSslHasher(const Crypto& api, const EVP_MD* md, const PrimitiveInfo& info)
      : api_(api), md_(md), info_(info), ctx_(api.ctx_new(), CtxFree{&api}) {
    if (ctx_ == nullptr) throw std::bad_alloc();
    Reset();
  }
  void Write(std::span<const uint8_t> data) override {
    api_.update(ctx_.get(), data.data(), data.size());
  }
  std::vector<uint8_t> Sum() const override {
    Ctx copy(api_.ctx_new(), CtxFree{&api_});
    if (copy == nullptr || api_.ctx_copy(copy.get(), ctx_.get()) != 1) {
      LibraryFailure("OpenSSL", info_.openssl_name);
    }
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    api_.final_ex(copy.get(), out.data(), &n);
    out.resize(n);
    return out;
  }
  void Reset() override {
    if (api_.init_ex(ctx_.get(), md_, nullptr) != 1) {
      LibraryFailure("OpenSSL", info_.openssl_name);
    }
  }
  size_t Size() const override { return info_.size; }
  size_t BlockSize() const override { return info_.block_size; }

 private:
  struct CtxFree {
    const Crypto* api;
    void operator()(EVP_MD_CTX* c) const { api->ctx_free(c); }
  };
  using Ctx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

  const Crypto& api_;
  const EVP_MD* md_;
  const PrimitiveInfo& info_;
  Ctx ctx_;
};

void InitGcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Another part of the process may already have set the library up.
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return;
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

class GcryptHasher final : public Hasher {
 public:
  explicit GcryptHasher(const PrimitiveInfo& info) : info_(info) {
    gcry_md_hd_t h = nullptr;
    if (gcry_md_open(&h, info.gcrypt_algo, 0) != 0) LibraryFailure("libgcrypt", "a digest");
    handle_.reset(h);
  }
  void Write(std::span<const uint8_t> data) override {
    gcry_md_write(handle_.get(), data.data(), data.size());
  }
  std::vector<uint8_t> Sum() const override {
    gcry_md_hd_t copy = nullptr;
    if (gcry_md_copy(&copy, handle_.get()) != 0) LibraryFailure("libgcrypt", "a digest copy");
    Handle owned(copy);
    const unsigned char* digest = gcry_md_read(copy, info_.gcrypt_algo);
    return std::vector<uint8_t>(digest, digest + info_.size);
  }
  void Reset() override { gcry_md_reset(handle_.get()); }
  size_t Size() const override { return info_.size; }
  size_t BlockSize() const override { return info_.block_size; }

 private:
  struct Close {
    void operator()(gcry_md_hd_t h) const { gcry_md_close(h); }
  };
  using Handle = std::unique_ptr<gcry_md_handle, Close>;

  const PrimitiveInfo& info_;
  Handle handle_;
};

}  // namespace

std::unique_ptr<Hasher> NewOpenSslHasher(Primitive p) {
  if (Info(p).openssl_name == nullptr) return nullptr;
  const Crypto* api = LoadCrypto();
  if (api == nullptr) return nullptr;
  return std::make_unique<OpenSslHasher>(*api, FetchOpenSsl(*api, p), Info(p));
}

std::unique_ptr<Hasher> NewGcryptHasher(Primitive p) {
  InitGcrypt();
  return std::make_unique<GcryptHasher>(Info(p));
}

// Measured on an x86-64 server processor with SHA extensions and AVX-512:
// OpenSSL is about a tenth faster for MD5 and SHA-512 and level for SHA-1 and
// SHA-256 (both use the SHA instructions); libgcrypt is about a tenth faster
// for SHA3, about two fifths faster for RIPEMD-160, and alone offers
// BLAKE2b-256. Where they are level libgcrypt wins: setting it up costs a
// small part of what OpenSSL's provider set-up does, which shows when a
// script hashes one small file per process with the default SHA-256.
std::unique_ptr<Hasher> NewLibraryHasher(Primitive p) {
  switch (p) {
    case Primitive::kSha1:
    case Primitive::kSha256:
    case Primitive::kSha3_256:
    case Primitive::kSha3_512:
    case Primitive::kRipemd160:
    case Primitive::kBlake2b256:
      return NewGcryptHasher(p);
    default:
      if (auto h = NewOpenSslHasher(p)) return h;
      return NewGcryptHasher(p);
  }
}

}  // namespace tallyvane::hash
