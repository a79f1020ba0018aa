// The names of the files the program keeps in users' folders only while it
// works on them: one place for the writers that make them and for the
// readers that must tell them from the users' own files (clean-ups,
// checksum lists, ASC MHL generations, copies), so that the two cannot
// drift apart. A reader recognises
// each family only in the exact form its writer makes; a user's file that
// merely looks alike is the user's.
#pragma once

#include <cstddef>
#include <string_view>

namespace tallyvane::safeio {

// A family of temporary names: prefix, 32 lower-case hex digits, suffix.
struct TempPattern {
  std::string_view prefix;
  std::string_view suffix;
};
inline constexpr size_t kTempHexDigits = 32;

// The atomic writer's, the evidence package's and the checksum list's.
inline constexpr TempPattern kOutputTemp{".tallyvane-output-", ""};
inline constexpr TempPattern kEvidenceTemp{".tallyvane-evidence-", ".tmp"};
inline constexpr TempPattern kManifestTemp{".tallyvane-manifest-", ".tmp"};
// The copy's probe of whether a destination takes new files and lets them
// be deleted again.
inline constexpr TempPattern kProbeTemp{".tallyvane-preflight-", ".tmp"};
// An ASC MHL history's files being replaced, inside its "ascmhl" folder.
inline constexpr TempPattern kHistoryTemp{".tallyvane-", ".tmp"};

// A file a copy is still writing: the final name followed by this suffix
// (or, beside another copy's live one, the final name, a dot, 8 hex digits
// and this suffix). Its writer holds it under a lock, as the writers of
// the held families below do theirs, until it is moved into place or
// deleted.
inline constexpr std::string_view kPartialSuffix = ".tallyvane-partial";

// True when `name` is of the family `pattern`.
bool IsTempOf(std::string_view name, const TempPattern& pattern);
// True for the families whose writers hold a lock on their file for as long
// as they work on it (output, evidence, checksum list, probe): the ones a
// clean-up may remove once no lock is held.
bool IsOwnTempName(std::string_view name);
// True for a name that ends, in any letter case, with the partial suffix
// (a name that is only the suffix counts too): what a copy's clean-up
// removes from its destinations, so it can never be a file of a card.
bool IsPartialCopyName(std::string_view name);
// True for any file the program names while it works: every family above
// and partial copies. No such file belongs to a card: checksum lists, ASC
// MHL generations and copies all leave it out.
bool IsOwnWorkName(std::string_view name);

}  // namespace tallyvane::safeio
