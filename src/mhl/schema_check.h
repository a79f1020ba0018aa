// Tests only: validating written files against the published ASC MHL
// schemas with xmllint, without network.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/testing.h"

namespace tallyvane::mhl::testing_support {

// The chain schema imports the generation schema from the web; the copy
// validated here points at the local file instead.
inline void ExpectValidAgainstSchema(const std::string& text, const std::string& schema) {
  testing::TempDir dir;
  std::filesystem::path xsd = testing::SharedDir() / "testvectors" / "ascmhl-xsd";
  std::string schemaText = testing::ReadText(xsd / schema);
  const std::string remote = "https://raw.githubusercontent.com/ascmitc/mhl/master/xsd/ASCMHL.xsd";
  if (size_t at = schemaText.find(remote); at != std::string::npos) {
    schemaText.replace(at, remote.size(), (xsd / "ASCMHL.xsd").string());
  }
  testing::WriteText(dir / "schema.xsd", schemaText);
  testing::WriteText(dir / "file.xml", text);
  auto run = testing::Run({"/usr/bin/xmllint", "--nonet", "--noout", "--schema",
                           (dir / "schema.xsd").string(), (dir / "file.xml").string()});
  EXPECT_EQ(run.status, 0) << run.err << "\n" << text;
}

}  // namespace tallyvane::mhl::testing_support
