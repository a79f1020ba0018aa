/*
 * Hashes text, single files and batches of files and folders, with names of algorithms read
 * strictly: an empty list means sha256, and an unknown or repeated name fails. Single files are
 * stat-ed before and after hashing and rejected if they changed. Batches go through batchWalk,
 * which writes into the caller's BatchHashResponse: a problem with one input becomes a "path:
 * message" line in Errors, and only a context that has ended stops the batch. Progress reaches the
 * callback that withOperationProgress stored in the context.
 */
#include "appliance/hash_service.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "appliance/output_policy.h"
#include "base/format.h"
#include "hash/file.h"
#include "platform/files.h"
#include "platform/fs.h"

namespace tallyvane::appliance {
namespace fs = std::filesystem;
namespace {

const std::vector<std::string> kDefaultAlgorithms = {"sha256"};

// Returns a reference either to the static default or to the argument itself, so the caller's
// vector must outlive the result.
const std::vector<std::string> &OrDefault(const std::vector<std::string> &names) {
  return names.empty() ? kDefaultAlgorithms : names;
}

// For example "in/a.txt: " followed by the error's message; every Errors line of a batch has this
// form.
std::string Line(const std::string &path, const base::Error &err) {
  return fmt::format("{}: {}", path, err.Message());
}

// Used for both the shown and the absolute path, so the two stay in step as the walk goes deeper.
std::string Join(const std::string &folder, const std::string &name) {
  return cleanPath(fs::path(folder) / name).string();
}

// Hashes a batch as it walks: each file inside a folder is opened beneath
// the folder's open handle, never again by its path, and its results are
// added as soon as it is done, so a batch of many files holds no list of
// them besides the results.
class batchWalk {
 public:
  batchWalk(const base::Context &ctx, std::vector<hash::Algorithm> algorithms,
            BatchHashResponse &response)
      : ctx_(ctx), algorithms_(std::move(algorithms)), response_(response) {}

  // Lstat is used, so a link named as an input is neither a folder nor a regular file and is
  // reported, not followed.
  base::Status Input(const std::string &input, bool recursive) {
    auto info = platform::Lstat(input);
    if (!info) {
      response_.Errors.push_back(Line(input, info.error()));
    } else if (info->IsFolder()) {
      if (auto walked = Folder(input, cleanAbsolute(input).string(), recursive); !walked) {
        // A failed walk whose context has ended ends the whole batch; any other failure becomes
        // one line.
        if (auto ok = ctx_.Check(); !ok) return ok;
        response_.Errors.push_back(Line(input, walked.error()));
      }
    } else if (!info->IsRegular()) {
      response_.Errors.push_back(input + ": input is not a regular file");
    } else {
      std::string abs = cleanAbsolute(input).string();
      // seen_ is shared with the folder walk, so a file named both directly and inside a named
      // folder is hashed once, and a repeat is skipped silently.
      if (!seen_.insert(abs).second) return {};
      // Files named directly go through hashFileContext, which works by path and checks before and
      // after; files found in folders are opened through their parent's handle by File.
      auto results = hashFileContext(ctx_, abs, algorithmNames());
      if (!results) return Failed(input, results.error());
      Add(std::move(*results));
    }
    return {};
  }

 private:
  // Lists `shown` (as the user named it; `abs` absolute) in lexical order;
  // links are reported, never followed. Stops only when the context ends.
  base::Status Folder(const std::string &shown, const std::string &abs, bool recursive) {
    // The context is checked before each named folder is opened.
    if (auto ok = ctx_.Check(); !ok) return ok;
    auto dir = platform::OpenFolder(abs);
    // A folder that cannot be opened costs one line, and the batch moves on to the next input.
    if (!dir) {
      response_.Errors.push_back(Line(shown, dir.error()));
      return {};
    }
    return Entries(*dir, shown, abs, recursive);
  }

  base::Status Entries(const platform::File &dir, const std::string &shown, const std::string &abs,
                       bool recursive) {
    auto names = platform::ReadFolderNames(dir);
    if (!names) {
      response_.Errors.push_back(Line(shown, names.error()));
      return {};
    }
    // std::string comparison orders the names by byte, so "B.txt" comes before "a.txt" and the
    // results come out in the same order on every run.
    std::sort(names->begin(), names->end());
    for (const std::string &name : *names) {
      // Cancellation is checked before each entry, so a large folder stops promptly.
      if (auto ok = ctx_.Check(); !ok) return ok;
      std::string path = Join(shown, name);
      auto info = platform::LstatAt(dir, name);
      if (!info) {
        response_.Errors.push_back(Line(path, info.error()));
      } else if (info->IsFolder()) {
        // Without recursion, subfolders are skipped and produce no line.
        if (!recursive) continue;
        auto sub = platform::OpenFolderAt(dir, name);
        if (!sub) {
          response_.Errors.push_back(Line(path, sub.error()));
        } else if (auto ok = Entries(*sub, path, Join(abs, name), true); !ok) {
          return ok;
        }
      } else if (info->IsLink()) {
        // The text depends on the mode: a link inside a recursive walk is "not followed", while a
        // link in a flat walk is refused as a source.
        response_.Errors.push_back(path + (recursive ? ": symbolic links are not followed"
                                                     : ": source must be a regular file, not a "
                                                       "directory or symbolic link"));
      } else if (!info->IsRegular()) {
        response_.Errors.push_back(path + ": input must be a regular file");
      } else if (auto ok = File(dir, name, path, Join(abs, name)); !ok) {
        return ok;
      }
    }
    return {};
  }

