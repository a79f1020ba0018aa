#include "hash/manifest_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "base/format.h"
#include "hash/manifest_hashing.h"
#include "platform/files.h"
#include "platform/fs.h"
#include "safeio/tempfile.h"

namespace tallyvane::hash {

namespace {

namespace fs = std::filesystem;

constexpr size_t kSinkBuffer = 4096;

// Holds up to 4 KiB before handing it on, so a list of many small lines
// reaches the file in few writes.
class BufferedSink {
 public:
  explicit BufferedSink(ByteSink& sink) : sink_(sink) {}
  base::Status Write(std::string_view data) {
    if (buffer_.size() + data.size() > kSinkBuffer) {
      if (auto st = Flush(); !st) return st;
    }
    if (data.size() >= kSinkBuffer) return sink_.Write(data);
    buffer_.append(data);
    return {};
  }
  base::Status Flush() {
    if (buffer_.empty()) return {};
    auto st = sink_.Write(buffer_);
    buffer_.clear();
    return st;
  }

 private:
  ByteSink& sink_;
  std::string buffer_;
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(platform::File& file) : file_(file) {}
  base::Status Write(std::string_view data) override { return file_.WriteAll(data); }

 private:
  platform::File& file_;
};

// A file to leave out of the list: its path as text, and where it can be
// found, the identity of its folder with its name, so that it is recognised
// however the base folder was reached.
struct Excluded {
  std::string path;
  std::optional<platform::FileInfo> folder;
  std::string name;
};

fs::path CleanAbsolute(const fs::path& p, std::error_code& ec) {
  fs::path abs = fs::absolute(p, ec).lexically_normal();
  if (abs.has_relative_path() && !abs.has_filename()) abs = abs.parent_path();
  return abs;
}

base::Status CheckAlgorithms(std::span<const Algorithm> algorithms) {
  if (algorithms.empty()) return base::Fail("at least one manifest algorithm is required");
  for (size_t i = 0; i < algorithms.size(); ++i) {
    const Algorithm& a = algorithms[i];
    if (getHashLength(a) == 0 ||
        std::find(algorithms.begin(), algorithms.begin() + i, a) != algorithms.begin() + i) {
      return base::Fail(fmt::format("invalid or duplicate manifest algorithm {}", base::Quote(a)));
    }
  }
  return {};
}

// Why a name found on disk cannot be written into a list faithfully; the
// item is then reported unreadable instead of failing the whole list.
std::optional<std::string> UnlistableName(std::string_view rel) {
  if (!base::ValidUTF8(rel)) return "file name is not valid UTF-8";
  // The reader takes a backslash for a folder separator.
  if (rel.find('\\') != std::string_view::npos) return "file name contains a backslash";
  for (char c : rel) {
    auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return "manifest filename cannot contain control characters";
  }
  return std::nullopt;
}

// One folder's entries, looked up while its handle was open.
struct Listing {
  platform::FileInfo folder;
  std::vector<std::pair<std::string, base::Result<platform::FileInfo>>> children;
};

base::Result<Listing> ListWithInfo(const platform::File& dir) {
  Listing listing;
  auto info = dir.Stat();
  if (!info) return std::unexpected(info.error());
  listing.folder = *info;
  auto names = platform::ListFolderNames(dir);
  if (!names) return std::unexpected(names.error());
  for (std::string& name : *names) {
    auto child = platform::LstatAt(dir, name);
    listing.children.emplace_back(std::move(name), std::move(child));
  }
  return listing;
}

// The walk of one list: the depth-first visit of the base folder in byte
// order of names, writing as it goes. Each folder is listed and closed
// before its entries are visited, so a deep tree holds one folder handle
// below the base at a time; every open starts from the base handle.
class ManifestWalk {
 public:
  ManifestWalk(const base::Context& ctx, const platform::File& base, const fs::path& base_path,
               std::span<const Algorithm> algorithms, bool recursive, BufferedSink& out,
               std::vector<Excluded> excluded)
      : ctx_(ctx),
        base_(base),
        base_path_(base_path),
        algorithms_(algorithms),
        recursive_(recursive),
        out_(out),
        excluded_(std::move(excluded)) {}

  base::Status Run() {
    auto listing = ListWithInfo(base_);
    if (!listing) return std::unexpected(listing.error());
    return VisitChildren(*listing, "");
  }

  size_t entry_lines() const { return entry_lines_; }
  std::vector<std::string>& unreadable() { return unreadable_; }

 private:
  base::Status VisitChildren(const Listing& listing, const std::string& prefix) {
    for (const auto& [name, info] : listing.children) {
      if (auto st = ctx_.Check(); !st) return st;
      if (auto st = Visit(listing.folder, name, info, prefix + name); !st) return st;
    }
    return {};
  }

