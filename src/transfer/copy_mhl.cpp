/*
 * Writes the ASC MHL generations of a finished copy from the per-destination ledgers the copying
 * filled. writeMHL hands the job and ledgers to a one-shot recorder whose run gives each folder
 * source its own generation on every destination, in source order, and then, if any source is a
 * regular file, one generation in each destination root limited to those files. Each generation
 * goes through the replaceable createGeneration, is built from the ledger's verified hashes and
 * has RequireVerified set. Problems become issues and not-written notes; only cancellation stops
 * the walk, and the outcome gathered so far is returned.
 */
#include "transfer/copy_mhl.h"

#include <fmt/core.h>

#include <utility>

#include "platform/files.h"

namespace tallyvane::transfer {

namespace fs = std::filesystem;

// Tests swap this to fail or cancel a generation; the default hands every call on to mhl::Create.
std::function<base::Result<mhl::CreateResult>(const base::Context&, const fs::path&,
                                              mhl::CreateOptions)>
    createGeneration =
        [](const base::Context& ctx, const fs::path& folder, mhl::CreateOptions options) {
          return mhl::Create(ctx, folder, std::move(options));
        };

namespace {

// Holds references to the context, job and ledgers, so it must not outlive them; writeMHL builds
// it as a temporary and runs it once, since run moves the outcome out.
class recorder {
 public:
  recorder(const base::Context& ctx, const mhlJob& job, const std::vector<destinationLedger>& l)
      : ctx_(ctx), job_(job), ledgers_(l) {
    // One slot per destination up front, so a destination that gets nothing still has an empty
    // entry at its index.
    out_.generations.resize(job.dests.size());
    out_.notWritten.resize(job.dests.size());
  }

  mhlOutcome run() {
    std::vector<std::string> fileNames;
    std::vector<std::string> filePaths;
    for (const auto& src : job_.sources) {
      const std::string& top = job_.topNames.at(src);
      auto info = platform::Lstat(src);
      // Anything not seen as a regular file, including a path Lstat fails on, is treated as a
      // folder source.
      if (info && info->IsRegular()) {
        fileNames.push_back(top);
        filePaths.push_back(src.string());
        continue;
      }
      for (size_t d = 0; d < job_.dests.size(); ++d) {
        if (!folderGeneration(d, src, top)) return std::move(out_);
      }
    }
    // The root generation comes after every folder generation, so on each destination it is the
    // last entry of generations.
    if (!fileNames.empty()) {
      for (size_t d = 0; d < job_.dests.size(); ++d) {
        if (!rootGeneration(d, fileNames, filePaths)) return std::move(out_);
      }
    }
    return std::move(out_);
  }

 private:
  int failures(size_t d, const std::string& key) const {
    auto it = ledgers_[d].failures.find(key);
    return it == ledgers_[d].failures.end() ? 0 : it->second;
  }

  mhl::CreateOptions options(size_t d, const std::string& key, std::string comment) const {
    mhl::CreateOptions o;
    o.Formats = job_.formats;
    o.Process = "transfer";
    o.ToolVersion = job_.toolVersion;
    o.Comment = std::move(comment);
    auto it = ledgers_[d].known.find(key);
    // Known comes from this key's ledger on this destination; with RequireVerified, a file in the
    // folder that Known lacks keeps Create from writing the generation.
    if (it != ledgers_[d].known.end()) o.Known = it->second;
    o.RequireVerified = true;
    return o;
  }

  void notWritten(size_t d, const std::string& name, const std::string& problem) {
    out_.issues.push_back({name, dest(d), problem});
    out_.notWritten[d].push_back(name + ": " + problem);
  }

  std::string dest(size_t d) const { return job_.dests[d].string(); }

  // The generation a call wrote, also when its folder could not be flushed.
  static const mhl::CreateResult* written(const base::Result<mhl::CreateResult>& r) {
    // Null means nothing was written; an error that UnflushedResult recognises still yields the
    // generation.
    return r ? &*r : mhl::UnflushedResult(r.error());
  }

