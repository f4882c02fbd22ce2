// SPDX-License-Identifier: MIT
/*
 * The hosts' table of spaces against the library, through its public
 * functions: every space of the table is one the library takes and
 * renders under that very URI (or, for a refused one, never renders),
 * and the library takes none of the near misses the table lacks.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ptz_group.h"
#include "spaces.h"
#include "status_cache_standin.h"
#include "wsptzmd.h"

using namespace wsptzmd_host;

namespace {

constexpr guint32 GROUP = 3;

class space_table_test : public ::testing::Test {
protected:
  void SetUp() override
  {
    const std::string group = PTZ_GROUP_NAME_PREFIX + std::to_string(GROUP);
    status_cache_standin_clear();
    status_cache_standin_set_int(group.c_str(), PTZ_GROUP_UPDATE_RATE, 10);
    for (const char *status : {PTZ_GROUP_PAN_STATUS, PTZ_GROUP_TILT_STATUS, PTZ_GROUP_ZOOM_STATUS})
      status_cache_standin_set_int(group.c_str(), status, PTZ_GROUP_STATUS_IDLE);
    status_cache_standin_set_float(group.c_str(), PTZ_GROUP_PAN_DEG, 30.0f);
    status_cache_standin_set_float(group.c_str(), PTZ_GROUP_TILT_DEG, -45.0f);
    status_cache_standin_set_float(group.c_str(), PTZ_GROUP_ZOOM_MAG, 2.0f);
    status_cache_standin_set_int(group.c_str(), PTZ_GROUP_ZOOM_DURMO, 500);
  }

  /* Whether the library sets up with the space `uri` of `kind` (the other
   * kind at its default); on success, the full render into *xml ("" when
   * it fails). */
  static bool set_up(space_kind kind, const std::string &uri, std::string *xml = nullptr)
  {
    const std::string pantilt = kind == space_kind::pantilt ? uri : DEFAULT_PANTILT_SPACE;
    const std::string zoom = kind == space_kind::zoom ? uri : DEFAULT_ZOOM_SPACE;
    const wsptzmd_filter filter = {FALSE, TRUE};
    wsptzmd_handle *h = nullptr;
    if (!wsptzmd_init(&h, GROUP, pantilt.c_str(), zoom.c_str(), &filter))
      return false;
    wsptzmd_sample sample;
    char *text = nullptr;
    const bool rendered = wsptzmd_sample_state(h, &sample) && wsptzmd_render_xml(h, &sample, &text);
    if (xml)
      *xml = rendered ? text : "";
    g_free(text);
    wsptzmd_free(h);
    return true;
  }
};

const char *kind_name(space_kind kind)
{
  return kind == space_kind::pantilt ? "pan-tilt" : "zoom";
}

std::string prefix_of(space_kind kind)
{
  return kind == space_kind::pantilt ? "http://www.onvif.org/ver10/tptz/PanTiltSpaces/"
                                     : "http://www.onvif.org/ver10/tptz/ZoomSpaces/";
}

TEST_F(space_table_test, EverySpaceOfTheTableIsTheLibrarysUnderItsUri)
{
  for (const space_name &space : SPACE_NAMES) {
    SCOPED_TRACE(std::string(kind_name(space.kind)) + " " + space.name);
    std::string xml;
    ASSERT_TRUE(set_up(space.kind, space.uri, &xml));
    const char *element = space.kind == space_kind::pantilt ? "<tt:PanTilt " : "<tt:Zoom ";
    const std::size_t at = xml.find(element);
    if (space.refusal) {
      EXPECT_EQ(xml, "") << "a refused space rendered";
      continue;
    }
    ASSERT_NE(at, std::string::npos) << xml;
    /* The short name means the space the library renders under that name. */
    const std::string attribute = "space=\"" + prefix_of(space.kind) + space.name + "\" />";
    EXPECT_EQ(xml.compare(xml.find('\n', at) - attribute.size(), attribute.size(), attribute), 0)
        << xml;
  }
}

TEST_F(space_table_test, TheLibraryTakesNoSpaceTheTableLacks)
{
  /* The other spaces ONVIF names, which no status position is in. */
  const std::vector<std::string> others = {"TranslationGenericSpace", "TranslationSpaceFov",
                                           "VelocityGenericSpace", "GenericSpeedSpace",
                                           "ZoomGenericSpeedSpace"};
  for (const space_kind kind : {space_kind::pantilt, space_kind::zoom}) {
    const std::string own = prefix_of(kind);
    const std::string other =
        prefix_of(kind == space_kind::pantilt ? space_kind::zoom : space_kind::pantilt);
    std::vector<std::string> misses;
    for (const std::string &name : others)
      misses.push_back(own + name);
    for (const space_name &space : SPACE_NAMES) {
      const std::string name = space.name;
      if (!named_space(kind, name.c_str()))
        misses.push_back(own + name); /* a space of the other kind */
      if (space.kind != kind)
        continue;
      misses.push_back(other + name);
      misses.push_back(own + name + "X");
      misses.push_back(own + name.substr(0, name.size() - 1));
      misses.push_back(name); /* a short name is the hosts', not the library's */
    }
    for (const std::string &miss : misses) {
      SCOPED_TRACE(std::string(kind_name(kind)) + " " + miss);
      EXPECT_FALSE(set_up(kind, miss));
    }
  }
}

} // namespace
