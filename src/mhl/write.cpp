// Writing one generation under the history's lock, with the pending marker
// that lets readers and the next writer complete an interrupted write.
#include "mhl/write.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <cerrno>
#include <chrono>

#include "base/format.h"
#include "base/json.h"
#include "base/json_read.h"
#include "mhl/format.h"
#include "mhl/lock.h"
#include "mhl/parse.h"
#include "mhl/replace.h"
#include "mhl/text.h"
#include "platform/fs.h"
#include "safeio/stable.h"
#include "safeio/tempfile.h"

namespace tallyvane::mhl {
namespace {

namespace fs = std::filesystem;
namespace chr = std::chrono;

bool NotFound(const base::Error& e) { return e.Errno() == ENOENT; }

// How much of a generation's text is held before it is written out.
constexpr size_t kGenerationPiece = 128 * 1024;

// The history folder is made, and found, without following a link: an
// "ascmhl" link planted on a card would otherwise carry the generation and
// the chain to wherever it points.
base::Status MakeHistoryFolder(const fs::path& dir) {
  auto info = platform::Lstat(dir);
  if (!info && NotFound(info.error())) {
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return base::Fail(base::MakePathError("mkdir", dir.parent_path().string(), ec.value()));
    auto parent = platform::OpenFolderPath(dir.parent_path());
    if (!parent) return std::unexpected(parent.error());
    auto made = platform::MkdirAt(*parent, dir.filename().string(), 0755);
    if (!made && made.error().Errno() != EEXIST) return made;
    if (made) {
      // mkdir masked the bits with the umask; the history folder is 0755
      // whatever the umask, like every folder the program makes for itself.
      auto folder = platform::OpenFolderBeneath(*parent, dir.filename().string(), false);
      // The folder exists and is usable; the mode is a courtesy.
      if (folder) (void)folder->Chmod(0755);
    }
    info = platform::Lstat(dir);
  }
  if (!info) return std::unexpected(info.error());
  if (info->IsLink()) {
    return base::Fail(fmt::format(
        "{} is a symbolic link; an ASC MHL history is never written through a link",
        base::PrintableName(dir.string())));
  }
  if (!info->IsFolder()) {
    return base::Fail(fmt::format("{} is not a folder", base::PrintableName(dir.string())));
  }
  return {};
}

// Removes a name; a missing name is no error.
base::Status RemoveIfPresent(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec.value() != ENOENT)
    return base::Fail(base::MakePathError("remove", path.string(), ec.value()));
  return {};
}

std::string MarkerJson(const pendingWrite& p) {
  base::JsonWriter w;
  w.BeginObject().Key("file").String(p.file).Key("sequence").Int(p.sequence);
  w.Key("c4").String(p.c4).EndObject();
  return w.Take();
}

// The marker's fields; key names match in any letter case, other keys are
// ignored, and a field of the wrong type makes the whole marker unreadable.
std::optional<pendingWrite> DecodeMarker(std::string_view text) {
  // The marker lies on the card: one larger or deeper than a marker ever
  // is never reaches the parser.
  auto parsed = base::ParseJson(text, {.max_bytes = 64 * 1024, .max_depth = 4});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const nlohmann::json& json = *parsed;
  pendingWrite p;
  for (const auto& [key, value] : json.items()) {
    std::string name = base::AsciiLower(key);
    if (value.is_null()) continue;
    if (name == "file" || name == "c4") {
      if (!value.is_string()) return std::nullopt;
      (name == "file" ? p.file : p.c4) = value.get<std::string>();
    } else if (name == "sequence") {
      if (!value.is_number_integer()) return std::nullopt;
      if (value.is_number_unsigned() && value.get<uint64_t>() > INT64_MAX) return std::nullopt;
      p.sequence = value.get<int64_t>();
    }
  }
  return p;
}

// The chain's entries with their numbers, or the first entry whose number is
// not a decimal integer (its text as written).
struct chainEntries {
  std::vector<chainEntry> entries;
  std::optional<std::string> badSequence;
};

chainEntries EntriesOf(const xmlChain& chain) {
  chainEntries out;
  for (const xmlChainList& l : chain.Lists) {
    auto n = parseDecimal(base::TrimSpace(l.Sequence));
    if (!n) {
      out.badSequence = l.Sequence;
      return out;
    }
    out.entries.push_back(
        {*n, std::string(base::TrimSpace(l.Path)), std::string(base::TrimSpace(l.C4))});
  }
  return out;
}

// Removes the temporary file of a write when the write returns; after the
// move into place there is nothing left and the outcome is ignored.
struct tempGuard {
  fs::path path;
  ~tempGuard() {
    std::error_code ec;
    if (!path.empty()) fs::remove(path, ec);
  }
};

// A rename into place can report an error after the file was moved (syncing
// the folder failed); what counts is where the file is now.
bool MovedIntoPlace(const fs::path& temp, const fs::path& target) {
  auto placed = platform::Lstat(target);
  return !platform::Lstat(temp) && placed && placed->IsRegular();
}

}  // namespace

