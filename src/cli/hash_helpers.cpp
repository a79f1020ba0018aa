// Helpers the hashing commands share (the --all list and its texts, the
// algorithm-list parser, the all-algorithms table, the clipboard) and those
// every command shares: the output streams, the version text, list values
// and the folder lister.
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/version.h"
#include "cli/hash_helpers.h"
#include "cli/output.h"
#include "hash/algorithm.h"
#include "hash/file.h"
#include "logger/console.h"
#include "platform/clipboard.h"
#include "platform/fs.h"
#include "security/validator.h"

namespace tallyvane::cli {
namespace {

namespace fs = std::filesystem;

// Joins names with ", " between them; an empty list gives an empty string, and {"md5", "sha1"}
// gives "md5, sha1".
std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Go's filepath.Join: the joined path, cleaned.
std::string JoinClean(const std::string& dir, const std::string& name) {
  // lexically_normal folds "." and ".." parts and repeated separators without touching the disk,
  // but it can leave a trailing slash, for example when name is empty. The loop below strips that
  // slash and keeps a lone "/" as the root.
  std::string joined = (fs::path(dir) / name).lexically_normal().string();
  while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  return joined;
}

}  // namespace

// Out goes through the logger's stdout writer. Err flushes that writer first, so text already
// queued for stdout appears before the error, and then writes straight to stderr.
void Out(std::string_view text) { logger::WriteOut(text); }
void Err(std::string_view text) {
  logger::FlushOut();
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// Flushes and closes stdout and reports a write failure once on stderr. It returns the status the
// program should end with: the given status when nothing failed or when it is already nonzero,
// otherwise 128+SIGPIPE for a closed pipe, or 1 for any other failure.
int CloseOutput(int status) {
  // errno is cleared so that a value left by an earlier call is not taken as the flush's reason.
  errno = 0;
  bool failed = std::fflush(stdout) != 0;
  // The first failure says best why the output is incomplete.
  int reason = logger::FirstOutErrno();
  // When the logger recorded no error, the errno set by fflush is used. It may still be 0, and
  // then "write error" is printed below.
  if (failed && reason == 0) reason = errno;
  // ferror catches a failure recorded on the stream by an earlier write, even when this flush
  // succeeded.
  failed = failed || std::ferror(stdout) != 0 || reason != 0;
  errno = 0;
  // Some file systems report a failed write only when the file is closed.
  // A descriptor that was never open is no failure while nothing was
  // written to it.
  if (std::fclose(stdout) != 0 && !failed && errno != EBADF) {
    // Only a close failure after an otherwise clean run sets the reason, so an earlier, more
    // telling reason is never replaced.
    failed = true;
    reason = errno;
  }
  if (!failed) return status;
  // A reader that stopped early (`| head`) is no error worth a word; the
  // status is the one a shell shows for a program the closed pipe ended.
  if (reason == EPIPE) return status != 0 ? status : 128 + SIGPIPE;
  std::string why = reason != 0 ? base::ErrnoText(reason) : std::string("write error");
  std::string text = fmt::format("Error: could not write the output: {}\n", why);
  std::fwrite(text.data(), 1, text.size(), stderr);
  // A failed write turns a successful run into status 1 but keeps an earlier nonzero status.
  return status != 0 ? status : 1;
}

std::string versionText() { return std::string(base::kTaggedVersion); }

// Splits every value at commas, trims each piece and drops empty ones; duplicates are kept. {"md5,
// sha1", ",,xxh3"} gives md5, sha1, xxh3 in that order.
std::vector<std::string> splitList(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const std::string& value : values) {
    size_t start = 0;
    // The loop runs while start <= size so that the piece after the last comma is handled. For
    // "a,", start reaches 2, an empty piece is found and dropped, then start becomes 3 and the
    // loop ends.
    while (start <= value.size()) {
      size_t comma = value.find(',', start);
      if (comma == std::string::npos) comma = value.size();
      std::string_view item = base::TrimSpace(std::string_view(value).substr(start, comma - start));
      if (!item.empty()) out.emplace_back(item);
      start = comma + 1;
    }
  }
  return out;
}

// The function-local static is built once, on the first call, and callers share it by reference.
// Its order is the order in which the all-algorithms table prints.
const std::vector<std::string>& allFlagAlgorithms() {
  static const std::vector<std::string> kAll = {
      "md5",      "sha1",    "sha256",     "sha512",     "blake3",        "sha3-256",
      "sha3-512", "blake2b", "keccak-256", "ripemd-160", "kangarootwelve"};
  return kAll;
}

// The count comes from the list's size, so both this text and AllFlagUsage follow any change to
// the list.
std::string AllAlgorithmsPhrase() {
  return fmt::format("all {} cryptographic algorithms (xxHash checksums: use --algorithm)",
                     allFlagAlgorithms().size());
}

std::string AllFlagUsage() {
  return fmt::format(
      "Hash with all {} cryptographic algorithms ({}); xxh64, xxh3 and xxh128 are chosen with "
      "--algorithm",
      allFlagAlgorithms().size(), JoinNames(allFlagAlgorithms()));
}

// Upper-cases ASCII letters only; every other byte, including UTF-8 bytes, is left as it is.
// "sha3-256" becomes "SHA3-256".
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

void PrintDefaultAlgorithmNotice() {
  Out("No algorithm specified, using default: SHA256\n");
  Out(fmt::format("Use --all for {}, or --algorithm <name> for a specific one\n\n",
                  AllAlgorithmsPhrase()));
}

// Each piece must pass both the validator and the strict parser, and the first failure ends the
// whole parse. A piece that parses to an algorithm already chosen is skipped, so typed keeps the
// first spelling.
base::Result<AlgorithmChoice> parseAlgorithmList(std::string_view text) {
  AlgorithmChoice choice;
  security::Validator v;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string_view piece = base::TrimSpace(text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // start moves on before the empty check, so the continue below cannot loop forever. With no
    // comma left, start jumps past the end.
    start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    if (piece.empty()) continue;
    if (auto st = v.ValidateAlgorithm(piece); !st) return base::Fail(st.error());
    auto algorithm = hash::ParseAlgorithmStrict(piece);
    if (!algorithm) return base::Fail(algorithm.error());
    if (std::find(choice.algorithms.begin(), choice.algorithms.end(), *algorithm) !=
        choice.algorithms.end()) {
      continue;
    }
    choice.algorithms.push_back(*algorithm);
    choice.typed.emplace_back(piece);
  }
  // A text of only commas or spaces leaves nothing chosen and is an error.
  if (choice.algorithms.empty()) return base::Fail("no hash algorithm specified");
  return choice;
}

base::Status requireSingleAlgorithm(std::string_view text, std::string_view mode) {
  // Only the presence of a comma is checked. The name itself is not validated here, and an empty
  // text passes.
  if (text.find(',') == std::string_view::npos) return {};
  return base::Fail(fmt::format(
      "{} uses one algorithm at a time; run it again for each algorithm (for example -a sha256)",
      mode));
}

// Hashes the file once for every algorithm, then prints one line per algorithm in list order. Each
// name is upper-cased and padded to 8 columns; longer names such as "KANGAROOTWELVE" are not cut
// and push their colon right.
base::Status hashFileAllAlgorithmsContext(const base::Context& ctx, const std::string& path) {
  Out(fmt::format("Calculating all hashes for: {}\n{}\n", base::PrintableName(path),
                  std::string(60, '-')));
  auto digests = hash::HashFileAlgorithmsContext(ctx, allFlagAlgorithms(), path);
  // On failure the header has already been printed, but no digest lines are.
  if (!digests) return base::Fail(digests.error());
  for (const std::string& alg : allFlagAlgorithms()) {
    Out(fmt::format("{:<8}: {}\n", Upper(alg), digests->at(alg)));
  }
  return {};
}

base::Status copyToClipboard(std::string_view text) {
  if (auto st = platform::WriteClipboard(text); !st) {
    return base::Fail(base::Error::Wrap("failed to copy to clipboard", st.error()));
  }
  return {};
}

base::Result<bool> IsFolder(const std::string& path) {
  auto st = platform::Stat(path);
  if (!st) return base::Fail(base::Error::Wrap("failed to access path", st.error()));
  return st->IsFolder();
}

// Lists one folder's names, examines each entry with Lstat, and visits every entry that is not a
// folder. Subfolders are entered only when recursive is set. A listing or Lstat error is handed to
// visit, and a failed visit stops the whole walk with its status.
base::Status WalkFolder(const std::string& dir, bool recursive, const WalkVisitor& visit) {
  auto names = platform::ListFolderNames(dir);
  // visit's status is returned as it is, so a visitor that accepts the error skips this folder and
  // the walk goes on.
  if (!names) return visit(dir, &names.error());
  for (const std::string& name : *names) {
    std::string path = JoinClean(dir, name);
    auto st = platform::Lstat(path);
    if (!st) {
      if (auto v = visit(path, &st.error()); !v) return v;
    } else if (!st->IsFolder()) {
      if (auto v = visit(path, nullptr); !v) return v;
    } else if (recursive) {
      if (auto walked = WalkFolder(path, recursive, visit); !walked) return walked;
    }
  }
  return {};
}

base::Result<std::vector<std::string>> getAllFilesFromFolder(const std::string& folder,
                                                             bool recursive) {
  std::vector<std::string> out;
  // A link the user named is followed, as sha256sum and find -H do; links
  // met inside the walk are not.
  auto st = platform::Stat(folder);
  if (!st) return base::Fail(st.error());
  // A path that is not a folder is returned alone, as the single file to hash.
  if (!st->IsFolder()) {
    out.push_back(folder);
    return out;
  }
  // The visitor turns any reported error into a failure. The first unreadable folder or entry
  // therefore aborts the listing, and no partial list is returned.
  auto walked = WalkFolder(folder, recursive, [&](const std::string& path, const base::Error* err) {
    if (err != nullptr) return base::Status(base::Fail(*err));
    out.push_back(path);
    return base::Status();
  });
  if (!walked) return base::Fail(walked.error());
  return out;
}

}  // namespace tallyvane::cli
