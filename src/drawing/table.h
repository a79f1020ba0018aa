// What libtallyvane-pdf.so hands the programs: one versioned table of plain
// C function pointers, filled by the linker inside the plugin. Only C types
// cross between the two (no standard-library types, no exceptions), so the
// C++ run-time linked into a program and the plugin's libraries never meet.
//
// The plugin and the programs are built together from this header; a
// program refuses a plugin whose table has another version, as a copy left
// from an older build beside a newer program would have.
#pragma once

#include <cairo.h>
#include <ft2build.h>

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include FT_FREETYPE_H

#include <stddef.h>
#include <stdint.h>

namespace tallyvane::drawing {

// Raised whenever a member of PluginTable is added, removed, moved or
// changes its type.
inline constexpr uint32_t kPluginTableVersion = 2;

// The file name of the plugin and of its one exported function, which
// returns the plugin's table (never null).
inline constexpr const char* kPluginFileName = "libtallyvane-pdf.so";
inline constexpr const char* kPluginEntry = "tallyvane_pdf_plugin";

// cairo and FreeType, called one function at a time by the PDF drawing.
struct CairoTable {
  // cairo: surfaces, drawing, text and the PDF back end.
  decltype(&::cairo_pdf_surface_create_for_stream) pdf_surface_create_for_stream = nullptr;
  decltype(&::cairo_pdf_surface_add_outline) pdf_surface_add_outline = nullptr;
  decltype(&::cairo_pdf_surface_set_metadata) pdf_surface_set_metadata = nullptr;
  decltype(&::cairo_image_surface_create) image_surface_create = nullptr;
  decltype(&::cairo_image_surface_create_from_png_stream) image_surface_create_from_png_stream =
      nullptr;
  decltype(&::cairo_image_surface_get_width) image_surface_get_width = nullptr;
  decltype(&::cairo_image_surface_get_height) image_surface_get_height = nullptr;
  decltype(&::cairo_surface_write_to_png_stream) surface_write_to_png_stream = nullptr;
  decltype(&::cairo_surface_status) surface_status = nullptr;
  decltype(&::cairo_surface_finish) surface_finish = nullptr;
  decltype(&::cairo_surface_destroy) surface_destroy = nullptr;
  decltype(&::cairo_create) create = nullptr;
  decltype(&::cairo_destroy) destroy = nullptr;
  decltype(&::cairo_status) status = nullptr;
  decltype(&::cairo_status_to_string) status_to_string = nullptr;
  decltype(&::cairo_save) save = nullptr;
  decltype(&::cairo_restore) restore = nullptr;
  decltype(&::cairo_scale) scale = nullptr;
  decltype(&::cairo_translate) translate = nullptr;
  decltype(&::cairo_get_matrix) get_matrix = nullptr;
  decltype(&::cairo_matrix_init_scale) matrix_init_scale = nullptr;
  decltype(&::cairo_show_page) show_page = nullptr;
  decltype(&::cairo_set_source_rgb) set_source_rgb = nullptr;
  decltype(&::cairo_set_source_surface) set_source_surface = nullptr;
  decltype(&::cairo_set_line_width) set_line_width = nullptr;
  decltype(&::cairo_set_line_cap) set_line_cap = nullptr;
  decltype(&::cairo_set_line_join) set_line_join = nullptr;
  decltype(&::cairo_move_to) move_to = nullptr;
  decltype(&::cairo_line_to) line_to = nullptr;
  decltype(&::cairo_rectangle) rectangle = nullptr;
  decltype(&::cairo_stroke) stroke = nullptr;
  decltype(&::cairo_fill) fill = nullptr;
  decltype(&::cairo_fill_preserve) fill_preserve = nullptr;
  decltype(&::cairo_paint) paint = nullptr;
  decltype(&::cairo_set_font_face) set_font_face = nullptr;
  decltype(&::cairo_set_font_size) set_font_size = nullptr;
  decltype(&::cairo_show_text_glyphs) show_text_glyphs = nullptr;
  decltype(&::cairo_get_scaled_font) get_scaled_font = nullptr;
  decltype(&::cairo_scaled_font_text_to_glyphs) scaled_font_text_to_glyphs = nullptr;
  decltype(&::cairo_glyph_free) glyph_free = nullptr;
  decltype(&::cairo_text_cluster_free) text_cluster_free = nullptr;
  decltype(&::cairo_ft_font_face_create_for_ft_face) ft_font_face_create_for_ft_face = nullptr;
  decltype(&::cairo_font_face_set_user_data) font_face_set_user_data = nullptr;
  decltype(&::cairo_font_face_status) font_face_status = nullptr;
  decltype(&::cairo_font_face_destroy) font_face_destroy = nullptr;
  decltype(&::cairo_font_options_create) font_options_create = nullptr;
  decltype(&::cairo_font_options_destroy) font_options_destroy = nullptr;
  decltype(&::cairo_scaled_font_create) scaled_font_create = nullptr;
  decltype(&::cairo_scaled_font_status) scaled_font_status = nullptr;
  decltype(&::cairo_scaled_font_destroy) scaled_font_destroy = nullptr;

  // FreeType: faces read from bytes, handed to cairo. The plugin links the
  // FreeType cairo itself uses, so these faces are cairo's kind.
  decltype(&::FT_Init_FreeType) init_freetype = nullptr;
  decltype(&::FT_New_Memory_Face) new_memory_face = nullptr;
  decltype(&::FT_Done_Face) done_face = nullptr;
};

// What check_png finds, worst first in the order it looks.
enum PngCheck : int32_t {
  kPngWhole = 0,          // decodes whole within the limits
  kPngBadHeader = 1,      // no PNG signature, or a header without pixels
  kPngTooWide = 2,        // wider or taller than max_side
  kPngTooManyPixels = 3,  // width times height above max_area
  kPngDamaged = 4,        // fails while decoding
};

struct PluginTable {
  // First, and kept first in every version, so a program can read it from
  // any plugin.
  uint32_t version = 0;

  CairoTable cairo;

  // Decodes the PNG in data[0, size) whole, refusing from the header alone
  // an image over max_side pixels in a direction or max_area in all, so a
  // huge image is never inflated. row, of row_capacity bytes, takes one
  // decoded row at a time (a row wider than that is kPngDamaged). Writes
  // nothing to standard error; safe from any thread.
  int32_t (*check_png)(const uint8_t* data, size_t size, uint32_t max_side, uint64_t max_area,
                       unsigned char* row, size_t row_capacity) = nullptr;
};

// The type of kPluginEntry, declared extern "C" in the plugin.
using PluginEntry = const PluginTable* (*)();

}  // namespace tallyvane::drawing
