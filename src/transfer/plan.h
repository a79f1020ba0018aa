// The plan of a verified copy: a request checked in a fixed order and
// turned into absolute sources and destinations, algorithms and ASC MHL
// formats, the name every source is copied as, and the flat list of folders
// and files to copy. Also the overlap rules between sources and destinations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "hash/algorithm.h"
#include "mhl/format.h"
#include "transfer/naming.h"
#include "transfer/request.h"
#include "transfer/walk.h"

namespace tallyvane::transfer {

struct plan {
  Request request;
  std::vector<hash::Algorithm> algorithms;  // the request's, or xxh64 alone
  std::vector<mhl::Format> mhlFormats;      // one per algorithm ASC MHL can record
  std::vector<std::filesystem::path> sources;
  std::vector<std::filesystem::path> dests;
  std::map<std::filesystem::path, std::string> topNames;
  std::vector<FolderName> folders;  // one per source, in source order
  std::vector<item> items;          // source after source, each in walk order
  int files = 0;
  int64_t total = 0;
  std::map<std::string, int> unreadable;  // per top name
  std::vector<Issue> issues;              // paths made display paths
  std::vector<std::string> skipped;       // display path, blank, reason in parentheses

  // The first source that overlaps a destination, as a RequestError.
  [[nodiscard]] base::Status checkOverlaps() const;
};

// Checks `request` and plans it. Refusals are RequestErrors; a source that
// cannot be walked and naming failures are returned as they are.
[[nodiscard]] base::Result<plan> makePlan(const base::Context& ctx, const Request& request);

// Refuses a destination inside `source`, or a copy of `source` (landing at
// `dest`/`topName`) that would be written over the source itself or one of
// its parents; lexically, through links, and by file identity.
[[nodiscard]] base::Status checkOverlap(const std::filesystem::path& source,
                                        const std::filesystem::path& dest,
                                        const std::string& topName);

}  // namespace tallyvane::transfer
