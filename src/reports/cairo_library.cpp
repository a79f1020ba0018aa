#include "reports/cairo_library.h"

#include "platform/library.h"

namespace tallyvane::reports {
namespace {

constexpr const char* kCairo = "libcairo.so.2";
// The one cairo itself is linked with, so faces made here are its kind.
constexpr const char* kFreeType = "libfreetype.so.6";

std::string override_cairo, override_freetype;

base::Result<cairoLibrary> bindFrom(const std::string& cairo_soname,
                                    const std::string& freetype_soname) {
  auto cairo = platform::Library::Open(cairo_soname);
  if (!cairo) return std::unexpected(cairo.error());
  auto freetype = platform::Library::Open(freetype_soname);
  if (!freetype) return std::unexpected(freetype.error());

  cairoLibrary api;
  cairo->Require(api.pdf_surface_create_for_stream, "cairo_pdf_surface_create_for_stream");
  cairo->Require(api.pdf_surface_add_outline, "cairo_pdf_surface_add_outline");
  cairo->Require(api.pdf_surface_set_metadata, "cairo_pdf_surface_set_metadata");
  cairo->Require(api.image_surface_create, "cairo_image_surface_create");
  cairo->Require(api.image_surface_create_from_png_stream,
                 "cairo_image_surface_create_from_png_stream");
  cairo->Require(api.image_surface_get_width, "cairo_image_surface_get_width");
  cairo->Require(api.image_surface_get_height, "cairo_image_surface_get_height");
  cairo->Require(api.surface_write_to_png_stream, "cairo_surface_write_to_png_stream");
  cairo->Require(api.surface_status, "cairo_surface_status");
  cairo->Require(api.surface_finish, "cairo_surface_finish");
  cairo->Require(api.surface_destroy, "cairo_surface_destroy");
  cairo->Require(api.create, "cairo_create");
  cairo->Require(api.destroy, "cairo_destroy");
  cairo->Require(api.status, "cairo_status");
  cairo->Require(api.status_to_string, "cairo_status_to_string");
  cairo->Require(api.save, "cairo_save");
  cairo->Require(api.restore, "cairo_restore");
  cairo->Require(api.scale, "cairo_scale");
  cairo->Require(api.translate, "cairo_translate");
  cairo->Require(api.get_matrix, "cairo_get_matrix");
  cairo->Require(api.matrix_init_scale, "cairo_matrix_init_scale");
  cairo->Require(api.show_page, "cairo_show_page");
  cairo->Require(api.set_source_rgb, "cairo_set_source_rgb");
  cairo->Require(api.set_source_surface, "cairo_set_source_surface");
  cairo->Require(api.set_line_width, "cairo_set_line_width");
  cairo->Require(api.set_line_cap, "cairo_set_line_cap");
  cairo->Require(api.set_line_join, "cairo_set_line_join");
  cairo->Require(api.move_to, "cairo_move_to");
  cairo->Require(api.line_to, "cairo_line_to");
  cairo->Require(api.rectangle, "cairo_rectangle");
  cairo->Require(api.stroke, "cairo_stroke");
  cairo->Require(api.fill, "cairo_fill");
  cairo->Require(api.fill_preserve, "cairo_fill_preserve");
  cairo->Require(api.paint, "cairo_paint");
  cairo->Require(api.set_font_face, "cairo_set_font_face");
  cairo->Require(api.set_font_size, "cairo_set_font_size");
  cairo->Require(api.show_text, "cairo_show_text");
  cairo->Require(api.ft_font_face_create_for_ft_face, "cairo_ft_font_face_create_for_ft_face");
  cairo->Require(api.font_face_set_user_data, "cairo_font_face_set_user_data");
  cairo->Require(api.font_face_status, "cairo_font_face_status");
  cairo->Require(api.font_face_destroy, "cairo_font_face_destroy");
  cairo->Require(api.font_face_reference, "cairo_font_face_reference");
  cairo->Require(api.font_options_create, "cairo_font_options_create");
  cairo->Require(api.font_options_destroy, "cairo_font_options_destroy");
  cairo->Require(api.scaled_font_create, "cairo_scaled_font_create");
  cairo->Require(api.scaled_font_status, "cairo_scaled_font_status");
  cairo->Require(api.scaled_font_destroy, "cairo_scaled_font_destroy");
  freetype->Require(api.init_freetype, "FT_Init_FreeType");
  freetype->Require(api.new_memory_face, "FT_New_Memory_Face");
  freetype->Require(api.done_face, "FT_Done_Face");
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
