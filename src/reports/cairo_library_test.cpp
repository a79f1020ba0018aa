/*
 * Checks that loadCairo hands back the plugin's own table, whose create entry is the linked
 * cairo_create. Each unloadable plugin case must report its expected reason, and loading must work
 * again afterwards.
 */
#include "reports/cairo_library.h"

#include <gtest/gtest.h>

#include "drawing/plugin.h"
#include "reports/pdf_test_support.h"

namespace tallyvane::reports {
namespace {

using namespace testsupport;

TEST(CairoLibrary, IsTheDrawingPluginsOncePerProcess) {
  auto api = loadCairo();
  ASSERT_TRUE(api) << api.error().Message();
  EXPECT_EQ(*api, &(*drawing::LoadPlugin())->cairo);
  EXPECT_EQ(reinterpret_cast<void*>((*api)->create), reinterpret_cast<void*>(&::cairo_create));
}

TEST(CairoLibrary, NamesWhyThePluginCannotBeHad) {
  for (const auto& c : unloadableCases()) {
    ScopedDrawingPlugin plugin(c.plugin);
    auto api = loadCairo();
    ASSERT_FALSE(api) << c.plugin;
    EXPECT_EQ(api.error().Message(), c.reason);
  }
  EXPECT_TRUE(loadCairo());
}

}  // namespace
}  // namespace tallyvane::reports
