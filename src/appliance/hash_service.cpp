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

const std::vector<std::string> &
OrDefault(const std::vector<std::string> &names) {
  return names.empty() ? kDefaultAlgorithms : names;
}

std::string Line(const std::string &path, const base::Error &err) {
  return fmt::format("{}: {}", path, err.Message());
}

base::Result<std::vector<std::string>> SortedNames(const std::string &folder) {
  auto dir = platform::OpenFolder(folder);
  if (!dir)
    return base::Fail(dir.error());
  auto names = platform::ReadFolderNames(*dir);
  if (!names)
    return base::Fail(names.error());
  std::sort(names->begin(), names->end());
  return names;
}

std::string Join(const std::string &folder, const std::string &name) {
  return cleanPath(fs::path(folder) / name).string();
}

// Lists one folder: every entry that is not a folder; subfolders skipped.
void ListFolder(const std::string &folder, std::vector<std::string> &files,
                std::vector<std::string> &errors) {
  auto names = SortedNames(folder);
  if (!names) {
    errors.push_back(Line(folder, names.error()));
    return;
  }
  for (const std::string &name : *names) {
    std::string path = Join(folder, name);
    auto info = platform::Lstat(path);
    if (info && info->IsFolder())
      continue;
    files.push_back(path);
  }
}

// Walks a folder and its subfolders in lexical order; links are reported,
// never followed. Stops only when the context ends.
base::Status WalkFolder(const base::Context &ctx, const std::string &folder,
                        std::vector<std::string> &files,
                        std::vector<std::string> &errors) {
  if (auto ok = ctx.Check(); !ok)
    return ok;
  auto names = SortedNames(folder);
  if (!names) {
    errors.push_back(Line(folder, names.error()));
    return {};
  }
  for (const std::string &name : *names) {
    if (auto ok = ctx.Check(); !ok)
      return ok;
    std::string path = Join(folder, name);
    auto info = platform::Lstat(path);
    if (!info) {
      errors.push_back(Line(path, info.error()));
    } else if (info->IsFolder()) {
      if (auto ok = WalkFolder(ctx, path, files, errors); !ok)
        return ok;
    } else if (info->IsLink()) {
      errors.push_back(path + ": symbolic links are not followed");
    } else {
      files.push_back(path);
    }
  }
  return {};
}

void CollectInput(const base::Context &ctx, const std::string &input,
                  bool recursive, std::vector<std::string> &files,
                  std::vector<std::string> &errors) {
  auto info = platform::Lstat(input);
  if (!info) {
    errors.push_back(Line(input, info.error()));
  } else if (info->IsFolder() && recursive) {
    if (auto walked = WalkFolder(ctx, input, files, errors); !walked) {
      errors.push_back(Line(input, walked.error()));
    }
  } else if (info->IsFolder()) {
    ListFolder(input, files, errors);
  } else if (!info->IsRegular()) {
    errors.push_back(input + ": input is not a regular file");
  } else {
    files.push_back(input);
  }
}

} // namespace

void WriteJson(base::JsonWriter &w, const HashResult &r) {
  w.BeginObject();
  w.Key("algorithm").String(r.Algorithm);
  w.Key("value").String(r.Value);
  w.Key("source").String(r.Source);
  w.Key("bytes").Int(r.Bytes);
  if (!r.Error.empty())
    w.Key("error").String(r.Error);
  w.EndObject();
}

namespace {
void WriteResults(base::JsonWriter &w, const std::vector<HashResult> &results) {
  w.Key("results").BeginArray();
  for (const HashResult &r : results)
    WriteJson(w, r);
  w.EndArray();
}
} // namespace

void WriteJson(base::JsonWriter &w, const HashResponse &response) {
  w.BeginObject();
  WriteResults(w, response.Results);
  w.EndObject();
}

void WriteJson(base::JsonWriter &w, const BatchHashResponse &response) {
  w.BeginObject();
  WriteResults(w, response.Results);
  w.Key("files").Int(response.Files);
  if (!response.Errors.empty())
    w.Key("errors").Strings(response.Errors);
  w.Key("generatedAt").String(base::FormatRFC3339(response.GeneratedAt, true));
  w.EndObject();
}

base::Context withOperationProgress(const base::Context &ctx,
                                    operationProgressFunc callback) {
  return ctx.WithValue(operationProgressKey{std::move(callback)});
}

namespace {

void reportProgress(const base::Context &ctx, const std::string &source,
                    int64_t done, int64_t total, bool overall) {
  const auto *key = ctx.Value<operationProgressKey>();
  if (key != nullptr && key->callback)
    key->callback(source, done, total, overall);
}

} // namespace

void reportOperationProgress(const base::Context &ctx,
                             const std::string &source, int64_t done,
                             int64_t total) {
  reportProgress(ctx, source, done, total, false);
}

void reportOperationTotalProgress(const base::Context &ctx,
                                  const std::string &source, int64_t done,
                                  int64_t total) {
  reportProgress(ctx, source, done, total, true);
}

