/*
 * Checks paths, algorithm names, file sizes and expected hash strings, each returning an empty
 * Status on success or a failed one carrying a coded error. Path checks run from cheap to costly:
 * emptiness, byte length, NUL, control characters, then a stat of the lexically cleaned path and,
 * for a folder, one listing. One table of hash names with their hex lengths serves both the
 * algorithm check and the hash-string check. AccessError turns stat and listing failures into
 * coded errors by errno.
 */
#include "security/validator.h"

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

#include "base/format.h"
#include "errors/tallyvane_error.h"
#include "platform/fs.h"

namespace tallyvane::security {
namespace {

namespace fs = std::filesystem;
using errors::kFileNotFound;
using errors::kInvalidAlgorithm;
using errors::kPermissionDenied;

// Accepted algorithm spellings with their digest length in hexadecimal characters;
// ValidateAlgorithm uses only the names, ValidateHashString also the lengths.
constexpr std::pair<std::string_view, int> kHashLengths[] = {
    {"md5", 32},        {"sha1", 40},       {"sha256", 64},    {"sha512", 128},
    {"blake3", 64},     {"sha3-256", 64},   {"sha3-512", 128}, {"blake2b", 64},
    {"keccak-256", 64}, {"ripemd-160", 40}, {"ripemd160", 40}, {"kangarootwelve", 64},
    {"k12", 64},        {"xxh64", 16},      {"xxh3", 16},      {"xxh128", 32},
};

// C0 controls, DEL and the C1 range up to 0x9F.
bool IsControl(char32_t r) { return r <= 0x1F || (r >= 0x7F && r <= 0x9F); }

base::Status ValidatePathCharacters(std::string_view path) {
  // Steps rune by rune, so `i` and the reported position are byte offsets: a control after one
  // two-byte character is reported at position 2.
  for (size_t i = 0; i < path.size();) {
    auto [rune, width] = base::DecodeRune(path, i);
    if (IsControl(rune) && rune != '\t' && rune != '\n' && rune != '\r') {
      return base::Fail(errors::ValidationError(
          "path", std::string(path), fmt::format("control character at position {}", i)));
    }
    i += width;
  }
  return {};
}

// Lexical cleaning: repeated separators, "." and ".." resolved, no trailing
// separator (except for the root itself).
std::string CleanPath(std::string_view path) {
  // Resolves "." and ".." without touching the disk, so "nosuch/../sub" becomes "sub" even when
  // nosuch is absent; a trailing separator left by it is stripped below, while a lone "/" is kept.
  std::string cleaned = fs::path(path).lexically_normal().string();
  while (cleaned.size() > 1 && cleaned.back() == '/') cleaned.pop_back();
  return cleaned.empty() ? "." : cleaned;
}

// Listing once proves the folder is readable; the names are discarded.
base::Status ListOnce(const std::string& dir) {
  auto names = platform::ListFolderNames(dir);
  if (names) return {};
  return base::Fail(AccessError(names.error(), names.error().Errno(), dir, true));
}

base::Status ValidatePathAccess(std::string_view path) {
  std::string cleaned = CleanPath(path);
  auto st = platform::Stat(cleaned);
  if (!st) return base::Fail(AccessError(st.error(), st.error().Errno(), cleaned, false));
  if (st->IsFolder()) return ListOnce(cleaned);
  return {};
}

}  // namespace

// Permission errnos map to a permission error from either source. ENOENT means not found only for
// a lookup, so from a folder listing it falls to the generic kPermissionDenied wrap, which keeps
// the failure's message.
base::Error AccessError(const base::Error& failure, int err, std::string_view path,
                        bool directory) {
  std::string p(path);
  if (err == EACCES || err == EPERM) {
    return errors::PermissionError(p, directory ? "read directory" : "read");
  }
  if (!directory && err == ENOENT) {
    return errors::New(kFileNotFound, "file not found").WithContext("path", p);
  }
  return errors::Wrap(failure, kPermissionDenied,
                      directory ? "failed to read directory" : "failed to access path");
}

base::Status Validator::ValidateFilePath(std::string_view path) const {
  if (path.empty()) {
    return base::Fail(errors::ValidationError("path", std::string(path), "path cannot be empty"));
  }
  // Counted in bytes: 2049 two-byte characters are 4098 bytes and fail, though they are fewer than
  // 4096 characters.
  if (path.size() > kMaxPathBytes) {
    return base::Fail(
        errors::ValidationError("path", std::string(path),
                                fmt::format("path too long (max {} characters)", kMaxPathBytes)));
  }
  // Runs before the control scan, so a NUL, itself a control, gives a security error instead of a
  // validation error.
  if (path.find('\0') != std::string_view::npos) {
    return base::Fail(errors::SecurityError("path validation", "null byte detected in path"));
  }
  if (auto st = ValidatePathCharacters(path); !st) return st;
  return ValidatePathAccess(path);
}

base::Status Validator::ValidateAlgorithm(std::string_view name) const {
  // Tested before trimming: a blank name passes here, trims to "" and is refused below as unknown.
  if (name.empty()) {
    return base::Fail(
        errors::ValidationError("algorithm", std::string(name), "algorithm cannot be empty"));
  }
  // " SHA256 " becomes "sha256"; refusals show this form.
  std::string lower = base::AsciiLower(base::TrimSpace(name));
  for (const auto& [known, length] : kHashLengths) {
    if (known == lower) return {};
  }
  return base::Fail(errors::New(kInvalidAlgorithm, fmt::format("invalid hash algorithm: {}", lower))
                        .WithContext("algorithm", lower));
}

base::Status Validator::ValidateFileSize(std::string_view path) const {
  std::string p(path);
  auto st = platform::Stat(p);
  if (!st) {
    if (st.error().Errno() == ENOENT) {
      return base::Fail(errors::New(kFileNotFound, "file not found").WithContext("path", p));
    }
    return base::Fail(errors::Wrap(st.error(), kPermissionDenied, "failed to get file info"));
  }
  // Only a regular file has a size to check; for a device or a pipe only
  // existence counts.
  if (!st->IsRegular() || max_file_size_ <= 0) return {};
  const int64_t size = st->size;
  // Equal passes: with a limit of 10, a 10-byte file is accepted.
  if (size > max_file_size_) {
    return base::Fail(
        errors::New(errors::kFileTooLarge,
                    fmt::format("file size {} exceeds maximum {}", size, max_file_size_))
            .WithContext("file_size", size)
            .WithContext("max_size", max_file_size_));
  }
  return {};
}

base::Status ValidateHashString(std::string_view hash, std::string_view algorithm) {
  if (hash.empty()) {
    return base::Fail(errors::ValidationError("hash", std::string(hash), "hash cannot be empty"));
  }
  // Lowercased but not trimmed, unlike ValidateAlgorithm, so " md5" is unknown.
  std::string lower = base::AsciiLower(algorithm);
  int expected = -1;
  for (const auto& [known, length] : kHashLengths) {
    if (known == lower) expected = length;
  }
  if (expected < 0) {
    return base::Fail(
        errors::New(kInvalidAlgorithm, fmt::format("invalid hash algorithm: {}", lower))
            .WithContext("algorithm", lower));
  }
  // Length is checked before content: a short string reports its length even if it is also not
  // hexadecimal.
  if (hash.size() != static_cast<size_t>(expected)) {
    return base::Fail(errors::ValidationError(
        "hash", std::string(hash),
        fmt::format("invalid length for {} (expected {}, got {})", lower, expected, hash.size())));
  }
  for (char c : hash) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) {
      return base::Fail(
          errors::ValidationError("hash", std::string(hash), "hash must be hexadecimal"));
    }
  }
  return {};
}

}  // namespace tallyvane::security
