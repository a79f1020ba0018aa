// One ASC MHL generation per copied folder on every destination, and one in
// the destination root limited to the files copied as single files, recorded
// from the hashes the copy has just verified so that no copy is read again.
// A folder with any failure on a destination gets no generation there.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "hash/algorithm.h"
#include "mhl/create.h"
#include "transfer/readback.h"

namespace tallyvane::transfer {

// What the copying gathered on one destination: the verified hashes per
// folder key and path, and the failures per folder key. The key of a folder
// source is its top name; the key of the file sources is empty.
struct destinationLedger {
  std::map<std::string, std::map<std::string, mhl::KnownHash>> known;
  std::map<std::string, int> failures;
};

// The verified values of a matched verdict in ASC MHL form: size and
// modification time as read back, and one value per algorithm that ASC MHL
// records (md5, sha1, xxh3, xxh64, xxh128).
mhl::KnownHash knownHash(const verdict& v, const std::vector<hash::Algorithm>& algorithms);

// The parts of a copy plan the ASC MHL step reads.
struct mhlJob {
  std::vector<std::filesystem::path> sources;
  std::vector<std::filesystem::path> dests;
  std::map<std::filesystem::path, std::string> topNames;
  std::vector<mhl::Format> formats;
  std::string toolVersion;
};

// What the ASC MHL step adds to a copy's result.
struct mhlOutcome {
  struct issue {
    std::string path;
    std::string destination;
    std::string problem;
  };
  std::vector<std::vector<std::string>> generations;  // per destination
  std::vector<std::vector<std::string>> notWritten;   // per destination: "name: reason"
  std::vector<issue> issues;
  std::optional<base::Error> error;  // only the context's, after cancellation
};

// Records the generations; replaceable by tests. Defaults to mhl::Create.
extern std::function<base::Result<mhl::CreateResult>(
    const base::Context&, const std::filesystem::path&, mhl::CreateOptions)>
    createGeneration;

mhlOutcome writeMHL(const base::Context& ctx, const mhlJob& job,
                    const std::vector<destinationLedger>& ledgers);

}  // namespace tallyvane::transfer