  base::Status File(const platform::File &dir, const std::string &name, const std::string &shown,
                    std::string abs) {
    // The check is keyed by the absolute path, so the same file reached under another shown name
    // is still skipped.
    if (!seen_.insert(abs).second) return {};
    // The size is the one the hash saw at its start: a file that changed
    // while it was read has no digest at all.
    int64_t size = -1;
    // The file is opened by name beneath the folder's handle; each progress call records the total
    // size the hash saw and passes the progress on.
    auto digests = hash::HashFileAtContext(ctx_, algorithms_, dir, name, abs,
                                           [&](int64_t done, int64_t total) {
                                             size = total;
                                             reportOperationProgress(ctx_, abs, done, total);
                                           });
    if (!digests) return Failed(shown, digests.error());
    // When the progress callback never ran, the size comes from a fresh LstatAt beneath the same
    // folder handle.
    if (size < 0) {
      auto info = platform::LstatAt(dir, name);
      if (!info) return Failed(shown, info.error());
      size = info->size;
    }
    std::vector<HashResult> results;
    results.reserve(algorithms_.size());
    for (const hash::Algorithm &a : algorithms_) {
      // One result per algorithm, in the order given, all with the same source and size.
      results.push_back({a, std::move(digests->at(a)), abs, size});
    }
    Add(std::move(results));
    return {};
  }

  // While the context is live the failure becomes a line and the walk goes on; once it has ended,
  // the context's error is returned and stops the batch.
  base::Status Failed(const std::string &shown, const base::Error &err) {
    if (auto ok = ctx_.Check(); !ok) return ok;
    response_.Errors.push_back(Line(shown, err));
    return {};
  }

  // Files counts files, not results: three files with two algorithms give six results and Files =
  // 3.
  void Add(std::vector<HashResult> results) {
    for (HashResult &r : results) response_.Results.push_back(std::move(r));
    ++response_.Files;
  }

  // Turns the parsed algorithms back into names, because hashFileContext takes names and parses
  // them again.
  std::vector<std::string> algorithmNames() const {
    return {algorithms_.begin(), algorithms_.end()};
  }