  base::Status Visit(const platform::FileInfo& parent, const std::string& name,
                     const base::Result<platform::FileInfo>& info, const std::string& rel) {
    if (!info) return RecordUnreadable(rel, info.error().Message());
    if (IsExcluded(parent, name, rel)) {
      return info->IsFolder() && recursive_ ? VisitFolder(rel, *info) : base::Status{};
    }
    // Another run's leftover is no file of the card: listed, it would turn
    // MISSING the moment someone tidied it away.
    if (info->IsRegular() && isOwnTemporaryName(name)) return {};
    if (auto reason = UnlistableName(rel)) return RecordUnreadable(rel, *reason);
    if (auto st = validateManifestPath(rel); !st) return st;
    if (info->IsLink()) {
      return base::Fail(
          fmt::format("manifest source {} is a symbolic link; select its real directory instead",
                      base::Quote(rel)));
    }
    if (!info->IsFolder()) return HashAndWrite(rel);
    return recursive_ ? VisitFolder(rel, *info) : base::Status{};
  }

  base::Status VisitFolder(const std::string& rel, const platform::FileInfo& expected) {
    base::Result<Listing> listing = base::Fail("");
    {
      auto dir = platform::OpenBeneath(base_, rel, platform::OpenOptions{});
      if (!dir) return RecordUnreadable(rel, dir.error().Message());
      listing = ListWithInfo(*dir);
    }
    if (!listing) return RecordUnreadable(rel, listing.error().Message());
    if (!platform::SameFile(expected, listing->folder) || !listing->folder.IsFolder()) {
      return RecordUnreadable(rel, "folder changed while listing");
    }
    return VisitChildren(*listing, rel + "/");
  }

  bool IsExcluded(const platform::FileInfo& parent, const std::string& name,
                  const std::string& rel) const {
    std::string abs = (base_path_ / rel).string();
    for (const Excluded& e : excluded_) {
      if (e.path == abs) return true;
      if (e.folder && e.name == name && platform::SameFile(*e.folder, parent)) return true;
    }
    return false;
  }

  base::Status HashAndWrite(const std::string& rel) {
    auto digests = hashManifestFileContext(ctx_, base_, rel, algorithms_);
    if (!digests) {
      if (auto err = ctx_.Err()) return base::Fail(*err);
      return RecordUnreadable(rel, digests.error().Message());
    }
    for (const Algorithm& a : algorithms_) {
      if (auto st = out_.Write(formatManifestEntry((*digests)[a], rel, a)); !st) return st;
      ++entry_lines_;
    }
    return {};
  }

  base::Status RecordUnreadable(const std::string& rel, const std::string& reason) {
    unreadable_.push_back(rel + ": " + oneLine(reason));
    return out_.Write(formatUnreadableLine(rel, reason));
  }

