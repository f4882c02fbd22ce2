// SPDX-License-Identifier: MIT
/* The arguments of the PTZ requests: vectors and speeds. */
#ifndef WSPTZMD_ONVIF_PTZ_REQUEST_H
#define WSPTZMD_ONVIF_PTZ_REQUEST_H

#include <optional>
#include <string>

#include <libxml/tree.h>

#include "onvif_backend.h"
#include "services.h"

namespace onvif {

/* A tt:Vector2D or tt:Vector1D of the request. */
struct vector_arg {
  bool present = false;
  double x = 0, y = 0;
  std::string space; /* empty: the configuration's default */
};

/* The PanTilt and Zoom children of `parent` (either may be absent); a
 * fault when one is malformed. */
std::optional<outcome> read_ptz_vector(const xmlNode *parent, vector_arg *pantilt,
                                       vector_arg *zoom);

/* The Speed child of the request, checked against the speed spaces. */
std::optional<outcome> read_speed(const call &c, head_speed *speed);

/* The longest tt:Name. */
constexpr std::size_t PRESET_NAME_MAX_BYTES = 64;

/* Whether a preset name is one the service keeps: text of at most
 * PRESET_NAME_MAX_BYTES without control characters. */
bool preset_name_fits(const std::string &name);

/* The fault for a command the head did not carry out (`refused_subcode`
 * when it refused the move), or none when it did. */
std::optional<outcome> head_refusal(head_reply reply, const char *refused_subcode = "InvalidSpeed");

/* A fault unless the request names the one profile. */
std::optional<outcome> check_profile(const call &c);

} // namespace onvif

#endif
