// Running the poppler tools over PDFs written by the tests.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing.h"
#include "drawing/plugin.h"
#include "reports/cairo_library.h"

namespace tallyvane::reports::testsupport {

inline void savePdf(const std::filesystem::path& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// The output of a poppler tool run on `pdf`, "" and a failed expectation
// when it fails.
inline std::string poppler(const std::string& tool, const std::filesystem::path& pdf,
                           std::vector<std::string> extra = {}) {
  std::vector<std::string> argv{"/usr/bin/" + tool};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(pdf.string());
  if (tool == "pdftotext") argv.push_back("-");
  auto r = testing::Run(argv);
  if (r.status != 0) return "FAILED(" + std::to_string(r.status) + "): " + r.err;
  return r.out;
}

// The value of one "Key: value" line of pdfinfo.
inline std::string infoField(const std::string& info, const std::string& key) {
  std::istringstream in(info);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + ":", 0) == 0) {
      size_t v = line.find_first_not_of(' ', key.size() + 1);
      return v == std::string::npos ? "" : line.substr(v);
    }
  }
  return "<no " + key + ">";
}

// True when pdffonts lists `face` as an embedded TrueType subset
// ("ABCDEF+face", emb and sub "yes").
inline bool embeddedSubset(const std::string& pdffonts, const std::string& face) {
  std::istringstream in(pdffonts);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 8 || line[6] != '+' || line.compare(7, face.size() + 1, face + " ") != 0) continue;
    if (line.find("TrueType") == std::string::npos) continue;
    if (line.find("yes yes") != std::string::npos) return true;
  }
  return false;
}

// A PNG of w × h pixels in one colour (alpha 0..1), encoded by cairo.
inline std::vector<uint8_t> solidPNG(int w, int h, double grey, double alpha = 1) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, grey, grey, grey, alpha);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::vector<uint8_t> out;
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int len) {
        auto* v = static_cast<std::vector<uint8_t>*>(closure);
        v->insert(v->end(), data, data + len);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  return out;
}

// Makes the drawing code open another plugin for one scope, as a program
// installed without its plugin, or beside a foreign or stale one, would.
struct ScopedDrawingPlugin {
  explicit ScopedDrawingPlugin(std::string path) {
    drawing::testhooks::LoadPluginFrom(std::move(path));
  }
  ~ScopedDrawingPlugin() { drawing::testhooks::LoadPluginFrom(""); }
  ScopedDrawingPlugin(const ScopedDrawingPlugin&) = delete;
  ScopedDrawingPlugin& operator=(const ScopedDrawingPlugin&) = delete;
};

// What the drawing code reports when it cannot have its plugin.
struct unloadableCase {
  std::string plugin, reason;
};
inline const std::vector<unloadableCase>& unloadableCases() {
  static const std::vector<unloadableCase> cases = [] {
    const std::string stale =
        tallyvane::testing::BuiltProgram("libtallyvane-pdf-stale.so").string();
    return std::vector<unloadableCase>{
        {"/nonexistent/libtallyvane-pdf.so",
         "/nonexistent/libtallyvane-pdf.so: cannot open shared object file: No such file or "
         "directory"},
        {"libc.so.6", "libc.so.6 lacks tallyvane_pdf_plugin"},
        {stale, stale + " has drawing table version " +
                    std::to_string(drawing::kPluginTableVersion + 1) +
                    "; this program needs version " + std::to_string(drawing::kPluginTableVersion)},
    };
  }();
  return cases;
}

}  // namespace tallyvane::reports::testsupport
