// Checksum lists from the command line: generating, verifying and validating
// a list (root modes), and the `verify` command for one file and one hash.
#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/format.h"
#include "cli/hash_helpers.h"
#include "cli/log.h"
#include "cli/manifest_command.h"
#include "cli/output.h"
#include "errors/tallyvane_error.h"
#include "hash/algorithm.h"
#include "hash/file.h"
#include "hash/manifest_reader.h"
#include "hash/manifest_verifier.h"
#include "hash/manifest_writer.h"
#include "logger/console.h"
#include "logger/logger.h"
#include "safeio/tempfile.h"
#include "security/validator.h"

namespace tallyvane::cli {
namespace {

namespace fs = std::filesystem;

// At most this many problem lines are printed; with 12 problems the last printed line is "... and
// 2 more errors".
constexpr size_t kShownProblems = 10;

// Case-insensitive .txt check: LIST.TXT is kept as is, list.sha256 becomes list.sha256.txt. The
// size check keeps compare's start position inside the string for names under four characters.
bool HasTxtSuffix(const std::string& name) {
  std::string lower = base::AsciiLower(name);
  return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".txt") == 0;
}

// Printed to standard output just before ManifestAlgorithms fails, so the user sees the choices
// along with the error.
void PrintAlgorithmHelp() {
  Out("No algorithm specified for manifest generation.\n");
  Out("For most users, we recommend: --algorithm sha256\n\n");
  Out("Quick options:\n");
  Out("  --algorithm sha256     : Recommended default (secure, fast, widely supported)\n");
  Out("  --algorithm blake3     : Fastest modern option\n");
  Out(fmt::format("  --all                  : Include {}\n\n", AllAlgorithmsPhrase()));
  Out("All available algorithms:\n");
  Out("  md5, sha1, sha256, sha512, blake3, sha3-256, sha3-512,\n");
  Out("  blake2b, keccak-256, ripemd-160, kangarootwelve, xxh64, xxh3, xxh128\n\n");
  Out("Example usage:\n");
  Out("  tallyvane-cli -r --manifest myfolder_hashes --algorithm sha256 myfolder/\n");
  Out("  tallyvane-cli -r --manifest secure_hashes --algorithm blake3 myfolder/\n");
  Out("  tallyvane-cli -r --manifest complete_hashes --all myfolder/\n");
  Out("  (All manifests will be saved with .txt extension)\n");
}

// A failed Stat is reported as a missing path; only an existing non-folder gets the second
// message.
base::Status CheckFolder(const std::string& folder) {
  auto st = platform::Stat(folder);
  if (!st) return base::Fail(fmt::format("path does not exist: {}", folder));
  if (!st->IsFolder()) return base::Fail(fmt::format("path is not a directory: {}", folder));
  return {};
}

// --all takes precedence over --algorithm. Otherwise the text is checked by the validator and then
// parsed strictly; the heading echoes the text as typed, upper-cased (SHA256 in, "Generating
// SHA256" out), while the returned list holds the parsed name.
base::Result<std::vector<std::string>> ManifestAlgorithms(Invocation& inv,
                                                          const std::string& folder) {
  if (inv.Bool("all")) {
    Out(fmt::format("Generating manifest with all {} cryptographic algorithms for: {}\n",
                    allFlagAlgorithms().size(), folder));
    return allFlagAlgorithms();
  }
  std::string text = inv.String("algorithm");
  // An unset flag and an empty value both lead to the help text and the failure.
  if (!inv.IsSet("algorithm") || text.empty()) {
    PrintAlgorithmHelp();
    return base::Fail("algorithm selection required for manifest generation");
  }
  if (auto st = security::Validator().ValidateAlgorithm(text); !st) return base::Fail(st.error());
  auto algorithm = hash::ParseAlgorithmStrict(text);
  if (!algorithm) return base::Fail(algorithm.error());
  Out(fmt::format("Generating {} manifest for: {}\n", Upper(text), folder));
  return std::vector<std::string>{*algorithm};
}

// Parent folder of the list, shown when no base path is given. When absolute() fails the path is
// used as given, and a bare file name then has no parent, so "." is returned.
std::string ListFolder(const std::string& list) {
  std::error_code ec;
  fs::path abs = fs::absolute(list, ec);
  fs::path use = ec ? fs::path(list) : abs;
  std::string dir = use.parent_path().string();
  return dir.empty() ? "." : dir;
}

// Matched is always shown; each failure kind only when it is non-zero.
void PrintCounts(const hash::ManifestVerification& c) {
  Out("Verification Results:\n");
  Out(std::string(19, '=') + "\n");
  Out(fmt::format("Total files: {}\n", c.total));
  Out(fmt::format("✓ Matched: {}\n", c.passed));
  if (c.missing > 0) Out(fmt::format("✗ Missing: {}\n", c.missing));
  if (c.mismatched > 0) Out(fmt::format("✗ Mismatched: {}\n", c.mismatched));
  if (c.unreadable > 0) Out(fmt::format("✗ Unreadable: {}\n", c.unreadable));
  if (!c.problems.empty()) {
    Out("\nErrors:\n-------\n");
    // Stops at kShownProblems lines; the remainder is reported as one count.
    for (size_t i = 0; i < c.problems.size() && i < kShownProblems; ++i) {
      Out(c.problems[i] + "\n");
    }
    if (c.problems.size() > kShownProblems) {
      Out(fmt::format("... and {} more errors\n", c.problems.size() - kShownProblems));
    }
  }
  Out("\n");
}

// Joins with ", ": {"md5", "sha1"} gives "md5, sha1"; an empty list gives "None".
std::string formatAlgorithmList(const std::vector<std::string>& algorithms) {
  if (algorithms.empty()) return "None";
  std::string out;
  for (const auto& a : algorithms) out += (out.empty() ? "" : ", ") + a;
  return out;
}

bool Exists(const std::string& path) { return platform::Stat(path).has_value(); }

}  // namespace

