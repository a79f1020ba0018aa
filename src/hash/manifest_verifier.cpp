/*
 * Parses a checksum list through a cancellable reader, opens the chosen base folder and rehashes
 * every listed path beneath it. Each path is tallied as passed, mismatched, missing or unreadable.
 * Entries are first grouped by path, so a file listed under several algorithms is read once and
 * counted once. Setup failures and cancellation end the run through result.error, and counts
 * gathered before a cancellation stay in the result.
 */
#include "hash/manifest_verifier.h"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>
#include <unordered_map>

#include "base/format.h"
#include "hash/manifest_hashing.h"
#include "hash/manifest_reader.h"
#include "platform/files.h"
#include "safeio/stable.h"

namespace tallyvane::hash {

namespace {

// The entry pointers point into the vector given to GroupByPath and stay valid only while that
// vector lives.
struct ListedFile {
  std::string path;
  std::vector<const ManifestEntry*> entries;
};

// Entries grouped by path, in the order each path first appears.
std::vector<ListedFile> GroupByPath(const std::vector<ManifestEntry>& entries) {
  std::vector<ListedFile> files;
  std::unordered_map<std::string, size_t> index;
  for (const ManifestEntry& e : entries) {
    // Grouping uses manifestPathKey, not the raw text. try_emplace keeps the first index for a
    // repeated key, so later entries join the first-seen path.
    auto [it, added] = index.try_emplace(manifestPathKey(e.Path), files.size());
    if (added) files.push_back({e.Path, {}});
    files[it->second].entries.push_back(&e);
  }
  return files;
}

// A listed file, or a folder on its way, is not there.
bool IsNotExist(const base::Error& err) { return err.Errno() == ENOENT || err.Errno() == ENOTDIR; }

// All of a file's algorithms are hashed in one pass. A failure is classified in order:
// cancellation first, which is stored as result.error without a count; then not-found, which
// counts as missing; anything else counts as unreadable.
void CheckFile(const base::Context& ctx, const platform::File& base, const ListedFile& file,
               ManifestVerification& result) {
  std::vector<Algorithm> algorithms;
  for (const ManifestEntry* e : file.entries) algorithms.push_back(e->Algorithm);
  auto digests = hashManifestFileContext(ctx, base, file.path, algorithms);
  if (!digests) {
    if (auto err = ctx.Err()) {
      result.error = *err;
    } else if (IsNotExist(digests.error())) {
      ++result.missing;
      result.problems.push_back("MISSING: " + base::PrintableName(file.path));
    } else {
      ++result.unreadable;
      result.problems.push_back(
          fmt::format("UNREADABLE: {}: {}", base::PrintableName(file.path), digests.error().Message()));
    }
    return;
  }
  bool differs = false;
  for (const ManifestEntry* e : file.entries) {
    // A file is counted once as mismatched but gets one line per differing algorithm. For example,
    // a.mov listed under sha256 and xxh64 gives two lines.
    if ((*digests)[e->Algorithm] == e->Hash) continue;
    differs = true;
    result.problems.push_back(
        fmt::format("MISMATCH: {} [{}]", base::PrintableName(file.path), e->Algorithm));
  }
  ++(differs ? result.mismatched : result.passed);
}

}  // namespace

ManifestVerification VerifyManifestContext(const base::Context& ctx, ByteSource& list,
                                           const std::string& base_path) {
  ManifestVerification result;
  manifestContextReader reader(ctx, list);
  auto parsed = parseManifest(reader);
  if (!parsed) {
    result.error = parsed.error();
    return result;
  }
  // A blank base is refused rather than falling back to the header's base path; the header only
  // shapes the message.
  if (base::TrimSpace(base_path).empty()) {
    result.error = base::Error(
        parsed->header.BasePath.empty()
            ? std::string("choose the folder to verify")
            : fmt::format("choose the folder to verify; this manifest was made for {} and "
                          "Tallyvane will not assume the files are still there",
                          parsed->header.BasePath));
    return result;
  }
  auto base = platform::OpenFolderPath(base_path);
  if (!base) {
    result.error = base::Error::Wrap("open verification base directory", base.error());
    return result;
  }
  std::vector<ListedFile> files = GroupByPath(parsed->entries);
  // total is set before any hashing, so a cancelled run still reports the full number of distinct
  // paths.
  result.total = static_cast<int64_t>(files.size());
  for (const ListedFile& file : files) {
    // Checked before each file, so a cancellation raised while one file is hashed stops the run
    // before the next file is opened.
    if (auto err = ctx.Err()) {
      result.error = *err;
      return result;
    }
    CheckFile(ctx, *base, file, result);
    if (result.error) return result;
  }
  return result;
}

ManifestVerification VerifyManifestFromFileContext(const base::Context& ctx,
                                                   const std::filesystem::path& list_path,
                                                   const std::string& base) {
  std::string folder = base;
  // A blank base means the list's own folder. The path is made absolute first, so a bare file name
  // still has a parent.
  if (base::TrimSpace(base).empty()) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(list_path, ec);
    if (ec) {
      ManifestVerification result;
      result.error = base::SystemError(ec.value());
      return result;
    }
    folder = abs.parent_path().string();
  }
  auto file = safeio::OpenStable(list_path);
  if (!file) {
    ManifestVerification result;
    result.error = base::Error::Wrap("open manifest", file.error());
    return result;
  }
  FileSource source(*file);
  return VerifyManifestContext(ctx, source, folder);
}

// Any error, including a dangling link or a path through a regular file, gives false.
bool FileExists(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  return !ec && status.type() != std::filesystem::file_type::not_found;
}

}  // namespace tallyvane::hash