const re2::RE2& generationNamePattern() {
  static const re2::RE2 pattern(R"(^(\d{4,})(?:_(.+))?\.mhl$)");
  return pattern;
}

std::optional<int64_t> generationNameSequence(std::string_view name) {
  std::string digits;
  if (!re2::RE2::PartialMatch(re2::StringPiece(name.data(), name.size()), generationNamePattern(),
                              &digits)) {
    return std::nullopt;
  }
  return parseDecimal(digits);
}

std::string generationFileName(int64_t sequence, std::string_view folder, SysTime created) {
  auto seconds = chr::floor<chr::seconds>(created);
  auto days = chr::floor<chr::days>(seconds);
  chr::year_month_day ymd(days);
  chr::hh_mm_ss<chr::seconds> hms(seconds - days);
  return fmt::format("{:04d}_{}_{:04d}-{:02d}-{:02d}_{:02d}{:02d}{:02d}Z.mhl", sequence, folder,
                     static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()), hms.hours().count(), hms.minutes().count(),
                     hms.seconds().count());
}

std::string generationFolderName(const fs::path& root) {
  std::string text = root.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::string name = text.substr(text.rfind('/') == std::string::npos ? 0 : text.rfind('/') + 1);
  if (name.empty() || name == "." || name.find_first_of("\\/:") != std::string::npos) return "root";
  // The name is free text, but a control character (or a byte that is not
  // UTF-8) would give a file name no reader takes for a generation.
  if (!unrecordableName(name).empty()) {
    const bool utf8 = base::ValidUTF8(name);
    for (char& c : name) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20 || b == 0x7f || (!utf8 && b >= 0x80)) c = '_';
    }
  }
  return name;
}

std::optional<pendingWrite> readPending(const fs::path& historyFolder) {
  auto text = safeio::ReadFileShared(historyFolder / kPendingFile);
  if (!text) return std::nullopt;
  auto p = DecodeMarker(*text);
  if (!p || p->file.find_first_of("/\\") != std::string::npos) return std::nullopt;
  if (generationNameSequence(p->file) != p->sequence) return std::nullopt;
  auto bytes = safeio::ReadFileShared(historyFolder / p->file);
  if (!bytes || C4OfBytes(*bytes) != p->c4) return std::nullopt;
  return p;
}

std::pair<std::string, bool> chainWithPending(const fs::path& historyFolder,
                                              const base::Result<std::string>& chain) {
  auto pending = readPending(historyFolder);
  if (!pending) return {"", false};
  std::vector<chainEntry> entries;
  if (!chain) {
    if (!NotFound(chain.error())) return {"", false};
  } else {
    auto parsed = parseChain(*chain);
    if (!parsed) return {"", false};
    chainEntries listed = EntriesOf(*parsed);
    if (listed.badSequence) return {"", false};
    for (const chainEntry& e : listed.entries) {
      if (e.Path == pending->file || e.Sequence == pending->sequence) return {"", false};
    }
    entries = std::move(listed.entries);
  }
  entries.push_back({pending->sequence, pending->file, pending->c4});
  return {marshalChain(entries), true};
}

base::Status finishInterruptedWrite(const fs::path& historyFolder) {
  fs::path chainPath = historyFolder / kChainFile;
  auto [text, pending] = chainWithPending(historyFolder, safeio::ReadFileShared(chainPath));
  // A chain written whose folder could not be flushed is complete: the
  // clean-up goes on, and the answer says so at the end.
  base::Status unflushed;
  if (pending) {
    if (auto st = writeFileAtomic(chainPath, text); !st) {
      if (!safeio::IsWrittenNotFlushed(st.error())) {
        return base::Fail(base::Error::Wrap(
            "cannot complete the generation an earlier run was writing", st.error()));
      }
      unflushed = st;
    }
  }
  if (auto st = RemoveIfPresent(historyFolder / kPendingFile); !st) return st;
  auto entries = platform::ListFolder(historyFolder);
  if (!entries) return base::Fail(entries.error());
  std::error_code ec;
  for (const auto& [name, info] : *entries) {
    if (!info.IsFolder() && isTempName(name)) fs::remove(historyFolder / name, ec);
  }
  return unflushed;
}