// Checks run before any folder is read, in this order: single-algorithm rule, path validation,
// folder existence, then algorithm choice; only then is the list written under the command's
// context, so an interrupt cancels it. front() needs a non-empty argument list.
base::Status handleManifestGenerate(Invocation& inv, const std::string& name) {
  std::string list = HasTxtSuffix(name) ? name : name + ".txt";
  const std::string& folder = inv.Args().front();
  if (auto st = requireSingleAlgorithm(inv.String("algorithm"), "A manifest"); !st) return st;
  if (auto st = security::Validator().ValidateFilePath(folder); !st) return st;
  if (auto st = CheckFolder(folder); !st) return st;
  auto algorithms = ManifestAlgorithms(inv, folder);
  if (!algorithms) return base::Fail(algorithms.error());
  bool recursive = inv.Bool("recursive");
  Out(recursive ? "Mode: Recursive\n" : "Mode: Direct children only\n");
  Out(fmt::format("Output: {}\n\n", list));
  if (auto st =
          hash::WriteManifestToFileContext(inv.Context(), folder, *algorithms, recursive, list);
      !st) {
    // Failures, cancellation included, come back prefixed with "failed to generate manifest"
    // through WrapUnlessWritten.
    return base::Fail(safeio::WrapUnlessWritten("failed to generate manifest", st.error()));
  }
  Out(fmt::format("✓ Manifest generated successfully: {}\n", list));
  return {};
}

