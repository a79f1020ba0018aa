// The root action: the choice among the seven modes, and the single-file,
// batch and recursive hashing modes with the helpers other commands share.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/json.h"
#include "cli/command_context.h"
#include "cli/folder_tree.h"
#include "cli/hash_command.h"
#include "cli/hash_helpers.h"
#include "cli/log.h"
#include "cli/manifest_command.h"
#include "cli/output.h"
#include "hash/algorithm.h"
#include "hash/file.h"
#include "logger/console.h"
#include "logger/logger.h"
#include "platform/clipboard.h"
#include "platform/fs.h"
#include "security/validator.h"

namespace tallyvane::cli {
namespace {

namespace fs = std::filesystem;

// One printed result: the label is the algorithm name as typed, in upper case, and hash is its
// digest text.
struct Labelled {
  std::string label;
  std::string hash;
};

// IsFolder follows links, so a link to a folder is also sent to the -r hint.
base::Status CheckIsFile(const std::string& path) {
  auto folder = IsFolder(path);
  if (!folder) return base::Fail(folder.error());
  if (*folder) {
    return base::Fail(fmt::format(
        "'{}' is a directory. Use the -r flag for recursive directory hashing: tallyvane-cli -r {}",
        path, path));
  }
  return {};
}

std::string Timestamp() {
  auto now = base::Now();
  // Local time with its offset, to the second; the same stamp is used for every record of one run.
  return base::FormatRFC3339Offset(now, base::LocalOffset(now), false);
}

// A CSV field as it stands, or quoted (with inner quotes doubled) when it
// holds a comma, a quote or a line break, so such a path cannot shift columns.
std::string CsvField(const std::string& field) {
  // Example: a, "b".txt becomes "a, ""b"".txt" inside quotes; a field with no comma, quote or line
  // break is left unchanged.
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// format is already lower case here. Any value other than csv or json, such as "xml", falls
// through to the plain "LABEL: hash" lines.
void PrintResults(const std::vector<Labelled>& results, const std::string& path,
                  const std::string& format) {
  if (format == "csv") {
    std::string ts = Timestamp();
    Out("file,algorithm,hash,timestamp\n");
    for (const Labelled& r : results) {
      // The path goes through PrintableName before quoting, so control characters cannot break the
      // row.
      Out(fmt::format("{},{},{},{}\n", CsvField(base::PrintableName(path)), r.label, r.hash, ts));
    }
    return;
  }
  if (format == "json") {
    std::string ts = Timestamp();
    base::JsonWriter w({.indent = 2, .escape_html = true});
    // A single result prints as a bare object and several print as an array, so readers must
    // accept both shapes.
    if (results.size() > 1) w.BeginArray();
    for (const Labelled& r : results) {
      w.BeginObject().Key("algorithm").String(r.label).Key("file").String(path);
      w.Key("hash").String(r.hash).Key("timestamp").String(ts).EndObject();
    }
    if (results.size() > 1) w.EndArray();
    Out(w.str() + "\n");
    return;
  }
  for (const Labelled& r : results) Out(fmt::format("{}: {}\n", r.label, r.hash));
}

void CopyResults(const std::vector<Labelled>& results) {
  std::string text;
  // One result copies the bare hash. Several copy "LABEL: hash" lines joined by CRLF, with no line
  // break at the end.
  if (results.size() == 1) {
    text = results[0].hash;
  } else {
    for (const Labelled& r : results) {
      if (!text.empty()) text += "\r\n";
      text += fmt::format("{}: {}", r.label, r.hash);
    }
  }
  // A clipboard failure only warns; the command still succeeds.
  if (auto st = copyToClipboard(text); !st) {
    logger::Warn("Failed to copy to clipboard: {}", st.error().Message());
    Out("(failed to copy to clipboard)\n");
    return;
  }
  Out("(copied to clipboard)\n");
}

void PrintProgress(int64_t done, int64_t total) {
  // An empty file (total 0) prints nothing, which avoids a division by zero. Example: done 512 of
  // 1024 prints "\rProgress: 50.0%", overwriting the line.
  if (total < 1) return;
  Err(fmt::format("\rProgress: {:.1f}%",
                  static_cast<double>(done) / static_cast<double>(total) * 100));
}

base::Status HandleSingleFile(Invocation& inv, const std::string& path) {
  security::Validator v;
  if (auto st = v.ValidateFilePath(path); !st) return st;
  if (auto st = v.ValidateFileSize(path); !st) return st;
  // --all skips the algorithm parsing and the folder check below; a folder is refused later by the
  // hashing core, after its header lines.
  if (inv.Bool("all")) {
    WatchInterrupts();
    return hashFileAllAlgorithmsContext(inv.Context(), path);
  }
  std::string text = inv.String("algorithm");
  // An unset or empty --algorithm falls back to sha256 and prints the notice first.
  if (!inv.IsSet("algorithm") || text.empty()) {
    PrintDefaultAlgorithmNotice();
    text = "sha256";
  }
  // Algorithm errors are reported before the folder check.
  auto choice = parseAlgorithmList(text);
  if (!choice) return base::Fail(choice.error());
  if (auto st = CheckIsFile(path); !st) return st;
  std::string format = base::AsciiLower(inv.String("format"));
  // The check runs before any hashing, so a refused name leaves standard output empty.
  if (format == "json" && !base::ValidUTF8(path)) {
    return base::Fail(
        fmt::format("{}: file name is not valid UTF-8", base::PrintableName(path)));
  }
  const bool progress = inv.Bool("progress");
  // Interrupts are watched once the first read leaves more to read: a file
  // read in one go is hashed before an interrupt could matter.
  const hash::ProgressCallback reported = [progress](int64_t done, int64_t total) {
    // done < total means more reads follow, so only a file that needs several reads watches for
    // interrupts.
    if (done < total) WatchInterrupts();
    if (progress) PrintProgress(done, total);
  };
  // One read for all algorithms, each hashing on its own thread: the pass
  // takes about as long as the slowest algorithm alone.
  auto digests = hash::HashFileAlgorithmsContext(inv.Context(), choice->algorithms, path, reported);
  if (!digests) return base::Fail(digests.error());
  std::vector<Labelled> results;
  for (size_t i = 0; i < choice->algorithms.size(); ++i) {
    // The digests are keyed by canonical algorithm and labelled by the typed text: "Sha256" gives
    // "SHA256".
    results.push_back({Upper(choice->typed[i]), digests->at(choice->algorithms[i])});
  }
  // Returns the cursor to the start of the progress line before results print.
  if (progress) Err("\r");
  PrintResults(results, path, format);
  if (inv.Bool("clipboard")) CopyResults(results);
  return {};
}

// Folders give their files, other arguments are checked; returns the number
// of inputs that could not be used.
int CollectBatchFiles(const std::vector<std::string>& args, bool recursive,
                      std::vector<std::string>& files) {
  int invalid = 0;
  for (const std::string& arg : args) {
    // Stat follows links, so a link to a folder is expanded like the folder. A path that cannot be
    // read is counted as invalid and skipped.
    auto st = platform::Stat(arg);
    if (!st) {
      logger::Warn("Skipping invalid path: {} - {}", arg, st.error().Message());
      ++invalid;
    } else if (st->IsFolder()) {
      auto found = getAllFilesFromFolder(arg, recursive);
      if (!found) {
        logger::Warn("Error reading folder {}: {}", arg, found.error().Message());
        ++invalid;
        continue;
      }
      // Files keep the order of the arguments, then each folder's own listing order.
      files.insert(files.end(), found->begin(), found->end());
      Out(fmt::format("Added {} files from folder: {}\n", found->size(), base::PrintableName(arg)));
    } else if (auto valid = security::Validator().ValidateFilePath(arg); !valid) {
      logger::Warn("Skipping invalid file: {} - {}", arg, valid.error().Message());
      ++invalid;
    } else {
      files.push_back(arg);
    }
  }
  return invalid;
}

base::Status handleBatchProcessing(Invocation& inv) {
  std::vector<std::string> files;
  int invalid = CollectBatchFiles(inv.Args(), inv.Bool("recursive"), files);
  if (files.empty()) return base::Fail("no valid files found to process");
  logger::Progress("Processing {} files...", files.size());
  // By default a batch uses every --all algorithm. A non-empty --algorithm narrows the list,
  // unless --all is also given.
  std::vector<std::string> algorithms = allFlagAlgorithms();
  std::string text = inv.String("algorithm");
  if (!inv.Bool("all") && inv.IsSet("algorithm") && !text.empty()) {
    auto choice = parseAlgorithmList(text);
    if (!choice) return base::Fail(choice.error());
    algorithms = choice->algorithms;
  }
  // Invalid inputs count as failures, so a run with any bad argument ends in error.
  int failures = invalid;
  int successes = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    Out(fmt::format("[{}/{}] Processing: {}\n", i + 1, files.size(), base::PrintableName(file)));
    if (auto st = security::Validator().ValidateFileSize(file); !st) {
      logger::Warn("Skipping file due to size: {} - {}", file, st.error().Message());
      ++failures;
      continue;
    }
    // Checked before each file, so an interrupt stops the batch between files.
    if (auto st = inv.Context().Check(); !st) return st;
    auto digests = hash::HashFileAlgorithmsContext(inv.Context(), algorithms, file);
    // A failure while the context is done is an interrupt, which ends the batch instead of being
    // counted as a file failure.
    if (!digests && inv.Context().Done()) return base::Fail(*inv.Context().Err());
    for (const std::string& alg : algorithms) {
      // One pass computes every algorithm, so when it fails each algorithm's line shows the same
      // error.
      if (!digests) {
        logger::Error("Failed to calculate {} for {}: {}", alg, file, digests.error().Message());
        Out(fmt::format("  {:<8}: ERROR - {}\n", Upper(alg), digests.error().Message()));
      } else {
        Out(fmt::format("  {:<8}: {}\n", Upper(alg), digests->at(alg)));
      }
    }
    Out("\n");
    digests ? ++successes : ++failures;
  }
  if (invalid > 0) Out(fmt::format("Input paths that could not be processed: {}\n", invalid));
  Out("Batch processing complete!\n");
  Out(fmt::format("✓ Successful: {} files\n", successes));
  if (failures > 0) Out(fmt::format("✗ Failed: {} files\n", failures));
  // The summary prints first; the error then gives a non-zero exit. Example: one good file and one
  // missing path give 1 success, 1 failure.
  if (failures > 0) return base::Fail(fmt::format("batch processing had {} failures", failures));
  return {};
}

base::Status handleRecursiveDirectoryHashing(Invocation& inv) {
  const std::string& dir = inv.Args().front();
  std::string text = inv.String("algorithm");
  // Multiple algorithms are refused before the path is even checked.
  if (auto st = requireSingleAlgorithm(text, "Recursive listing (-r)"); !st) return st;
  security::Validator v;
  if (auto st = v.ValidateFilePath(dir); !st) return st;
  // A link named on the command line is followed here, so the tree beneath it is walked.
  auto folder = IsFolder(dir);
  if (!folder) return base::Fail(folder.error());
  if (!*folder) {
    return base::Fail(
        fmt::format("'{}' is not a directory. Remove the -r flag for single file hashing", dir));
  }
  // The whole tree is listed before any hashing; any folder that cannot be listed aborts with
  // nothing hashed.
  auto tree = FolderTree::Walk(dir);
  if (!tree) return base::Fail(base::Error::Wrap("failed to scan directory", tree.error()));
  const std::vector<FolderTree::File>* files = &tree->files();
  // An empty tree prints a message and still succeeds.
  if (files->empty()) {
    Out(fmt::format("No files found in directory: {}\n", base::PrintableName(dir)));
    return {};
  }
  if (!inv.IsSet("algorithm") || text.empty()) {
    std::string format = base::AsciiLower(inv.String("format"));
    // The notice prints only for text output; the listing below is checksum lines whatever the
    // format.
    if (format.empty() || format == "text") PrintDefaultAlgorithmNotice();
    text = "sha256";
  }
  if (auto st = v.ValidateAlgorithm(text); !st) return st;
  auto algorithm = hash::ParseAlgorithmStrict(text);
  if (!algorithm) return base::Fail(algorithm.error());
  Out(fmt::format("Recursively hashing {} files in '{}' using {}:\n\n", files->size(),
                  base::PrintableName(dir), Upper(text)));
  int failed = 0;
  const std::vector<hash::Algorithm> algorithms = {*algorithm};
  for (const FolderTree::File& file : *files) {
    if (auto st = inv.Context().Check(); !st) return st;
    // Each file is opened beneath its folder's handle, never by its path.
    auto folder = tree->Open(file.folder);
    // A folder that cannot be reopened becomes the same error shape as a failed hash, so it prints
    // as an ERROR line and is counted.
    auto digests = folder ? hash::HashFileAtContext(inv.Context(), algorithms, **folder,
                                                    file.name, file.path)
                          : base::Result<std::map<hash::Algorithm, std::string>>(
                                std::unexpected(folder.error()));
    if (!digests) {
      Out(fmt::format("ERROR: Failed to hash {}: {}\n", base::PrintableName(file.path),
                      digests.error().Message()));
      ++failed;
      continue;
    }
    // The tests compare these lines with sha256sum and md5sum output, including names that hold a
    // newline or a backslash.
    Out(base::ChecksumLine(digests->at(*algorithm), file.path) + "\n");
  }
  // Every file is tried before the count is reported, so one bad entry does not hide the others.
  if (failed > 0) return base::Fail(fmt::format("recursive hashing failed for {} files", failed));
  return {};
}

}  // namespace

base::Status handleHashCommand(Invocation& inv) {
  const std::vector<std::string>& args = inv.Args();
  std::string manifest = inv.String("manifest");
  std::string verify = inv.String("verify");
  // This conflict is checked first, before any mode is chosen.
  if (!manifest.empty() && !verify.empty()) {
    return base::Fail("--manifest and --verify flags are mutually exclusive");
  }
  // Every mode but hashing one file watches from the start.
  if (inv.Bool("validate") || !verify.empty() || !manifest.empty() || inv.Bool("batch") ||
      inv.Bool("recursive")) {
    WatchInterrupts();
  }
  if (inv.Bool("validate")) {
    if (args.empty()) return base::Fail("please provide a manifest file path for validation");
    return handleManifestValidate(inv, args.front());
  }
  if (!verify.empty()) return handleManifestVerify(inv, verify);
  if (!manifest.empty()) {
    if (args.empty()) return base::Fail("please provide a directory path for manifest generation");
    return handleManifestGenerate(inv, manifest);
  }
  if (inv.Bool("batch")) {
    if (args.empty()) return base::Fail("please provide file/folder paths for batch processing");
    return handleBatchProcessing(inv);
  }
  if (inv.Bool("recursive")) {
    if (args.empty()) return base::Fail("please provide a directory path for recursive processing");
    return handleRecursiveDirectoryHashing(inv);
  }
  if (args.empty()) return base::Fail("please provide a file path to hash");
  return HandleSingleFile(inv, args.front());
}

}  // namespace tallyvane::cli