  // A generation that stands but whose name may not survive a power cut is
  // written, and a problem all the same.
  void unflushed(size_t d, const std::string& name, const base::Error& err) {
    out_.issues.push_back({name, dest(d), "ASC MHL: " + err.Message()});
  }

  // False when the copy was cancelled.
  bool folderGeneration(size_t d, const fs::path& src, const std::string& top) {
    // A failure recorded for this folder on this destination skips its generation there only;
    // other destinations and sources go on.
    if (int n = failures(d, top); n > 0) {
      notWritten(d, top,
                 fmt::format("ASC MHL was not written because {} file(s) in this folder failed, "
                             "could not be read, or were not overwritten",
                             n));
      return true;
    }
    auto r = createGeneration(ctx_, job_.dests[d] / top,
                              options(d, top, "Verified copy from " + src.string()));
    const mhl::CreateResult* created = written(r);
    if (created == nullptr) {
      // A failed call is taken for cancellation only when the context itself reports an error; any
      // other failure is noted and the walk goes on.
      if (auto err = ctx_.Err()) return cancelled(*err);
      notWritten(d, top, "ASC MHL was not written: " + r.error().Message());
      return true;
    }
    out_.generations[d].push_back(created->GenerationFile);
    if (!r) unflushed(d, top, r.error());
    // Create reports these paths relative to the folder, so the top name is put in front.
    for (const auto& f : created->Failed) {
      out_.issues.push_back({top + "/" + f.Path, dest(d), "ASC MHL: " + f.Problem});
    }
    for (const auto& m : created->Missing) {
      out_.issues.push_back({top + "/" + m, dest(d), "ASC MHL: recorded file is missing"});
    }
    return true;
  }

  bool rootGeneration(size_t d, const std::vector<std::string>& names,
                      const std::vector<std::string>& paths) {
    std::string problem;
    if (int n = failures(d, ""); n > 0) {
      problem = fmt::format(
          "ASC MHL was not written because {} of the single files copied into this folder failed "
          "or were not overwritten",
          n);
    } else {
      std::string comment = "Verified copy from ";
      // Example: sources /in/a.wav and /in/b.wav give "Verified copy from /in/a.wav, /in/b.wav".
      for (size_t i = 0; i < paths.size(); ++i) comment += (i ? ", " : "") + paths[i];
      auto o = options(d, "", std::move(comment));
      o.Files = names;
      auto r = createGeneration(ctx_, job_.dests[d], std::move(o));
      const mhl::CreateResult* created = written(r);
      if (created == nullptr) {
        if (auto err = ctx_.Err()) return cancelled(*err);
        problem = "ASC MHL was not written: " + r.error().Message();
      } else {
        out_.generations[d].push_back(created->GenerationFile);
        if (!r) {
          for (const auto& name : names) unflushed(d, name, r.error());
        }
        for (const auto& f : created->Failed) {
          out_.issues.push_back({f.Path, dest(d), "ASC MHL: " + f.Problem});
        }
        return true;
      }
    }
    // Every single file gets the same problem, whether from the ledger's count or from Create: a
    // count of 2 with three files gives three notes each saying 2.
    for (const auto& name : names) notWritten(d, name, problem);
    return true;
  }

  bool cancelled(const base::Error& err) {
    out_.error = err;
    return false;
  }

  const base::Context& ctx_;
  const mhlJob& job_;
  const std::vector<destinationLedger>& ledgers_;
  mhlOutcome out_;
};

}  // namespace

mhl::KnownHash knownHash(const verdict& v, const std::vector<hash::Algorithm>& algorithms) {
  mhl::KnownHash k;
  k.Size = v.info.size;
  k.ModTime = v.info.mtime;
  for (const auto& a : algorithms) {
    auto [format, ok] = mhl::FormatForAlgorithm(a);
    auto value = v.values.find(a);
    if (ok && value != v.values.end()) k.Values[format] = value->second;
  }
  return k;
}

mhlOutcome writeMHL(const base::Context& ctx, const mhlJob& job,
                    const std::vector<destinationLedger>& ledgers) {
  return recorder(ctx, job, ledgers).run();
}

}  // namespace tallyvane::transfer
