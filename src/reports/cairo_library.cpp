#include "reports/cairo_library.h"

#include <mutex>

#include "platform/library.h"

namespace tallyvane::reports {
namespace {

constexpr const char* kCairo = "libcairo.so.2";
// The one cairo itself is linked with, so faces made here are its kind.
constexpr const char* kFreeType = "libfreetype.so.6";

std::string override_cairo, override_freetype;

base::Result<cairoLibrary> bindFrom(const std::string& cairo_soname, const std::string& freetype_soname) {
  auto cairo = platform::Library::Open(cairo_soname);
  if (!cairo) return std::unexpected(cairo.error());
  auto freetype = platform::Library::Open(freetype_soname);
  if (!freetype) return std::unexpected(freetype.error());

  cairoLibrary api;
  const auto c = [&](auto& fn, const char* name) { cairo->Require(fn, name); };
  c(api.pdf_surface_create_for_stream, "cairo_pdf_surface_create_for_stream");
  c(api.pdf_surface_add_outline, "cairo_pdf_surface_add_outline");
  c(api.pdf_surface_set_metadata, "cairo_pdf_surface_set_metadata");
  c(api.image_surface_create, "cairo_image_surface_create");
  c(api.image_surface_create_from_png_stream, "cairo_image_surface_create_from_png_stream");
  c(api.image_surface_get_width, "cairo_image_surface_get_width");
  c(api.image_surface_get_height, "cairo_image_surface_get_height");
  c(api.surface_write_to_png_stream, "cairo_surface_write_to_png_stream");
  c(api.surface_status, "cairo_surface_status");
  c(api.surface_finish, "cairo_surface_finish");
  c(api.surface_destroy, "cairo_surface_destroy");
  c(api.create, "cairo_create");
  c(api.destroy, "cairo_destroy");
  c(api.status, "cairo_status");
  c(api.status_to_string, "cairo_status_to_string");
  c(api.save, "cairo_save");
  c(api.restore, "cairo_restore");
  c(api.scale, "cairo_scale");
  c(api.translate, "cairo_translate");
  c(api.get_matrix, "cairo_get_matrix");
  c(api.matrix_init_scale, "cairo_matrix_init_scale");
  c(api.show_page, "cairo_show_page");
  c(api.set_source_rgb, "cairo_set_source_rgb");
  c(api.set_source_surface, "cairo_set_source_surface");
  c(api.set_line_width, "cairo_set_line_width");
  c(api.set_line_cap, "cairo_set_line_cap");
  c(api.set_line_join, "cairo_set_line_join");
  c(api.move_to, "cairo_move_to");
  c(api.line_to, "cairo_line_to");
  c(api.rectangle, "cairo_rectangle");
  c(api.stroke, "cairo_stroke");
  c(api.fill, "cairo_fill");
  c(api.fill_preserve, "cairo_fill_preserve");
  c(api.paint, "cairo_paint");
  c(api.set_font_face, "cairo_set_font_face");
  c(api.set_font_size, "cairo_set_font_size");
  c(api.show_text, "cairo_show_text");
  c(api.ft_font_face_create_for_ft_face, "cairo_ft_font_face_create_for_ft_face");
  c(api.font_face_set_user_data, "cairo_font_face_set_user_data");
  c(api.font_face_status, "cairo_font_face_status");
  c(api.font_face_destroy, "cairo_font_face_destroy");
  c(api.font_options_create, "cairo_font_options_create");
  c(api.font_options_destroy, "cairo_font_options_destroy");
  c(api.scaled_font_create, "cairo_scaled_font_create");
  c(api.scaled_font_status, "cairo_scaled_font_status");
  c(api.scaled_font_destroy, "cairo_scaled_font_destroy");
  const auto f = [&](auto& fn, const char* name) { freetype->Require(fn, name); };
  f(api.init_freetype, "FT_Init_FreeType");
  f(api.new_memory_face, "FT_New_Memory_Face");
  f(api.done_face, "FT_Done_Face");
  if (auto complete = cairo->Complete(); !complete) return std::unexpected(complete.error());
  if (auto complete = freetype->Complete(); !complete) return std::unexpected(complete.error());
  return api;
}

}  // namespace

base::Result<const cairoLibrary*> loadCairo() {
  if (!override_cairo.empty()) {
    static cairoLibrary overridden;
    auto api = bindFrom(override_cairo, override_freetype.empty() ? kFreeType : override_freetype);
    if (!api) return std::unexpected(api.error());
    overridden = *api;
    return &overridden;
  }
  static const base::Result<cairoLibrary> loaded = bindFrom(kCairo, kFreeType);
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

namespace testhooks {
void LoadCairoFrom(std::string cairo_soname, std::string freetype_soname) {
  override_cairo = std::move(cairo_soname);
  override_freetype = std::move(freetype_soname);
}
}  // namespace testhooks

}  // namespace tallyvane::reports
