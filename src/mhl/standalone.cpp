/*
 * Routes a verification target to the right check and implements the stand-alone manifest check.
 * Verify trims the target, makes it absolute and normalised, and stats it. Folders, generation
 * files inside an ascmhl folder and chain files go to verifyHistory; any other file goes to
 * verifyStandalone. verifyStandalone reads the file once and sends anything whose version is not
 * "2.x" to verifyLegacy. Otherwise it wraps the manifest in a one-generation History held by a
 * scan, so the shared checkFiles can compare it against files found beneath the root.
 */
#include "mhl/standalone.h"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "base/format.h"
#include "mhl/legacy.h"
#include "mhl/parse.h"
#include "platform/fs.h"
#include "safeio/stable.h"

namespace tallyvane::mhl {
namespace {

namespace fs = std::filesystem;

// The name is compared after ASCII lower-casing, so "ASCMHL" or "AscMhl" also count as the history
// folder name.
bool IsHistoryFolderName(const fs::path& p) {
  return base::AsciiLower(p.filename().string()) == "ascmhl";
}

}  // namespace

base::Result<VerifyResult> Verify(const base::Context& ctx, std::string_view target,
                                  std::string_view base, const ProgressFunc& progress) {
  std::error_code ec;
  // Surrounding spaces are dropped before the path is made absolute; a failure to resolve it is
  // reported as a path error tagged "abs".
  fs::path path(base::TrimSpace(target));
  fs::path abs = fs::absolute(path, ec);
  if (ec) return base::Fail(base::MakePathError("abs", path.string(), ec.value()));
  // Normalising turns "card/Clip/../ascmhl/" into "card/ascmhl/", whose filename is empty; the
  // next line strips that, so the name test and parent_path see the ascmhl folder itself.
  abs = abs.lexically_normal();
  if (abs.has_parent_path() && abs.filename().empty()) abs = abs.parent_path();
  auto st = platform::Stat(abs);
  if (!st) return std::unexpected(st.error());
  if (st->IsFolder()) {
    // A folder with its own history, or one not named ascmhl, is verified as the root; an ascmhl
    // folder without a history inside stands for the history of the folder above it.
    if (!IsHistoryFolderName(abs) || HasHistory(abs)) return verifyHistory(ctx, abs, progress);
    return verifyHistory(ctx, abs.parent_path(), progress);
  }
  fs::path parent = abs.parent_path();
  // The extension test is case-insensitive, so "0001_….MHL" also leads to the history two levels
  // up.
  if (IsHistoryFolderName(parent) && base::AsciiLower(abs.extension().string()) == ".mhl") {
    return verifyHistory(ctx, parent.parent_path(), progress);
  }
  // A chain file always leads two levels up, even when that folder has no history; verifyHistory
  // then fails with an error naming that folder.
  if (base::AsciiLower(abs.filename().string()) == "ascmhl_chain.xml") {
    return verifyHistory(ctx, parent.parent_path(), progress);
  }
  // Every other file, whatever its extension, is read as a hash list.
  return verifyStandalone(ctx, abs, base, progress);
}

base::Result<VerifyResult> verifyStandalone(const base::Context& ctx, const fs::path& file,
                                            std::string_view base, const ProgressFunc& progress) {
  // The whole file is read once; the same bytes feed the root-element parse, the legacy reader and
  // the ASC MHL parser.
  auto bytes = safeio::ReadFileShared(file);
  if (!bytes) return std::unexpected(bytes.error());
  std::string name = file.filename().string();
  // This parse only chooses the format; its failure is wrapped with the file name, so a text file
  // reports "<name> is not a readable MHL file: …".
  auto root_element = parseXMLDocument(*bytes);
  if (!root_element) {
    return base::Fail(base::Error::WithCause(
        fmt::format("{} is not a readable MHL file: {}", name, root_element.error().Message()),
        root_element.error()));
  }
  fs::path root = file.parent_path();
  // A non-blank base replaces the manifest's folder as the root, so "  /media/card  " becomes
  // /media/card; a blank or all-space base keeps the manifest's own folder.
  if (!base::TrimSpace(base).empty()) {
    std::error_code ec;
    root = fs::absolute(fs::path(base::TrimSpace(base)), ec);
    if (ec) return base::Fail(base::MakePathError("abs", std::string(base), ec.value()));
    root = root.lexically_normal();
  }
  std::string version(base::TrimSpace(root_element->Attr("version")));
  // Any version other than "2.x", including a missing attribute, goes to the MHL 1.1 reader with
  // the same bytes and root.
  if (!version.starts_with("2.")) return verifyLegacy(ctx, *bytes, file, root, progress);

  auto parsed = parseHashList(*bytes);
  if (!parsed) return std::unexpected(parsed.error());
  VerifyResult r;
  r.Kind = RecordKind::Manifest;
  r.Root = root.string();
  r.Source = file.string();

  // A History with Rel "." lets the manifest reuse the history machinery; applyGeneration records
  // it as generation 1 under the file's name.
  auto h = std::make_unique<History>();
  h->Root = root.string();
  // Moved in rather than assigned from a literal: GCC 12 warns falsely
  // (-Wrestrict) on the inlined literal assignment here.
  h->Rel = std::string(1, '.');
  genRecord rec = h->applyGeneration(1, name, *parsed);
  // A manifest with no file entries is an error rather than a result with nothing checked.
  if (rec.files.empty()) return base::Fail(name + " lists no files");
  r.ChainIssues = h->ChainIssues;
  h->matcher = buildIgnoreMatcher(ReadHistoryIgnorePatterns(), {});

  // The scan takes ownership of the history; Histories.front() is what checkFiles uses as the root
  // for opening files.
  scan s;
  History* hist = s.adopt(std::move(h));
  s.Histories.push_back(hist);
  s.historyAt["."] = hist;
  exactLookup names;
  // Looked up beneath the root: a linked folder on the way does not lead to
  // a file, as it would not in a history's own folder walk.
  auto rootDir = platform::OpenFolder(root);
  // Only recorded paths are probed. A path enters s.Files only if it is a regular file reached
  // beneath root and each name element matches a folder listing byte for byte. So Clip/a001.mov on
  // disk leaves Clip/A001.mov missing.
  for (const auto& [rel, records] : hist->Files) {
    fs::path abs = root / rel;
    // If the root folder cannot be opened, every lookup fails, and each recorded file is then
    // treated as absent.
    auto info = rootDir ? platform::LstatBeneath(*rootDir, rel) : std::unexpected(rootDir.error());
    if (!info || !info->IsRegular()) continue;
    auto exact = names.exact(root, rel);
    // A failed folder listing aborts verification with its error instead of counting the file as
    // missing.
    if (!exact) return std::unexpected(exact.error());
    if (!*exact) continue;
    s.Files.push_back({rel, abs.string(), info->size, info->mtime, hist});
  }
  // No extra formats are requested, because folder hashes are not compared for a stand-alone
  // manifest.
  auto checked = checkFiles(ctx, hist->Files, s, {}, r, progress);
  if (!checked) return std::unexpected(checked.error());
  if (!rec.dirs.empty()) {
    r.Notes.push_back(
        "this stand-alone manifest records folder hashes; they are checked only when it is part "
        "of an ascmhl history");
  }
  // Valid needs at least one recorded file and empty Failed, Missing, ChainIssues and Unverifiable
  // lists; Notes never affect it.
  r.Valid = r.RecordedFiles >= 1 && r.Failed.empty() && r.Missing.empty() &&
            r.ChainIssues.empty() && r.Unverifiable.empty();
  return r;
}

}  // namespace tallyvane::mhl
