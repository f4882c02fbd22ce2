// SPDX-License-Identifier: MIT
/* The one reading of an xs:duration in the services' requests. */
#ifndef WSPTZMD_ONVIF_XS_DURATION_H
#define WSPTZMD_ONVIF_XS_DURATION_H

#include <string>

namespace onvif {

/* A non-negative xs:duration in days, hours, minutes and seconds
 * ("PT5S", "PT1M30.5S", "P1DT2H"), each unit at most once and in that
 * order, a fraction only on the seconds, up to 10^9 s, as seconds; false
 * for anything else, years and months among them (their length depends
 * on the date). */
bool read_xs_duration(const std::string &text, double *seconds);

} // namespace onvif

#endif
