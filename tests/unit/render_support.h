/* SPDX-License-Identifier: MIT */
/* Shared by the rendering tests: the pieces of a tt:PTZStatus text, the
 * example sample and a fixture that renders, compares and validates. */
#ifndef WSPTZMD_RENDER_SUPPORT_H
#define WSPTZMD_RENDER_SUPPORT_H

#include <string>

#include "test_support.h"

namespace test {

/* The pieces of a tt:PTZStatus text, composed into expected texts. */
namespace ptz {
std::string document(const std::string &body, const std::string &time);
std::string position(const std::string &elements);
std::string pantilt_at(const std::string &x, const std::string &y, const std::string &space_name);
std::string zoom_at(const std::string &x, const std::string &space_name);
std::string move_status(const std::string &elements);
std::string pantilt_status(const std::string &status);
std::string zoom_status(const std::string &status);
} // namespace ptz

/* 1356998400 s and 123456 us, as GLib writes it. */
constexpr const char *EXAMPLE_TIME = "2013-01-01T00:00:00.123456Z";

/* Pan 30, tilt -45, zoom_durmo 5000, zoom_mag 2.5, pan-tilt MOVING, zoom
 * IDLE, at 2013-01-01T00:00:00.123456Z. */
wsptzmd_sample example_sample();

class render_fixture : public library_test {
public:
  /* For the case tables outside the fixture. */
  using library_test::PT_DEGREES;
  using library_test::PT_DIGITAL;
  using library_test::PT_GENERIC;
  using library_test::ZOOM_DIGITAL;
  using library_test::ZOOM_GENERIC;
  using library_test::ZOOM_MM;

protected:
  /* A handle on a device whose pan-tilt and zoom statuses are usable or
   * not (an out-of-range status makes the support flag FALSE). */
  wsptzmd_handle *device_handle(const char *pantilt_space = PT_GENERIC,
                                const char *zoom_space = ZOOM_GENERIC,
                                wsptzmd_filter filter = {TRUE, TRUE}, bool pantilt_supported = true,
                                bool zoom_supported = true);

  /* Renders in full, expecting success, and checks the text against the
   * schema unless the case is one that the schema rejects on purpose. */
  std::string render(const wsptzmd_handle *h, const wsptzmd_sample &sample,
                     bool schema_checked = true);

  /* Renders the changes, expecting success; `text` is empty when nothing
   * changed (and then *xml must have stayed NULL). */
  struct change_result {
    gboolean changed;
    std::string text;
  };
  change_result render_changes(const wsptzmd_handle *h, const wsptzmd_sample &prev,
                               const wsptzmd_sample &next, bool schema_checked = true);
};

} // namespace test

#endif
