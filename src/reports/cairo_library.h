// cairo and FreeType, opened the first time a PDF is drawn, a PNG decoded or
// a font loaded, never when the program starts. Linked into the program,
// their start-up code (pixman probing the processor) and the relocation of
// their tables would cost every run, even one that only hashes a file.
//
// The installed headers only declare the functions; every call goes through
// the table below, filled once per process from the shared libraries. The
// drawing code holds the table while it works, so nothing calls a function
// that could not be found.
#pragma once

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "base/error.h"

namespace tallyvane::reports {

struct cairoLibrary {
  // cairo: surfaces, drawing, text and the PDF back end.
  decltype(&::cairo_pdf_surface_create_for_stream) pdf_surface_create_for_stream = nullptr;
  decltype(&::cairo_pdf_surface_add_outline) pdf_surface_add_outline = nullptr;
  decltype(&::cairo_pdf_surface_set_metadata) pdf_surface_set_metadata = nullptr;
  decltype(&::cairo_image_surface_create) image_surface_create = nullptr;
  decltype(&::cairo_image_surface_create_from_png_stream) image_surface_create_from_png_stream = nullptr;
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
  decltype(&::cairo_show_text) show_text = nullptr;
  decltype(&::cairo_ft_font_face_create_for_ft_face) ft_font_face_create_for_ft_face = nullptr;
  decltype(&::cairo_font_face_set_user_data) font_face_set_user_data = nullptr;
  decltype(&::cairo_font_face_status) font_face_status = nullptr;
  decltype(&::cairo_font_face_destroy) font_face_destroy = nullptr;
  decltype(&::cairo_font_face_reference) font_face_reference = nullptr;
  decltype(&::cairo_font_options_create) font_options_create = nullptr;
  decltype(&::cairo_font_options_destroy) font_options_destroy = nullptr;
  decltype(&::cairo_scaled_font_create) scaled_font_create = nullptr;
  decltype(&::cairo_scaled_font_status) scaled_font_status = nullptr;
  decltype(&::cairo_scaled_font_destroy) scaled_font_destroy = nullptr;

  // FreeType: faces read from bytes, handed to cairo.
  decltype(&::FT_Init_FreeType) init_freetype = nullptr;
  decltype(&::FT_New_Memory_Face) new_memory_face = nullptr;
  decltype(&::FT_Done_Face) done_face = nullptr;
};

// The libraries, opened and bound once per process; safe from any thread.
// Fails with the loader's reason, or the first function one of them lacks.
base::Result<const cairoLibrary*> loadCairo();

namespace testhooks {
// Makes loadCairo open these file names instead, each time it is called,
// so that a test can see what a missing or incomplete library does. Empty
// names go back to the real libraries.
void LoadCairoFrom(std::string cairo_soname, std::string freetype_soname);
}  // namespace testhooks

}  // namespace tallyvane::reports
