// Shared helpers of the evidence tests: archives built member by member
// (to stage packages another tool might have made), and the independent
// ZIP tools' view of an archive.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/testing.h"
#include "evidence/zip.h"
#include "hash/algorithm.h"
#include "platform/files.h"

namespace tallyvane::evidence::test {

struct Member {
  std::string name;
  std::string content;
  std::optional<uint32_t> mode = S_IFREG | 0600;
};

inline std::string Sha256(std::string_view bytes) { return hash::HashString("sha256", bytes); }

// Writes `members` as a ZIP at `path` with our writer.
inline void WriteZip(const std::filesystem::path& path, const std::vector<Member>& members) {
  platform::OpenOptions o;
  o.access = platform::OpenOptions::Access::kWrite;
  o.create = true;
  o.truncate = true;
  auto file = platform::Open(path, o);
  ASSERT_TRUE(file) << file.error().Message();
  ZipWriter zip(*file);
  for (const Member& m : members) {
    EntryOptions opt;
    opt.mode = m.mode;
    if (m.mode) opt.modified = platform::FileTime(std::chrono::seconds(1773480413));
    ASSERT_TRUE(zip.Begin(m.name, opt));
    ASSERT_TRUE(zip.Write(m.content));
  }
  auto closed = zip.Close();
  ASSERT_TRUE(closed) << closed.error().Message();
  ASSERT_TRUE(file->Close());
}

// What an independent tool from /usr/bin says; `status` is its exit status.
// Times are shown in UTC.
inline testing::RunResult Tool(std::vector<std::string> argv) {
  argv[0] = "/usr/bin/" + argv[0];
  return testing::Run(argv, {}, {"TZ=UTC"});
}

// Flips bits of the CRC-32 that the local and the central header of member
// `name` record, so only the check of the content can notice.
inline void BreakCrc(std::string& zip, const std::string& name) {
  const std::string central("PK\1\2", 4);
  const std::string local("PK\3\4", 4);
  for (size_t at = zip.find(name); at != std::string::npos; at = zip.find(name, at + 1)) {
    if (at >= 46 && zip.compare(at - 46, 4, central) == 0) zip[at - 46 + 16] ^= 0x55;
    if (at >= 30 && zip.compare(at - 30, 4, local) == 0) zip[at - 30 + 14] ^= 0x55;
  }
}

}  // namespace tallyvane::evidence::test
