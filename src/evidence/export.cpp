#include "evidence/export.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>

#include "evidence/inventory.h"
#include "evidence/names.h"
#include "evidence/zip.h"
#include "hash/algorithm.h"
#include "platform/files.h"
#include "safeio/stable.h"
#include "safeio/tempfile.h"

namespace tallyvane::evidence {
namespace {

// A regular file readable by its owner only, as ZIP records Unix modes
// (the type bits of S_IFREG with 0600).
constexpr uint32_t kPrivateFileMode = 0100000 | 0600;

namespace fs = std::filesystem;

const char kReadme[] = "README.txt";
const char kInventory[] = "inventory.json";
const char kNotRegular[] = "source must be a regular file, not a directory or symbolic link";
constexpr size_t kBlock = size_t{1} << 20;

// One checked input: where it is read from, its name in the package, its
// role, and what it looked like when checked.
struct EvidenceInput {
  std::string source;
  std::string name;
  std::string role;
  platform::FileInfo info;
};

base::Result<fs::path> CleanAbsolute(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) return base::Fail(base::MakePathError("abs", path.string(), ec.value()));
  std::string text = abs.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

// The last element of a path as the caller wrote it: trailing slashes
// dropped, "." for an empty path, "/" for slashes only.
std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return ".";
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return std::string(slash == path.npos ? path : path.substr(slash + 1));
}

// From the last full stop of the last element on; empty without one.
std::string Extension(std::string_view path) {
  for (size_t i = path.size(); i > 0 && path[i - 1] != '/'; --i) {
    if (path[i - 1] == '.') return std::string(path.substr(i - 1));
  }
  return "";
}

// Size, identity and times unchanged, and still a regular file.
bool sameSnapshot(const platform::FileInfo& a, const platform::FileInfo& b) {
  return b.IsRegular() && platform::SameVersion(a, b);
}

// Every folder from "/" down to `folder` must be a real folder: a link on
// the way could lead the package to pick up files from somewhere else.
base::Status validateSourceParent(const fs::path& folder) {
  fs::path at = "/";
  std::vector<fs::path> chain = {at};
  for (const auto& part : folder.lexically_normal().relative_path()) {
    if (part.empty() || part == ".") continue;
    at /= part;
    chain.push_back(at);
  }
  for (const fs::path& p : chain) {
    auto info = platform::Lstat(p);
    if (!info) return std::unexpected(info.error());
    if (info->IsLink())
      return base::Fail("source directory may not traverse symbolic links or junctions");
    if (!info->IsFolder()) return base::Fail("source parent must be a directory");
  }
  return {};
}

base::Result<platform::FileInfo> regularSourceInfo(const fs::path& abs) {
  // The path goes into the inventory; bytes that are not UTF-8 could only
  // be written there altered.
  if (!base::ValidUTF8(abs.string())) return base::Fail("file name is not valid UTF-8");
  if (auto st = validateSourceParent(abs.parent_path()); !st) return std::unexpected(st.error());
  auto info = platform::Lstat(abs);
  if (!info) return info;
  if (!info->IsRegular()) return base::Fail(kNotRegular);
  return info;
}

class InputList {
 public:
  InputList(fs::path output, std::optional<platform::FileInfo> output_info)
      : output_(std::move(output)), output_info_(std::move(output_info)) {}

  base::Status Add(const std::string& given, std::string name, std::string role) {
    if (auto st = safeArchiveName(name); !st) return st;
    auto abs = CleanAbsolute(given);
    if (!abs) return std::unexpected(abs.error());
    if (*abs == output_) return base::Fail("evidence output cannot also be an input: " + given);
    auto info = regularSourceInfo(*abs);
    if (!info) {
      return base::Fail(base::Error::Wrap("evidence input " + base::Quote(given), info.error()));
    }
    if (output_info_ && platform::SameFile(*output_info_, *info)) {
      return base::Fail("evidence output aliases an input: " + given);
    }
    inputs_.push_back({abs->string(), std::move(name), std::move(role), *info});
    return {};
  }

  std::vector<EvidenceInput> Take() { return std::move(inputs_); }