  const base::Context &ctx_;
  std::vector<hash::Algorithm> algorithms_;
  BatchHashResponse &response_;
  // Two names that differ only in letter case are two files here, so only
  // the very same absolute path counts as a repeat.
  std::set<std::string> seen_;
};

}  // namespace

// The "error" key is written only when the result carries an error.
void WriteJson(base::JsonWriter &w, const HashResult &r) {
  w.BeginObject();
  w.Key("algorithm").String(r.Algorithm);
  w.Key("value").String(r.Value);
  w.Key("source").String(r.Source);
  w.Key("bytes").Int(r.Bytes);
  if (!r.Error.empty()) w.Key("error").String(r.Error);
  w.EndObject();
}

namespace {
void WriteResults(base::JsonWriter &w, const std::vector<HashResult> &results) {
  w.Key("results").BeginArray();
  for (const HashResult &r : results) WriteJson(w, r);
  w.EndArray();
}
}  // namespace

void WriteJson(base::JsonWriter &w, const HashResponse &response) {
  w.BeginObject();
  WriteResults(w, response.Results);
  w.EndObject();
}

std::string ResponseTime(base::SysTime t) { return base::FormatRFC3339(t, true); }

// Errors is left out when empty; the caller's TimeText function turns GeneratedAt into text, for
// example ResponseTime.
void WriteJson(base::JsonWriter &w, const BatchHashResponse &response, TimeText time) {
  w.BeginObject();
  WriteResults(w, response.Results);
  w.Key("files").Int(response.Files);
  if (!response.Errors.empty()) w.Key("errors").Strings(response.Errors);
  w.Key("generatedAt").String(time(response.GeneratedAt));
  w.EndObject();
}

// Stores the callback in a derived context; the original context is left as it was.
base::Context withOperationProgress(const base::Context &ctx, operationProgressFunc callback) {
  return ctx.WithValue(operationProgressKey{std::move(callback)});
}

namespace {

// Does nothing when no callback was attached or the attached one is empty.
void reportProgress(const base::Context &ctx, const std::string &source, int64_t done,
                    int64_t total, bool overall) {
  const auto *key = ctx.Value<operationProgressKey>();
  if (key != nullptr && key->callback) key->callback(source, done, total, overall);
}

}  // namespace

void reportOperationProgress(const base::Context &ctx, const std::string &source, int64_t done,
                             int64_t total) {
  reportProgress(ctx, source, done, total, false);
}

void reportOperationTotalProgress(const base::Context &ctx, const std::string &source, int64_t done,
                                  int64_t total) {
  reportProgress(ctx, source, done, total, true);
}

// Stops at the first bad name. Repeats are compared after parsing, so two names that parse to the
// same algorithm are refused as a duplicate.
base::Result<std::vector<hash::Algorithm>> strictAlgorithms(const std::vector<std::string> &names) {
  if (names.empty()) return std::vector<hash::Algorithm>{"sha256"};
  std::vector<hash::Algorithm> out;
  for (const std::string &name : names) {
    auto algorithm = hash::ParseAlgorithmStrict(name);
    if (!algorithm) return base::Fail(algorithm.error());
    if (std::find(out.begin(), out.end(), *algorithm) != out.end()) {
      return base::Fail(fmt::format("duplicate algorithm {}", base::Quote(name)));
    }
    out.push_back(*algorithm);
  }
  return out;
}

// Bytes is the length of the input: hashing "abc" gives Bytes = 3 in every result.
base::Result<std::vector<HashResult>> hashBytes(std::string_view bytes, const std::string &source,
                                                const std::vector<std::string> &algorithms) {
  auto parsed = strictAlgorithms(algorithms);
  if (!parsed) return base::Fail(parsed.error());
  std::vector<HashResult> results;
  for (const hash::Algorithm &a : *parsed) {
    results.push_back({a, hash::HashString(a, bytes), source, static_cast<int64_t>(bytes.size())});
  }
  return results;
}

base::Result<std::vector<HashResult>> hashFileContext(const base::Context &ctx,
                                                      const std::string &path,
                                                      const std::vector<std::string> &algorithms) {
  // The stat taken before is compared with one taken after: if the file is no longer the same
  // file, or its size or modification time has changed, the call fails and returns no digests.
  auto before = platform::Stat(path);
  if (!before) return base::Fail(before.error());
  if (!before->IsRegular()) return base::Fail("input must be a regular file");
  auto parsed = strictAlgorithms(algorithms);
  if (!parsed) return base::Fail(parsed.error());
  auto digests = hash::HashFileAlgorithmsContext(
      ctx, *parsed, path,
      [&](int64_t done, int64_t total) { reportOperationProgress(ctx, path, done, total); });
  if (!digests) return base::Fail(digests.error());
  auto after = platform::Stat(path);
  if (!after) return base::Fail(after.error());
  if (!platform::SameFile(*before, *after) || before->size != after->size ||
      before->mtime != after->mtime) {
    return base::Fail("input changed during hashing: " + path);
  }
  std::vector<HashResult> results;
  for (const hash::Algorithm &a : *parsed) {
    // Each result takes the size from the stat taken before hashing.
    results.push_back({a, digests->at(a), path, before->size});
  }
  return results;
}

base::Result<std::vector<HashResult>> HashService::Hash(
    const std::string &path, const std::string &text,
    const std::vector<std::string> &algorithms) const {
  return HashContext(base::Context::Background(), path, text, algorithms);
}

base::Result<std::vector<HashResult>> HashService::HashContext(
    const base::Context &ctx, const std::string &path, const std::string &text,
    const std::vector<std::string> &algorithms) const {
  // A context that has already ended fails before anything is read.
  if (auto ok = ctx.Check(); !ok) return base::Fail(ok.error());
  const std::vector<std::string> &names = OrDefault(algorithms);
  // An empty path always means text: with both Path and Text empty, the empty string is hashed
  // with the source "text".
  if (path.empty()) return hashBytes(text, "text", names);
  if (text.empty()) return hashFileContext(ctx, path, names);
  // Only a request that sets both Path and Text is refused.
  return base::Fail("choose text or a file, not both");
}

base::Result<BatchHashResponse> HashService::BatchHash(const std::vector<std::string> &paths,
                                                       const std::vector<std::string> &algorithms,
                                                       bool recursive) const {
  return BatchHashContext(base::Context::Background(), paths, algorithms, recursive);
}

base::Result<BatchHashResponse> HashService::BatchHashContext(
    const base::Context &ctx, const std::vector<std::string> &paths,
    const std::vector<std::string> &algorithms, bool recursive) const {
  const std::vector<std::string> &names = OrDefault(algorithms);
  // An empty list is an error, but a list of blank entries gives an empty response with Files = 0.
  if (paths.empty()) return base::Fail("no files or folders selected");
  auto parsed = strictAlgorithms(names);
  if (!parsed) return base::Fail(parsed.error());

  BatchHashResponse response;
  batchWalk walk(ctx, *parsed, response);
  for (const std::string &raw : paths) {
    if (auto ok = ctx.Check(); !ok) return base::Fail(ok.error());
    // Entries are trimmed, and blank ones are skipped without a line.
    std::string input(base::TrimSpace(raw));
    if (input.empty()) continue;
    // A failed input drops everything gathered so far: the context's error replaces the whole
    // response.
    if (auto ok = walk.Input(input, recursive); !ok) return base::Fail(ok.error());
  }
  // The time is stamped only after every input has been walked.
  response.GeneratedAt = base::Now();
  return response;
}

}  // namespace tallyvane::appliance