base::Result<std::vector<hash::Algorithm>>
strictAlgorithms(const std::vector<std::string> &names) {
  if (names.empty())
    return std::vector<hash::Algorithm>{"sha256"};
  std::vector<hash::Algorithm> out;
  for (const std::string &name : names) {
    auto algorithm = hash::ParseAlgorithmStrict(name);
    if (!algorithm)
      return base::Fail(algorithm.error());
    if (std::find(out.begin(), out.end(), *algorithm) != out.end()) {
      return base::Fail(
          fmt::format("duplicate algorithm {}", base::Quote(name)));
    }
    out.push_back(*algorithm);
  }
  return out;
}

base::Result<std::vector<HashResult>>
hashBytes(std::string_view bytes, const std::string &source,
          const std::vector<std::string> &algorithms) {
  auto parsed = strictAlgorithms(algorithms);
  if (!parsed)
    return base::Fail(parsed.error());
  std::vector<HashResult> results;
  for (const hash::Algorithm &a : *parsed) {
    results.push_back({a, hash::HashString(a, bytes), source,
                       static_cast<int64_t>(bytes.size())});
  }
  return results;
}

base::Result<std::vector<HashResult>>
hashFileContext(const base::Context &ctx, const std::string &path,
                const std::vector<std::string> &algorithms) {
  auto before = platform::Stat(path);
  if (!before)
    return base::Fail(before.error());
  if (!before->IsRegular())
    return base::Fail("input must be a regular file");
  auto parsed = strictAlgorithms(algorithms);
  if (!parsed)
    return base::Fail(parsed.error());
  auto digests = hash::HashFileAlgorithmsContext(
      ctx, *parsed, path, [&](int64_t done, int64_t total) {
        reportOperationProgress(ctx, path, done, total);
      });
  if (!digests)
    return base::Fail(digests.error());
  auto after = platform::Stat(path);
  if (!after)
    return base::Fail(after.error());
  if (!platform::SameFile(*before, *after) || before->size != after->size ||
      before->mtime != after->mtime) {
    return base::Fail("input changed during hashing: " + path);
  }
  std::vector<HashResult> results;
  for (const hash::Algorithm &a : *parsed) {
    results.push_back({a, digests->at(a), path, before->size});
  }
  return results;
}

base::Result<std::vector<HashResult>>
HashService::Hash(const std::string &path, const std::string &text,
                  const std::vector<std::string> &algorithms) const {
  return HashContext(base::Context::Background(), path, text, algorithms);
}

base::Result<std::vector<HashResult>>
HashService::HashContext(const base::Context &ctx, const std::string &path,
                         const std::string &text,
                         const std::vector<std::string> &algorithms) const {
  if (auto ok = ctx.Check(); !ok)
    return base::Fail(ok.error());
  const std::vector<std::string> &names = OrDefault(algorithms);
  if (path.empty())
    return hashBytes(text, "text", names);
  if (text.empty())
    return hashFileContext(ctx, path, names);
  return base::Fail("choose text or a file, not both");
}

base::Result<BatchHashResponse>
HashService::BatchHash(const std::vector<std::string> &paths,
                       const std::vector<std::string> &algorithms,
                       bool recursive) const {
  return BatchHashContext(base::Context::Background(), paths, algorithms,
                          recursive);
}

base::Result<BatchHashResponse> HashService::BatchHashContext(
    const base::Context &ctx, const std::vector<std::string> &paths,
    const std::vector<std::string> &algorithms, bool recursive) const {
  const std::vector<std::string> &names = OrDefault(algorithms);
  if (paths.empty())
    return base::Fail("no files or folders selected");
  if (auto parsed = strictAlgorithms(names); !parsed)
    return base::Fail(parsed.error());

  BatchHashResponse response;
  std::vector<std::string> files;
  for (const std::string &raw : paths) {
    if (auto ok = ctx.Check(); !ok)
      return base::Fail(ok.error());
    std::string input(base::TrimSpace(raw));
    if (input.empty())
      continue;
    CollectInput(ctx, input, recursive, files, response.Errors);
  }
  // Two names that differ only in letter case are two files here, so only
  // the very same absolute path counts as a repeat.
  std::set<std::string> seen;
  for (const std::string &file : files) {
    if (auto ok = ctx.Check(); !ok)
      return base::Fail(ok.error());
    std::string abs = cleanAbsolute(file).string();
    if (!seen.insert(abs).second)
      continue;
    auto results = hashFileContext(ctx, abs, names);
    if (!results) {
      if (auto ok = ctx.Check(); !ok)
        return base::Fail(ok.error());
      response.Errors.push_back(Line(file, results.error()));
      continue;
    }
    response.Results.insert(response.Results.end(), results->begin(),
                            results->end());
    ++response.Files;
  }
  response.GeneratedAt = base::Now();
  return response;
}

} // namespace tallyvane::appliance
