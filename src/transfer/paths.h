// The path rules of a verified copy: which sources are volume roots, the
// name a source is copied as, the rule that makes text a usable folder name,
// and containment of one path in another.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tallyvane::transfer {

using LabelFunc = std::function<std::string(const std::filesystem::path&)>;

// Replaceable volume queries; the defaults read the mount table. Tests swap
// them to play a mounted card without mounting one.
// True when the path is exactly where a file system is mounted.
extern std::function<bool(const std::filesystem::path&)> isMountPoint;
// The volume label of the file system mounted at the path; empty if none.
extern LabelFunc volumeLabel;

// `path` made absolute and lexically clean, without a trailing separator.
std::filesystem::path cleanAbsolute(const std::filesystem::path& path);
// A path typed by a user or caller: trimmed of white space, then made
// absolute and clean; fails only when the working folder cannot be found.
[[nodiscard]] base::Result<std::filesystem::path> absolutePath(std::string_view text);

// Trims white space at both ends, as Unicode defines it.
std::string_view trimSpace(std::string_view text);
// Lower-cases every letter as Unicode's simple case mapping does.
std::string lowerText(std::string_view text);
// Trims any of `chars` from the end, or from both ends.
std::string_view trimRightAny(std::string_view s, std::string_view chars);
std::string_view trimAny(std::string_view s, std::string_view chars);
// Replaces by "_" every control character below U+0020 (and U+007F to U+009F
// as well when `latin1Controls`) and each character that file systems refuse
// in names (< > : " / \ | ? *); invalid UTF-8 becomes U+FFFD.
std::string replaceUnsafe(std::string_view text, bool latin1Controls);

// True for "/" and for every mount point.
bool isVolumeRoot(const std::filesystem::path& path);

// True when `entry` sits directly in `sourceRoot`, that root is a volume
// root, and the entry's name is one of the folders Windows keeps at the top
// of a drive ("System Volume Information", "$RECYCLE.BIN", any case).
bool isVolumeSystemFolder(const std::filesystem::path& sourceRoot,
                          const std::filesystem::path& entry);

// The name a source is copied as: its base name, or for a volume root its
// label, else the mount point's own name, else "Volume".
std::string sourceTopName(const std::filesystem::path& source, const LabelFunc& label);

// `text` as a folder name that every file system accepts, or empty when
// nothing usable is left or the name is reserved on Windows.
std::string safeFolderName(std::string_view text);

// True when `path` is `folder` or lies below it (both absolute and clean).
bool within(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace tallyvane::transfer