base::Status handleManifestVerify(Invocation& inv, const std::string& path) {
  if (!Exists(path)) return base::Fail(fmt::format("manifest file does not exist: {}", path));
  Out(fmt::format("Verifying manifest: {}\n", path));
  // With no base path the verifier gets an empty string; ListFolder only feeds the message below.
  std::string base_path = inv.String("base-path");
  if (!base_path.empty()) {
    Out(fmt::format("Using base path: {}\n", base_path));
  } else {
    Out(fmt::format("Using the manifest's own folder: {}\n", ListFolder(path)));
  }
  hash::ManifestVerification counts =
      hash::VerifyManifestFromFileContext(inv.Context(), path, base_path);
  // counts.error means the list could not be verified at all; per-file problems are counted
  // instead and printed below.
  if (counts.error) return base::Fail(base::Error::Wrap("verification failed", *counts.error));
  PrintCounts(counts);
  // Passes only when no file is missing, mismatched or unreadable and every listed file matched.
  if (counts.missing == 0 && counts.mismatched == 0 && counts.unreadable == 0 &&
      counts.passed == counts.total) {
    logger::Success("Verification PASSED - All files match");
    return {};
  }
  logger::UserError("Verification FAILED");
  // The empty message makes Finish print nothing, so the summary above stands alone and the status
  // is 1.
  return base::Fail(ExitError("", 1));
}

base::Status handleManifestValidate(Invocation&, const std::string& path) {
  if (!Exists(path)) return base::Fail(fmt::format("manifest file does not exist: {}", path));
  Out(fmt::format("Validating manifest format: {}\n", path));
  // Only the header is reported; a format error is wrapped with "manifest validation failed".
  auto header = hash::ValidateManifestFileFromPath(path);
  if (!header) return base::Fail(base::Error::Wrap("manifest validation failed", header.error()));
  Out(fmt::format("✓ Manifest file format is valid: {}\n", path));
  Out(fmt::format("  Version: {}\n", header->Version));
  Out(fmt::format("  Generated: {}\n", header->Generated));
  Out(fmt::format("  Base path: {}\n", header->BasePath));
  Out(fmt::format("  Algorithms: {}\n", formatAlgorithmList(header->Algorithms)));
  Out(fmt::format("  Recursive: {}\n", header->Recursive ? "true" : "false"));
  logger::Info("Manifest file format validated successfully: {}", path);
  return {};
}

base::Status handleVerify(Invocation& inv) {
  const std::vector<std::string>& args = inv.Args();
  // Both a file and an expected hash are required; any further arguments are ignored.
  if (args.size() < 2) return base::Fail("verify requires <file> <expected_hash>");
  const std::string& file = args[0];
  const std::string& expected = args[1];
  std::string algorithm_text = inv.String("algorithm");
  security::Validator v;
  if (auto st = v.ValidateFilePath(file); !st) return st;
  if (auto st = v.ValidateAlgorithm(algorithm_text); !st) return st;
  // The expected hash is checked against the algorithm text before the file is opened, so a wrong
  // length or non-hex digits are refused without reading.
  if (auto st = security::ValidateHashString(expected, algorithm_text); !st) return st;
  auto algorithm = hash::ParseAlgorithmStrict(algorithm_text);
  if (!algorithm) return base::Fail(algorithm.error());
  // Hashing runs under the command's context, so an interrupt can cancel it.
  auto actual = hash::HashFileWithContext(inv.Context(), *algorithm, file, nullptr);
  if (!actual) return base::Fail(actual.error());
  // Both sides are lower-cased, so an upper-case expected hash still matches.
  if (base::AsciiLower(*actual) == base::AsciiLower(expected)) {
    Out("✓ Verification PASSED\n");
    logger::Info("Hash verification passed for file: {}", file);
    return {};
  }
  Out("✗ Verification FAILED\n");
  Out(fmt::format("Expected: {}\n", expected));
  Out(fmt::format("Actual:   {}\n", *actual));
  logger::Warn("Hash verification failed for file: {}", file);
  // Finish shows this as the user sentence about a possibly modified file, while both hashes are
  // already on standard output.
  return base::Fail(errors::HashMismatchError(expected, *actual));
}

}  // namespace tallyvane::cli
