/*
 * Implements the path rules behind a copy: mount-table lookups exposed through the replaceable
 * isMountPoint and volumeLabel, path cleaning, Unicode-aware trimming and lower-casing, and the
 * mapping of text to a folder name. sourceTopName chains them: cleanAbsolute, then isVolumeRoot
 * (which calls isMountPoint on each use), then the label, then safeFolderName, then a fixed
 * fallback. safeFolderName itself runs trimSpace, replaceUnsafe and trimRightAny before its
 * reserved-name checks. Replacing isMountPoint or volumeLabel changes the result of every later
 * call.
 */
#include "transfer/paths.h"

#include <utf8proc.h>

#include <array>
#include <optional>

#include "base/format.h"
#include "platform/volumes.h"

namespace tallyvane::transfer {

namespace fs = std::filesystem;

namespace {

// The mount at exactly `path`; of several there, the last, which hides the
// others.
std::optional<platform::MountEntry> MountAt(const fs::path& path) {
  // The mount table is read again on every call; if it cannot be read, the path counts as no mount
  // point and as having no label.
  auto mounts = platform::ReadMountTable(platform::VolumeSources{}.mount_table);
  if (!mounts) return std::nullopt;
  std::optional<platform::MountEntry> found;
  for (const platform::MountEntry& m : *mounts) {
    // This is an exact path comparison, so callers pass cleanAbsolute output, which has no
    // trailing separator to cause a miss.
    if (fs::path(m.mount_point) == path) found = m;
  }
  return found;
}

}  // namespace

std::function<bool(const fs::path&)> isMountPoint = [](const fs::path& path) {
  return MountAt(path).has_value();
};

LabelFunc volumeLabel = [](const fs::path& root) {
  std::optional<platform::MountEntry> mount = MountAt(root);
  // With no mount there, the label is empty, and sourceTopName treats that like an unlabeled
  // volume.
  return mount ? platform::VolumeLabel(*mount) : std::string();
};

namespace {

// White space as Unicode defines it (Latin-1 and the separators).
bool IsSpaceRune(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // This covers the run of typographic spaces U+2000 to U+200A; U+200B lies outside it and is
      // not trimmed.
      return r >= 0x2000 && r <= 0x200A;
  }
}

bool IsReservedDeviceName(std::string_view name) {
  // Only the text before the first dot counts, so "nul.tar.gz" gives the stem "NUL"; with no dot,
  // find returns npos and the whole name is kept.
  std::string stem = std::string(name.substr(0, name.find('.')));
  for (char& c : stem) {
    // Only ASCII letters are upper-cased, which is all the reserved names need, e.g. "conin$"
    // becomes "CONIN$".
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static constexpr std::array<std::string_view, 6> kReserved = {"CON", "PRN",    "AUX",
                                                                "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view r : kReserved) {
    if (stem == r) return true;
  }
  // Only the digits 1 to 9 are reserved: "COM0" fails the digit test and "COM10" fails the length
  // test.
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

fs::path cleanAbsolute(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  // If the working folder cannot be found, the path is kept as given and is still normalized
  // below.
  if (ec) abs = path;
  abs = abs.lexically_normal();
  // lexically_normal keeps a trailing separator as an empty filename, so "/a/b/" becomes "/a/b";
  // "/" has no relative path and is left alone.
  if (abs.has_relative_path() && !abs.has_filename()) abs = abs.parent_path();
  return abs;
}

base::Result<fs::path> absolutePath(std::string_view text) {
  // The text is trimmed before it becomes a path, so "  rel/ \n" does not keep the spaces and
  // newline as part of a name.
  fs::path path(std::string(trimSpace(text)));
  if (path.is_relative()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return base::Fail(base::Error::Wrap("getwd", base::SystemError(ec.value())));
    path = cwd / path;
  }
  return cleanAbsolute(path);
}

std::string_view trimSpace(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    auto [r, n] = base::DecodeRune(text, start);
    if (!IsSpaceRune(r)) break;
    start += n;
  }
  size_t end = text.size();
  while (end > start) {
    size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    auto [r, n] = base::DecodeRune(text, begin);
    // A character that does not decode to exactly `end` is left in place, so trimming stops there.
    if (begin + n != end || !IsSpaceRune(r)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::string_view trimRightAny(std::string_view s, std::string_view chars) {
  size_t end = s.find_last_not_of(chars);
  // When every byte is in `chars`, the result is an empty view.
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

std::string_view trimAny(std::string_view s, std::string_view chars) {
  s = trimRightAny(s, chars);
  size_t start = s.find_first_not_of(chars);
  return start == std::string_view::npos ? std::string_view() : s.substr(start);
}

std::string replaceUnsafe(std::string_view text, bool latin1Controls) {
  static constexpr std::string_view kUnsafe = "<>:\"/\\|?*";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto [r, n] = base::DecodeRune(text, i);
    i += n;
    bool control = r < 0x20 || (latin1Controls && r >= 0x7F && r <= 0x9F);
    // The r < 0x80 guard matters because the cast keeps only the low byte: U+013C would otherwise
    // read as '<' and be replaced.
    if (control || (r < 0x80 && kUnsafe.find(static_cast<char>(r)) != std::string_view::npos)) {
      out += '_';
    } else {
      base::AppendRune(out, r);
    }
  }
  return out;
}

std::string lowerText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto [r, n] = base::DecodeRune(text, i);
    base::AppendRune(out,
                     static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r))));
    i += n;
  }
  return out;
}

