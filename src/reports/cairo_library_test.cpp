#include "reports/cairo_library.h"

#include <gtest/gtest.h>

#include "reports/pdf_test_support.h"

namespace tallyvane::reports {
namespace {

using namespace testsupport;

// The tests link cairo and FreeType themselves; the drawing code must get
// the very same instance, or faces and surfaces made on one side would be
// foreign to the other.
TEST(CairoLibrary, BindsTheLibrariesAlreadyLoadedOncePerProcess) {
  auto api = loadCairo();
  ASSERT_TRUE(api) << api.error().Message();
  EXPECT_EQ(reinterpret_cast<void*>((*api)->create), reinterpret_cast<void*>(&::cairo_create));
  EXPECT_EQ(reinterpret_cast<void*>((*api)->ft_font_face_create_for_ft_face),
            reinterpret_cast<void*>(&::cairo_ft_font_face_create_for_ft_face));
  EXPECT_EQ(reinterpret_cast<void*>((*api)->init_freetype), reinterpret_cast<void*>(&::FT_Init_FreeType));
  auto again = loadCairo();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *api);
}

TEST(CairoLibrary, NamesTheLibraryThatIsMissingOrIncomplete) {
  for (const auto& c : unloadableCases()) {
    ScopedCairoLibraries libraries(c.cairo, c.freetype);
    auto api = loadCairo();
    ASSERT_FALSE(api) << c.cairo;
    EXPECT_EQ(api.error().Message(), c.reason);
  }
  EXPECT_TRUE(loadCairo());
}

}  // namespace
}  // namespace tallyvane::reports
