// shell-hash: hashes the one file or folder chosen in the file manager and,
// with --wait on a console, keeps the window open until Enter is pressed.
#include <fmt/format.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "base/format.h"
#include "cli/hash_helpers.h"
#include "cli/output.h"
#include "cli/shell_hash.h"
#include "hash/algorithm.h"
#include "hash/file.h"
#include "logger/console.h"
#include "platform/console.h"
#include "security/validator.h"

namespace tallyvane::cli {
namespace {

namespace fs = std::filesystem;

// Hashes every file a walk of `dir` reports. It prints a "path,LABEL,digest" row per file and a
// "path,ERROR,message" row per entry that fails. Per-entry failures are counted and the walk goes
// on, while cancellation stops it. One hashed file and one failing entry end with "folder hashing
// completed with 1 error(s) (1 file(s) hashed)".
base::Status HashFolder(Invocation& inv, const std::string& dir, const std::string& algorithm,
                        const std::string& label) {
  const base::Context& ctx = inv.Context();
  int errors = 0;
  int hashed = 0;
  auto walked = WalkFolder(dir, true, [&](const std::string& path, const base::Error* err) {
    // Checked before each entry, so a cancelled run stops the walk instead of printing more rows.
    if (auto st = ctx.Check(); !st) return st;
    if (err != nullptr) {
      Out(fmt::format("{},ERROR,{}\n", base::PrintableName(path), err->Message()));
      ++errors;
      return base::Status();
    }
    auto digest = hash::HashFileWithContext(ctx, algorithm, path, nullptr);
    if (!digest) {
      // A hash that failed because the context ended is a cancellation, not a per-file error, so
      // it ends the walk rather than adding an ERROR row.
      if (ctx.Done()) return base::Status(base::Fail(*ctx.Err()));
      Out(fmt::format("{},ERROR,{}\n", base::PrintableName(path), digest.error().Message()));
      ++errors;
      return base::Status();
    }
    Out(fmt::format("{},{},{}\n", base::PrintableName(path), label, *digest));
    ++hashed;
    return base::Status();
  });
  // A stopped walk returns its own error first; the error count is reported only for a walk that
  // finished.
  if (!walked) return walked;
  if (errors > 0) {
    return base::Fail(fmt::format("folder hashing completed with {} error(s) ({} file(s) hashed)",
                                  errors, hashed));
  }
  return {};
}

// The Enter reader's one-shot completion signal, shared with the reader
// task, which may outlive the command.
struct EnterSignal {
  std::mutex mu;
  std::condition_variable_any cv;
  // Set once by the reader on a newline, end of input or a read error; the waiter's predicate
  // reads it under `mu`.
  bool done = false;
};

// Starts a detached thread that reads standard input until a chunk holds a newline. The thread
// keeps its own shared_ptr copy, so the signal stays valid after the waiting command has returned.
void StartEnterReader(const std::shared_ptr<EnterSignal>& signal) {
  std::thread([signal] {
    char buf[4096];
    while (true) {
      ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      // End of input or a read error (n <= 0) also counts as done, so a closed input never leaves
      // the waiter blocked.
      if (n <= 0 ||
          std::string_view(buf, static_cast<size_t>(n)).find('\n') != std::string_view::npos) {
        break;
      }
    }
    std::lock_guard lock(signal->mu);
    signal->done = true;
    signal->cv.notify_all();
  }).detach();
}

}  // namespace

// Hashes exactly one path: a single file prints "LABEL: digest", a folder goes through HashFolder,
// and --all hands a single file to hashFileAllAlgorithmsContext. The --all check comes before the
// algorithm is read, so a folder with --all fails even with a bad algorithm.
base::Status handleShellHash(Invocation& inv) {
  if (inv.Args().size() != 1) return base::Fail("shell-hash requires one file or folder path");
  const std::string& path = inv.Args().front();
  security::Validator v;
  if (auto st = v.ValidateFilePath(path); !st) return st;
  auto is_folder = IsFolder(path);
  if (!is_folder) return base::Fail(is_folder.error());
  bool folder = *is_folder;
  if (inv.Bool("all")) {
    if (folder) return base::Fail("--all is only supported for a single file from shell-hash");
    return hashFileAllAlgorithmsContext(inv.Context(), path);
  }
  std::string text = inv.String("algorithm");
  // An empty --algorithm value means sha256. The label is the text as typed, uppercased: "-a
  // Blake3" prints "BLAKE3: ...".
  if (text.empty()) text = "sha256";
  if (auto st = v.ValidateAlgorithm(text); !st) return st;
  auto algorithm = hash::ParseAlgorithmStrict(text);
  if (!algorithm) return base::Fail(algorithm.error());
  if (folder) return HashFolder(inv, path, *algorithm, Upper(text));
  // The size limit is checked only for a single file; folder entries skip it.
  if (auto st = v.ValidateFileSize(path); !st) return st;
  auto digest = hash::HashFileWithContext(inv.Context(), *algorithm, path, nullptr);
  if (!digest) return base::Fail(digest.error());
  Out(fmt::format("{}: {}\n", Upper(text), *digest));
  return {};
}

bool isInteractiveShellInput() { return platform::IsTerminal(STDIN_FILENO); }

// Runs `work` first. Without --wait, or when `interactive` reports no console, the result goes
// back unchanged and the launcher reports it. Otherwise the error is printed here, the prompt is
// flushed before blocking, and the wait ends at Enter or when the context's stop token fires.
base::Status runShellHashWithWait(Invocation& inv, const Action& work,
                                  const std::function<bool()>& interactive) {
  base::Status result = work(inv);
  if (!inv.Bool("wait") || !interactive()) return result;
  if (!result) Err(fmt::format("Error: {}\n", base::PrintableName(result.error().Message())));
  Out("Press Enter to close this window.\n");
  logger::FlushOut();
  auto signal = std::make_shared<EnterSignal>();
  StartEnterReader(signal);
  bool entered = false;
  {
    std::unique_lock lock(signal->mu);
    // The stop-token overload returns the predicate's value, so `entered` is false only when the
    // stop came before the reader finished.
    entered = signal->cv.wait(lock, inv.Context().StopToken(), [&] { return signal->done; });
  }
  // A work failure wins over cancellation; it is wrapped with ShellHashShownError so the launcher
  // ends with status 1 without printing it a second time.
  if (!result) {
    return base::Fail(
        base::Error::TypedWrap(result.error().Message(), ShellHashShownError{}, result.error()));
  }
  // A stop with no recorded context error is reported as ErrCanceled.
  if (!entered) return base::Fail(inv.Context().Err().value_or(base::ErrCanceled()));
  return {};
}

base::Status ShellHashAction(Invocation& inv) {
  // Passes the real console check; tests can call runShellHashWithWait with their own predicate.
  return runShellHashWithWait(inv, handleShellHash, isInteractiveShellInput);
}

}  // namespace tallyvane::cli