bool isVolumeRoot(const fs::path& path) {
  if (path.empty()) return false;
  fs::path clean = cleanAbsolute(path);
  // isMountPoint is replaceable and may be empty, so it is tested before it is called; "/" always
  // equals its own root_path.
  return clean == clean.root_path() || (isMountPoint && isMountPoint(clean));
}

bool isVolumeSystemFolder(const fs::path& sourceRoot, const fs::path& entry) {
  fs::path root = cleanAbsolute(sourceRoot);
  fs::path clean = cleanAbsolute(entry);
  // Comparing parent_path with the root accepts only direct children, so card/DCIM/$RECYCLE.BIN is
  // rejected.
  if (clean.parent_path() != root || !isVolumeRoot(root)) return false;
  std::string name = base::AsciiLower(clean.filename().string());
  return name == "system volume information" || name == "$recycle.bin";
}

std::string sourceTopName(const fs::path& source, const LabelFunc& label) {
  fs::path clean = cleanAbsolute(source);
  // A path that is not a volume root returns its base name unchanged, without going through
  // safeFolderName.
  if (!isVolumeRoot(clean)) return clean.filename().string();
  if (label) {
    std::string name = safeFolderName(label(clean));
    if (!name.empty()) return name;
  }
  // A mounted volume without a label is known by the folder it is mounted on.
  std::string name = safeFolderName(clean.filename().string());
  // "/" has an empty filename, so it always falls through to "Volume".
  return name.empty() ? "Volume" : name;
}

std::string safeFolderName(std::string_view text) {
  // Spaces are trimmed before mapping and trailing spaces and dots after it: " A002 . " becomes
  // "A002 ." and then "A002".
  std::string mapped = replaceUnsafe(trimSpace(text), /*latin1Controls=*/true);
  std::string_view name = trimRightAny(mapped, " .");
  if (trimAny(name, "_").empty()) return "";
  if (IsReservedDeviceName(name)) return "";
  return std::string(name);
}

bool within(const fs::path& path, const fs::path& folder) {
  fs::path rel = path.lexically_relative(folder);
  // lexically_relative gives an empty path when no relation can be formed, for example with
  // different roots.
  if (rel.empty()) return false;
  if (rel == ".") return true;
  // Only a first element of exactly ".." means the path is outside the folder; "..a" is an
  // ordinary name.
  return *rel.begin() != "..";
}

}  // namespace tallyvane::transfer
