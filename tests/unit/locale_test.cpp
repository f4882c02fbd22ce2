// SPDX-License-Identifier: MIT
/* The text does not follow the process locale: a host that switched to a
 * decimal-comma locale still gets coordinates that ONVIF clients read. */
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <glib/gstdio.h>

#include "render_support.h"

namespace {

using namespace test;
using F = render_fixture;

// Renders the same samples in the C locale and again under a freshly built de_DE locale, and
// requires identical text from both. The guard object runs localedef into a temporary folder,
// points LOCPATH at that folder and selects the locale; its destructor selects the C locale and
// deletes the folder. Locale and environment belong to the whole process, so the test keeps the
// guard in an inner block and checks after it that C is in force again.
void remove_tree(const std::string &path)
{
  // A link to a folder is removed as a link and not entered, so its target keeps its contents.
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) &&
      !g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK)) {
    if (GDir *dir = g_dir_open(path.c_str(), 0, nullptr)) {
      while (const char *name = g_dir_read_name(dir))
        remove_tree(path + "/" + name);
      g_dir_close(dir);
    }
  }
  g_remove(path.c_str());
}

/* A locale compiled into a folder of its own, switched to for the life of
 * this object; the C locale and LOCPATH come back whatever the test did. */
class compiled_locale {
public:
  explicit compiled_locale(const char *source)
  {
    char *dir = g_dir_make_tmp("wsptzmd-locale-XXXXXX", nullptr);
    if (!dir) {
      report_ = "cannot make a temporary folder";
      return;
    }
    dir_ = dir;
    g_free(dir);
    name_ = std::string(source) + ".UTF-8";
    const std::string target = dir_ + "/" + name_;
    const char *argv[] = {"localedef", "-i", source, "-f", "UTF-8", target.c_str(), nullptr};
    char *out = nullptr, *err = nullptr;
    int status = 0;
    GError *error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                      nullptr, &out, &err, &status, &error)) {
      report_ = std::string("cannot run localedef: ") + error->message;
      g_error_free(error);
      return;
    }
    // The wait status is only recorded here; whether setlocale accepts the result decides
    // active().
    report_ = "localedef -i " + std::string(source) + " -f UTF-8 " + target + " (wait status " +
              std::to_string(status) + "): " + out + err;
    g_free(out);
    g_free(err);

    const char *old = g_getenv("LOCPATH");
    had_locpath_ = old != nullptr;
    old_locpath_ = old ? old : "";
    // LOCPATH has to be set before setlocale, which searches it for a folder called name_.
    g_setenv("LOCPATH", dir_.c_str(), TRUE);
    active_ = std::setlocale(LC_ALL, name_.c_str()) != nullptr;
  }

  ~compiled_locale()
  {
    std::setlocale(LC_ALL, "C");
    if (had_locpath_)
      g_setenv("LOCPATH", old_locpath_.c_str(), TRUE);
    else
      g_unsetenv("LOCPATH");
    if (!dir_.empty())
      remove_tree(dir_);
  }

  bool active() const { return active_; }
  const std::string &report() const { return report_; }

private:
  std::string dir_, name_, report_, old_locpath_;
  bool had_locpath_ = false;
  bool active_ = false;
};

class LocaleTest : public render_fixture {};

TEST_F(LocaleTest, DecimalCommaLocaleLeavesTheTextAlone)
{
  const wsptzmd_handle *h = device_handle(F::PT_GENERIC, F::ZOOM_GENERIC, {TRUE, TRUE});
  ASSERT_NE(nullptr, h);
  wsptzmd_sample prev = example_sample();
  // The two samples differ in pan alone, 0 against 30, so there is a change to render.
  prev.pan = 0.0f;
  // Both reference texts are made before the locale is switched.
  const std::string full = render(h, example_sample());
  const std::string changes = render_changes(h, prev, example_sample()).text;
  ASSERT_NE(std::string::npos, full.find("x=\"0.166667\"")) << full;

  {
    compiled_locale de("de_DE");
    ASSERT_TRUE(de.active()) << "the de_DE.UTF-8 locale could not be built or selected (the "
                                "locales package provides localedef's sources); "
                             << de.report();
    char printed[32];
    // Proves that printf really writes a comma now; otherwise the equal texts below would show
    // nothing.
    std::snprintf(printed, sizeof printed, "%f", 0.5);
    ASSERT_STREQ("0,500000", printed) << "the locale does not use a decimal comma";

    EXPECT_EQ(full, render(h, example_sample()));
    EXPECT_EQ(changes, render_changes(h, prev, example_sample()).text);
  }
  // A null locale argument asks for the current one without changing it.
  EXPECT_STREQ("C", std::setlocale(LC_ALL, nullptr));
}

} // namespace
