#include "mhl/replace.h"

#include <cerrno>
#include <thread>

#include "base/random.h"
#include "safeio/tempfile.h"

namespace tallyvane::mhl {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFileMode = 0644;

platform::OpenOptions CreateNew() {
  platform::OpenOptions opt;
  opt.access = platform::OpenOptions::Access::kWrite;
  opt.create = true;
  opt.exclusive = true;
  opt.mode = kFileMode;
  return opt;
}

// Writes what `fill` produces, syncs and closes `file`; every failure is
// kept, in order.
std::vector<base::Error> Fill(platform::File& file,
                              const std::function<base::Status(const pieceWriter&)>& fill) {
  std::vector<base::Error> failures;
  auto written = fill([&](std::string_view piece) { return file.WriteAll(piece); });
  if (!written) failures.push_back(written.error());
  if (written) {
    if (auto synced = file.Sync(); !synced) failures.push_back(synced.error());
  }
  if (auto closed = file.Close(); !closed) failures.push_back(closed.error());
  return failures;
}

base::Error Joined(const std::vector<base::Error>& failures) {
  std::string text;
  for (const base::Error& e : failures) text += (text.empty() ? "" : "\n") + e.Message();
  return base::Error::WithCause(std::move(text), failures.front());
}

}  // namespace

historyWriteHooks historyWriteHooks::Defaults() {
  historyWriteHooks h;
  h.rename = [](const platform::File& dir, const std::string& from, const std::string& to) {
    return platform::RenameAt(dir, from, to);
  };
  h.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  h.step = [](std::string_view) {};
  return h;
}

historyWriteHooks& WriteHooks() {
  static historyWriteHooks hooks = historyWriteHooks::Defaults();
  return hooks;
}

std::string tempName() {
  static_assert(safeio::kTempHexDigits == 32);
  return std::string(kTempPrefix) + base::RandomHex32() + std::string(kTempSuffix);
}

// Only the exact form tempName makes: a user's file that merely looks alike
// stays, as it does everywhere else.
bool isTempName(std::string_view name) { return safeio::IsTempOf(name, safeio::kHistoryTemp); }

bool isBusyReplaceError(const base::Error& err) {
  for (const base::Error* e = &err; e != nullptr; e = e->Cause()) {
    int n = e->Errno();
    if (n == EACCES || n == EBUSY || n == ETXTBSY) return true;
  }
  return false;
}

base::Status replaceWithRetry(const platform::File& dir, const std::string& from,
                              const std::string& to) {
  using namespace std::chrono_literals;
  auto deadline = std::chrono::steady_clock::now() + 3s;
  std::chrono::milliseconds wait = 5ms;
  while (true) {
    auto renamed = WriteHooks().rename(dir, from, to);
    if (renamed || !isBusyReplaceError(renamed.error())) return renamed;
    if (std::chrono::steady_clock::now() > deadline) return renamed;
    WriteHooks().sleep(wait);
    if (wait < 200ms) wait *= 2;
  }
}

namespace {

// Creates a synced temporary file holding `bytes` in `dir` and returns its
// name; on failure nothing is left and every failing step is reported.
std::expected<std::string, std::vector<base::Error>> PutTemp(
    const platform::File& dir, const std::function<base::Status(const pieceWriter&)>& fill) {
  std::string temp = tempName();
  auto file = platform::OpenBeneath(dir, temp, CreateNew());
  if (!file) return std::unexpected(std::vector<base::Error>{file.error()});
  if (auto failures = Fill(*file, fill); !failures.empty()) {
    (void)platform::UnlinkAt(dir, temp);  // clean-up after the failures returned here
    return std::unexpected(std::move(failures));
  }
  return temp;
}

}  // namespace

base::Status writeFileAtomic(const fs::path& target, std::string_view bytes) {
  auto dir = platform::OpenFolder(target.parent_path());
  if (!dir) return std::unexpected(dir.error());
  auto temp = PutTemp(*dir, [&](const pieceWriter& write) { return write(bytes); });
  if (!temp) return base::Fail(temp.error().front());
  WriteHooks().step("replace prepared");
  auto replaced = replaceWithRetry(*dir, *temp, target.filename().string());
  if (!replaced) {
    (void)platform::UnlinkAt(*dir, *temp);  // clean-up after the failure returned here
    return replaced;
  }
  // The replacement has happened and readers may already see it: a folder
  // that cannot be flushed is reported as such, and nothing is undone.
  return safeio::FlushAfterRename(*dir, target.string());
}

base::Result<fs::path> writeTemp(const fs::path& folder, std::string_view bytes) {
  return writeTemp(folder, [&](const pieceWriter& write) { return write(bytes); });
}

base::Result<fs::path> writeTemp(const fs::path& folder,
                                 const std::function<base::Status(const pieceWriter&)>& fill) {
  auto dir = platform::OpenFolder(folder);
  if (!dir) return std::unexpected(dir.error());
  auto temp = PutTemp(*dir, fill);
  if (!temp) return base::Fail(Joined(temp.error()));
  return folder / *temp;
}

}  // namespace tallyvane::mhl