 private:
  fs::path output_;
  std::optional<platform::FileInfo> output_info_;
  std::vector<EvidenceInput> inputs_;
};

base::Result<std::vector<EvidenceInput>> prepareInputs(const EvidenceContainer& c,
                                                       const fs::path& output) {
  std::optional<platform::FileInfo> output_info;
  if (auto info = platform::Stat(output)) output_info = *info;
  InputList list(output, output_info);
  if (!c.ManifestPath.empty()) {
    if (auto st = list.Add(c.ManifestPath, "manifest.txt", "manifest"); !st) {
      return std::unexpected(st.error());
    }
  }
  if (!c.ReportPath.empty()) {
    std::string ext = base::LowerText(Extension(c.ReportPath));
    if (ext.empty()) ext = ".bin";
    if (auto st = list.Add(c.ReportPath, "report" + ext, "report"); !st) {
      return std::unexpected(st.error());
    }
  }
  for (size_t i = 0; i < c.TargetFiles.size(); ++i) {
    const std::string& path = c.TargetFiles[i];
    std::string name = fmt::format("targets/{:06d}/{}", i + 1, BaseName(path));
    if (auto st = list.Add(path, std::move(name), "target"); !st)
      return std::unexpected(st.error());
  }
  auto inputs = list.Take();
  if (inputs.empty()) return base::Fail("select at least one file, manifest or report to package");
  return inputs;
}

std::string Readme(base::SysTime generated) {
  return fmt::format(
      "TALLYVANE PACKAGE\n"
      "Generated: {}\n"
      "Tallyvane Version: {}\n"
      "\n"
      "Every attached file is listed with its size and SHA-256 in inventory.json.\n"
      "The hashes show whether the files changed after packaging; they do not say\n"
      "who made the package or where the files came from.\n",
      base::FormatRFC3339(generated, false), kProductVersion);
}

std::string Sha256Hex(const hash::Hasher& h) { return hash::formatHash(h.Sum()); }

base::Result<InventoryFile> addBytesToZip(ZipWriter& zip, const std::string& name,
                                          const std::string& role, std::string_view bytes) {
  auto sha = hash::NewHasher("sha256");
  sha->Write(bytes);
  if (auto st = zip.Begin(name, EntryOptions{}); !st) return std::unexpected(st.error());
  if (auto st = zip.Write(bytes); !st) return std::unexpected(st.error());
  return InventoryFile{name, role, "", static_cast<int64_t>(bytes.size()), Sha256Hex(*sha)};
}

base::Result<InventoryFile> copyInputToZip(const base::Context& ctx, ZipWriter& zip,
                                           const EvidenceInput& in) {
  if (Hooks().before_copy) Hooks().before_copy(in.source);
  auto file = safeio::OpenStable(in.source);
  if (!file) return std::unexpected(file.error());
  auto opened = file->Stat();
  if (!opened) return std::unexpected(opened.error());
  if (!sameSnapshot(in.info, *opened)) {
    return base::Fail("evidence input changed before copying: " + in.source);
  }
  EntryOptions entry{.modified = opened->mtime,
                     .mode = kPrivateFileMode,
                     .size_hint = static_cast<uint64_t>(opened->size)};
  if (auto st = zip.Begin(in.name, entry); !st) return std::unexpected(st.error());
  auto failed = [&](const base::Error& e) {
    return base::Fail(base::Error::Wrap("copy evidence input " + base::Quote(in.source), e));
  };
  auto sha = hash::NewHasher("sha256");
  std::vector<uint8_t> buf(kBlock);
  int64_t copied = 0;
  // Reading stops one byte past the size seen at the open: by then the
  // file has changed, however much more is being appended.
  while (copied <= opened->size) {
    if (auto err = ctx.Err()) return failed(*err);
    auto n = file->Read(buf);
    if (!n) return failed(n.error());
    if (*n == 0) break;
    auto block = std::span<const uint8_t>(buf).first(*n);
    if (auto st = zip.Write(block); !st) return failed(st.error());
    sha->Write(block);
    copied += static_cast<int64_t>(*n);
    if (Hooks().after_block) Hooks().after_block(in.source, copied);
  }
  auto after = file->Stat();
  if (!after) return std::unexpected(after.error());
  if (copied != opened->size || !sameSnapshot(*opened, *after)) {
    return base::Fail("evidence input changed while copying: " + in.source);
  }
  if (auto st = zip.End(); !st) return std::unexpected(st.error());
  return InventoryFile{in.name, in.role, in.source, copied, Sha256Hex(*sha)};
}

base::Status writeArchive(const base::Context& ctx, platform::File& out,
                          const std::vector<EvidenceInput>& inputs, base::SysTime generated) {
  ZipWriter zip(out);
  Inventory inventory{std::string(kInventoryFormat),
                      std::string(kProductVersion),
                      generated,
                      std::string(kAssurance),
                      {}};
  auto readme = addBytesToZip(zip, kReadme, "metadata", Readme(generated));
  if (!readme) return std::unexpected(readme.error());
  inventory.Files.push_back(std::move(*readme));
  for (const EvidenceInput& in : inputs) {
    auto entry = copyInputToZip(ctx, zip, in);
    if (!entry) return std::unexpected(entry.error());
    inventory.Files.push_back(std::move(*entry));
  }
  auto listed = addBytesToZip(zip, kInventory, "", EncodeInventory(inventory));
  if (!listed) return std::unexpected(listed.error());
  return zip.Close();
}

// Closes the temporary file and removes its name unless it was moved into
// place; the lock on it goes with the object.
class TempFile {
 public:
  TempFile(const platform::File& dir, safeio::HeldTemp held) : dir_(dir), held_(std::move(held)) {}
  ~TempFile() {
    if (held_.file.is_open()) (void)held_.file.Close();  // the unfinished file is removed next
    // A destructor cannot report; the temporary name is swept later.
    if (!moved_) (void)platform::UnlinkAt(dir_, held_.name);
  }
  platform::File& file() { return held_.file; }
  const std::string& name() const { return held_.name; }
  void Moved() { moved_ = true; }

