// Tests only: times from RFC 3339 text, a common hash format, and validating written files against
// the published ASC MHL schemas with xmllint, without network.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/testing.h"
#include "mhl/format.h"
#include "mhl/generation.h"

namespace tallyvane::mhl::testing_support {

inline base::SysTime At(std::string_view rfc3339) { return base::ParseRFC3339(rfc3339).value(); }

inline const Format kXXH64("xxh64");

// A generation by the Tallyvane tool with the given creator and process
// fields and no entries.
inline generation Made(std::string_view created, std::string host, std::string version,
                       std::string process, std::vector<std::string> ignore) {
  generation g;
  g.Created = At(created);
  g.HostName = std::move(host);
  g.Tool = "Tallyvane";
  g.Version = std::move(version);
  g.Process = std::move(process);
  g.Ignore = std::move(ignore);
  return g;
}

// Validates with xmllint against the published schemas kept in testdata/,
// without network (the chain schema there imports the local generation schema).
inline void ExpectValidAgainstSchema(const std::string& text, const std::string& schema) {
  testing::TempDir dir;
  testing::WriteText(dir / "file.xml", text);
  auto run = testing::Run({"/usr/bin/xmllint", "--nonet", "--noout", "--schema",
                           (testing::TestdataDir() / "ascmhl-xsd" / schema).string(),
                           (dir / "file.xml").string()});
  EXPECT_EQ(run.status, 0) << run.err << "\n" << text;
}

// The generation files of the history in `root`, sorted by name.
inline std::vector<std::filesystem::path> GenerationFiles(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(root / "ascmhl")) {
    if (e.path().extension() == ".mhl") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tallyvane::mhl::testing_support