  const base::Context& ctx_;
  const platform::File& base_;
  fs::path base_path_;
  std::span<const Algorithm> algorithms_;
  bool recursive_;
  BufferedSink& out_;
  std::vector<Excluded> excluded_;
  std::vector<std::string> unreadable_;
  size_t entry_lines_ = 0;
};

base::Result<std::vector<Excluded>> ResolveExcluded(std::span<const fs::path> paths) {
  std::vector<Excluded> out;
  for (const fs::path& p : paths) {
    if (p.empty()) continue;
    std::error_code ec;
    fs::path abs = CleanAbsolute(p, ec);
    if (ec) return base::Fail(base::SystemError(ec.value()));
    Excluded e{abs.string(), std::nullopt, abs.filename().string()};
    if (auto dir = platform::OpenFolderPath(abs.parent_path())) {
      if (auto info = dir->Stat()) e.folder = *info;
    }
    out.push_back(std::move(e));
  }
  return out;
}

// The list without its final wrapping: the unreadable items when the list
// is complete but for them, or the error that stopped it.
base::Result<std::vector<std::string>> WriteManifest(const base::Context& ctx,
                                                     const fs::path& base_in,
                                                     std::span<const Algorithm> algorithms,
                                                     bool recursive, ByteSink& sink,
                                                     std::span<const fs::path> exclude) {
  if (auto st = CheckAlgorithms(algorithms); !st) return std::unexpected(st.error());
  std::error_code ec;
  fs::path base_path = CleanAbsolute(base_in, ec);
  if (ec) return base::Fail(base::SystemError(ec.value()));
  if (base_path.string().find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return base::Fail("base path cannot contain line breaks or NUL");
  }
  auto base = platform::OpenFolder(base_path);
  if (!base) return base::Fail(base::Error::Wrap("open manifest base directory", base.error()));
  auto excluded = ResolveExcluded(exclude);
  if (!excluded) return std::unexpected(excluded.error());

  BufferedSink out(sink);
  std::string now = base::FormatRFC3339(std::chrono::system_clock::now(), false);
  if (auto st = out.Write(
          formatManifestHeader(now, manifestFolderName(base_path.string()), algorithms, recursive));
      !st) {
    return std::unexpected(st.error());
  }
  ManifestWalk walk(ctx, *base, base_path, algorithms, recursive, out, std::move(*excluded));
  if (auto st = walk.Run(); !st) return std::unexpected(st.error());
  if (walk.entry_lines() == 0) {
    if (walk.unreadable().empty()) return base::Fail("manifest contains no file entries");
    return base::Fail(base::Error::Wrap("manifest contains no file entries",
                                        MakeUnreadableEntriesError(walk.unreadable())));
  }
  if (auto st = out.Flush(); !st) return std::unexpected(st.error());
  return std::move(walk.unreadable());
}

base::Status AsStatus(base::Result<std::vector<std::string>> unreadable) {
  if (!unreadable) return std::unexpected(unreadable.error());
  if (unreadable->empty()) return {};
  return base::Fail(MakeUnreadableEntriesError(std::move(*unreadable)));
}

// Refuses an output name that is a folder, a link or anything but a file.
base::Status CheckDestination(const platform::File& dir, const std::string& name) {
  if (name.empty() || name == "." || name == "..") {
    return base::Fail("manifest destination must be a regular file");
  }
  auto info = platform::LstatAt(dir, name);
  if (!info) {
    if (info.error().Errno() == ENOENT) return {};
    return std::unexpected(info.error());
  }
  if (!info->IsRegular()) return base::Fail("manifest destination must be a regular file");
  return {};
}

// Writes the list into the open temporary file and makes it durable; the
// unreadable items, or the first error of writing, syncing and closing.
base::Result<std::vector<std::string>> FillTemporary(const base::Context& ctx, const fs::path& base,
                                                     std::span<const Algorithm> algorithms,
                                                     bool recursive, platform::File& temp,
                                                     const fs::path& output,
                                                     const fs::path& temp_path) {
  FileSink sink(temp);
  const fs::path exclude[] = {output, temp_path};
  auto result = WriteManifest(ctx, base, algorithms, recursive, sink, exclude);
  if (result) {
    if (auto st = temp.Sync(); !st) result = std::unexpected(st.error());
  }
  auto closed = temp.Close();
  if (!result) return result;
  if (!closed) return std::unexpected(closed.error());
  return result;
}

}  // namespace

bool ListInPlaceDespite(const base::Error& err) {
  const auto* unreadable = err.As<UnreadableEntriesError>();
  return unreadable && err.Message() == MakeUnreadableEntriesError(unreadable->Entries).Message();
}

base::Status writeManifestContext(const base::Context& ctx, const fs::path& base,
                                  std::span<const Algorithm> algorithms, bool recursive,
                                  ByteSink& sink, std::span<const fs::path> exclude) {
  return AsStatus(WriteManifest(ctx, base, algorithms, recursive, sink, exclude));
}

base::Status WriteManifestToFileContext(const base::Context& ctx, const fs::path& base,
                                        std::span<const Algorithm> algorithms, bool recursive,
                                        const fs::path& output) {
  std::error_code ec;
  fs::path out_path = CleanAbsolute(output, ec);
  if (ec) return base::Fail(base::SystemError(ec.value()));
  std::string name = out_path.filename().string();
  auto dir = platform::OpenFolder(out_path.parent_path());
  if (!dir) return std::unexpected(dir.error());
  if (auto st = CheckDestination(*dir, name); !st) return st;
  // What a killed write left here would otherwise stay for good.
  safeio::RemoveStaleTemps(*dir);
  auto temp = safeio::CreateTemp(
      *dir, [] { return safeio::NewTempName(safeio::kManifestTemp); }, 0600);
  if (!temp) return std::unexpected(temp.error());

  auto result = FillTemporary(ctx, base, algorithms, recursive, temp->file, out_path,
                              out_path.parent_path() / temp->name);
  if (result) {
    if (auto err = ctx.Err()) result = base::Fail(*err);
  }
  if (result) {
    if (auto st = platform::RenameAt(*dir, temp->name, name); !st) {
      result = std::unexpected(st.error());
    } else {
      // The rename itself must survive a crash, not only the content.
      if (auto st = safeio::FlushAfterRename(*dir, output.string()); !st) return st;
      return AsStatus(std::move(result));
    }
  }
  // The write's own outcome is what is reported; a left temporary is swept.
  (void)platform::UnlinkAt(*dir, temp->name);
  return AsStatus(std::move(result));
}

}  // namespace tallyvane::hash