 private:
  const platform::File& dir_;
  safeio::HeldTemp held_;
  bool moved_ = false;
};

base::Status CheckDestination(const platform::File& dir, const std::string& name) {
  auto info = platform::LstatAt(dir, name);
  if (!info) {
    if (info.error().Errno() == ENOENT) return {};
    return std::unexpected(info.error());
  }
  if (!info->IsRegular()) return base::Fail("evidence destination must be a regular file");
  return {};
}

}  // namespace

ExportHooks& Hooks() {
  static ExportHooks hooks;
  return hooks;
}

EvidenceContainer NewEvidenceContainer() {
  EvidenceContainer c;
  c.Timestamp = std::chrono::system_clock::now();
  return c;
}

base::Status EvidenceContainer::ExportContext(const base::Context& ctx,
                                              const fs::path& output) const {
  if (auto st = ctx.Check(); !st) return st;
  auto abs = CleanAbsolute(output);
  if (!abs) return std::unexpected(abs.error());
  std::string name = abs->filename().string();
  if (auto st = safeArchiveName(name); !st) {
    return base::Fail(base::Error::Wrap("invalid output name", st.error()));
  }
  auto inputs = prepareInputs(*this, *abs);
  if (!inputs) return std::unexpected(inputs.error());
  auto dir = platform::OpenFolder(abs->parent_path());
  if (!dir) return std::unexpected(dir.error());
  if (auto st = CheckDestination(*dir, name); !st) return st;
  // What a killed export left here would otherwise stay for good.
  safeio::RemoveStaleTemps(*dir);
  auto created = safeio::CreateTemp(
      *dir, [] { return safeio::NewTempName(safeio::kEvidenceTemp); }, 0600);
  if (!created) return std::unexpected(created.error());
  TempFile tmp(*dir, std::move(*created));
  // The creation mode went through the umask; the package is private.
  if (auto st = tmp.file().Chmod(0600); !st) return st;
  base::SysTime generated = Timestamp.value_or(std::chrono::system_clock::now());
  base::Status written = writeArchive(ctx, tmp.file(), *inputs, generated);
  if (written) written = tmp.file().Sync();
  base::Status closed = tmp.file().Close();
  if (!written) return written;
  if (!closed) return closed;
  if (auto st = ctx.Check(); !st) return st;
  if (auto st = platform::RenameAt(*dir, tmp.name(), name); !st) return st;
  tmp.Moved();
  // The new name lasts through a crash only once the folder reaches the disk.
  return safeio::FlushAfterRename(*dir, output.string());
}

}  // namespace tallyvane::evidence