base::Result<writtenGeneration> writeGeneration(const fs::path& root,
                                                const std::vector<int64_t>& recorded,
                                                const generation& g) {
  fs::path dir = root / kHistoryFolder;
  std::error_code ec;
  if (auto st = MakeHistoryFolder(dir); !st) return std::unexpected(st.error());

  auto lock = lockHistory(dir);
  if (!lock) return std::unexpected(lock.error());
  // Checked again under the lock, in case the folder was swapped meanwhile.
  if (auto st = MakeHistoryFolder(dir); !st) return std::unexpected(st.error());
  if (auto st = finishInterruptedWrite(dir); !st) return std::unexpected(st.error());

  // The chain is read under the lock, so generations another process added
  // after the caller loaded the history are counted.
  std::vector<chainEntry> entries;
  auto chainText = safeio::ReadFileShared(dir / kChainFile);
  if (!chainText && !NotFound(chainText.error())) return std::unexpected(chainText.error());
  if (chainText) {
    auto chain = parseChain(*chainText);
    if (!chain) return std::unexpected(chain.error());
    chainEntries listed = EntriesOf(*chain);
    if (listed.badSequence) {
      return base::Fail(fmt::format("{} has an invalid sequence number {}", kChainFile,
                                    base::Quote(*listed.badSequence)));
    }
    entries = std::move(listed.entries);
  }
  int64_t highest = 0;
  for (const chainEntry& e : entries) highest = std::max(highest, e.Sequence);
  for (int64_t n : recorded) highest = std::max(highest, n);
  if (highest == INT64_MAX) {
    return base::Fail(fmt::format("cannot number a generation after generation {}", highest));
  }
  int64_t sequence = highest + 1;

  std::string name = generationFileName(sequence, generationFolderName(root), g.Created);
  fs::path target = dir / name;
  if (auto there = platform::Lstat(target); there || there.error().Errno() != ENOENT) {
    if (!there) {
      return base::Fail(
          base::Error::Wrap(fmt::format("cannot create generation {}", name), there.error()));
    }
    return base::Fail(
        fmt::format("cannot create generation {}: a file with that name already exists", name));
  }
  // The text goes to the temporary file as it is produced, and its C4 is
  // taken from exactly the bytes written.
  const Format c4Format("c4");
  auto c4Hasher = c4Format.newHasher();
  auto temp = writeTemp(dir, [&](const pieceWriter& write) {
    return marshalTo(g, kGenerationPiece, [&](std::string_view piece) {
      c4Hasher->Write(piece);
      return write(piece);
    });
  });
  if (!temp) {
    return base::Fail(
        base::Error::Wrap(fmt::format("cannot create generation {}", name), temp.error()));
  }
  tempGuard guard{*temp};
  const std::string c4 = c4Format.Encode(c4Hasher->Sum());
  WriteHooks().step("temporary written");

  // A file renamed into place whose folder could not be flushed is
  // complete: the generation is finished all the same, and the first such
  // failure is the answer, since its name may not survive a power cut.
  base::Status unflushed;
  auto keepUnflushed = [&](base::Status st) {
    if (!st && !safeio::IsWrittenNotFlushed(st.error())) return false;
    if (!st && unflushed) unflushed = std::move(st);
    return true;
  };
  // The marker only lives until the end of this write: what counts is
  // whether the generation and the chain are flushed.
  if (auto st = writeFileAtomic(dir / kPendingFile, MarkerJson({name, sequence, c4}));
      !st && !safeio::IsWrittenNotFlushed(st.error())) {
    return std::unexpected(st.error());
  }
  WriteHooks().step("marker written");

  if (auto st = platform::RenameNoReplaceUnsynced(temp->string(), target.string());
      !st && !MovedIntoPlace(*temp, target)) {
    // The move's failure is what is reported; a left marker is listed later.
    (void)RemoveIfPresent(dir / kPendingFile);
    return base::Fail(
        base::Error::Wrap(fmt::format("cannot create generation {}", name), st.error()));
  }
  keepUnflushed(safeio::FlushAfterRename(target));
  WriteHooks().step("moved into place");

  entries.push_back({sequence, name, c4});
  if (auto st = writeFileAtomic(dir / kChainFile, marshalChain(entries)); !keepUnflushed(st)) {
    // Without its chain entry the generation must go; if it cannot be
    // removed, the marker stays so that the next writer or reader lists it.
    if (RemoveIfPresent(target)) (void)RemoveIfPresent(dir / kPendingFile);
    return std::unexpected(st.error());
  }
  WriteHooks().step("chain written");

  if (auto st = RemoveIfPresent(dir / kPendingFile); !st) return std::unexpected(st.error());
  WriteHooks().step("done");
  writtenGeneration written{std::move(name), sequence, c4};
  if (!unflushed) {
    const base::Error& cause = unflushed.error();
    return base::Fail(base::Error::TypedWrap(cause.Message(), std::move(written), cause));
  }
  return written;
}

}  // namespace tallyvane::mhl
