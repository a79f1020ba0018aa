// libtallyvane-pdf.so: the table of drawing/table.h, filled by the linker
// from cairo, FreeType and libpng, which the plugin links as any library
// does, so the packaging tools see what it needs.
//
// Built without exceptions or run-time type information and linked as C:
// the plugin uses no C++ run-time of its own, and nothing here may throw or
// allocate through one.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "drawing/table.h"

namespace tallyvane::drawing {
namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

void readBytes(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (n > r->size - r->pos) png_error(png, "unexpected end of data");
  std::memcpy(out, r->data + r->pos, n);
  r->pos += n;
}

void quietWarning(png_structp, png_const_charp) {}

// libpng's own error handler prints to standard error before it jumps; the
// caller reports a damaged image in its own words.
[[noreturn]] void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// libpng reports failures by longjmp; nothing with a destructor lives in
// this frame between setjmp and the calls that may jump.
int32_t checkPng(const uint8_t* data, size_t size, uint32_t max_side, uint64_t max_area,
                 unsigned char* row, size_t row_capacity) {
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return kPngBadHeader;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
  if (png == nullptr) return kPngDamaged;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return kPngDamaged;
  }
  Reader reader{data, size, 0};
  volatile int32_t stage = kPngBadHeader;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return stage;
  }
  png_set_read_fn(png, &reader, readBytes);
  // The caller's limits are checked below and named in its own message;
  // libpng's smaller default would turn a too-large image into an
  // unreadable one.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  int32_t refused = kPngWhole;
  if (width == 0 || height == 0) {
    refused = kPngBadHeader;
  } else if (width > max_side || height > max_side) {
    refused = kPngTooWide;
  } else if (uint64_t{width} * height > max_area) {
    refused = kPngTooManyPixels;
  }
  if (refused != kPngWhole) {
    png_destroy_read_struct(&png, &info, nullptr);
    return refused;
  }
  stage = kPngDamaged;
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) > row_capacity) png_error(png, "row too long");
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, row, nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return kPngWhole;
}

constexpr PluginTable kTable = {
    .version = kPluginTableVersion,
    .cairo =
        {
            .pdf_surface_create_for_stream = &cairo_pdf_surface_create_for_stream,
            .pdf_surface_add_outline = &cairo_pdf_surface_add_outline,
            .pdf_surface_set_metadata = &cairo_pdf_surface_set_metadata,
            .image_surface_create = &cairo_image_surface_create,
            .image_surface_create_from_png_stream = &cairo_image_surface_create_from_png_stream,
            .image_surface_get_width = &cairo_image_surface_get_width,
            .image_surface_get_height = &cairo_image_surface_get_height,
            .surface_write_to_png_stream = &cairo_surface_write_to_png_stream,
            .surface_status = &cairo_surface_status,
            .surface_finish = &cairo_surface_finish,
            .surface_destroy = &cairo_surface_destroy,
            .create = &cairo_create,
            .destroy = &cairo_destroy,
            .status = &cairo_status,
            .status_to_string = &cairo_status_to_string,
            .save = &cairo_save,
            .restore = &cairo_restore,
            .scale = &cairo_scale,
            .translate = &cairo_translate,
            .get_matrix = &cairo_get_matrix,
            .matrix_init_scale = &cairo_matrix_init_scale,
            .show_page = &cairo_show_page,
            .set_source_rgb = &cairo_set_source_rgb,
            .set_source_surface = &cairo_set_source_surface,
            .set_line_width = &cairo_set_line_width,
            .set_line_cap = &cairo_set_line_cap,
            .set_line_join = &cairo_set_line_join,
            .move_to = &cairo_move_to,
            .line_to = &cairo_line_to,
            .rectangle = &cairo_rectangle,
            .stroke = &cairo_stroke,
            .fill = &cairo_fill,
            .fill_preserve = &cairo_fill_preserve,
            .paint = &cairo_paint,
            .set_font_face = &cairo_set_font_face,
            .set_font_size = &cairo_set_font_size,
            .show_text_glyphs = &cairo_show_text_glyphs,
            .get_scaled_font = &cairo_get_scaled_font,
            .scaled_font_text_to_glyphs = &cairo_scaled_font_text_to_glyphs,
            .glyph_free = &cairo_glyph_free,
            .text_cluster_free = &cairo_text_cluster_free,
            .ft_font_face_create_for_ft_face = &cairo_ft_font_face_create_for_ft_face,
            .font_face_set_user_data = &cairo_font_face_set_user_data,
            .font_face_status = &cairo_font_face_status,
            .font_face_destroy = &cairo_font_face_destroy,
            .font_options_create = &cairo_font_options_create,
            .font_options_destroy = &cairo_font_options_destroy,
            .scaled_font_create = &cairo_scaled_font_create,
            .scaled_font_status = &cairo_scaled_font_status,
            .scaled_font_destroy = &cairo_scaled_font_destroy,
            .init_freetype = &FT_Init_FreeType,
            .new_memory_face = &FT_New_Memory_Face,
            .done_face = &FT_Done_Face,
        },
    .check_png = &checkPng,
};

}  // namespace
}  // namespace tallyvane::drawing

extern "C" __attribute__((visibility("default"))) const tallyvane::drawing::PluginTable*
tallyvane_pdf_plugin() {
  return &tallyvane::drawing::kTable;
}
