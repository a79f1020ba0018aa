/*
 * Recognises the program's temporary and partial-copy names from the patterns in the header. Each
 * temporary family must match exactly: prefix, 32 lower-case hex digits, suffix. Partial copies
 * are matched by a suffix in any letter case.
 */
#include "safeio/temp_names.h"

namespace tallyvane::safeio {
namespace {

// kHistoryTemp is left out, so IsOwnTempName never matches history files. IsOwnWorkName adds that
// family separately.
constexpr TempPattern kHeldTemps[] = {kOutputTemp, kEvidenceTemp, kManifestTemp, kProbeTemp};

}  // namespace

bool IsTempOf(std::string_view name, const TempPattern& p) {
  // The length check comes first. It keeps substr in range, and it rejects any hex run other than
  // 32 digits.
  if (name.size() != p.prefix.size() + kTempHexDigits + p.suffix.size()) return false;
  if (!name.starts_with(p.prefix) || !name.ends_with(p.suffix)) return false;
  std::string_view hex = name.substr(p.prefix.size(), kTempHexDigits);
  return hex.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool IsOwnTempName(std::string_view name) {
  for (const TempPattern& p : kHeldTemps) {
    if (IsTempOf(name, p)) return true;
  }
  return false;
}

bool IsPartialCopyName(std::string_view name) {
  // A name no longer than the suffix is compared whole, so a name that is only the suffix matches.
  if (name.size() < kPartialSuffix.size()) return false;
  std::string_view tail = name.substr(name.size() - kPartialSuffix.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    // Only ASCII letters are lower-cased, which is enough because the suffix is lower-case ASCII:
    // "clip.mov.TALLYVANE-PARTIAL" matches.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPartialSuffix[i]) return false;
  }
  return true;
}

bool IsOwnWorkName(std::string_view name) {
  return IsOwnTempName(name) || IsTempOf(name, kHistoryTemp) || IsPartialCopyName(name);
}

}  // namespace tallyvane::safeio
