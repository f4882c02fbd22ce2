/* SPDX-License-Identifier: MIT */
/*
 * wsptzmdsimcam: the simulated camera of the build host, as an element
 * without pads. On its way to READY it fills the status-cache stand-in of
 * this process, before any source reads it on its way to PAUSED: with the
 * simulated PTZ head (its scenario and faults) or with the one state of a
 * state file. For gst-launch-1.0 and tests on a machine without the
 * device's firmware.
 */
#ifndef WSPTZMD_GST_SIM_WSPTZMD_SIMCAM_H
#define WSPTZMD_GST_SIM_WSPTZMD_SIMCAM_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define WSPTZMD_TYPE_SIMCAM (wsptzmd_simcam_get_type())
G_DECLARE_FINAL_TYPE(WsptzmdSimcam, wsptzmd_simcam, WSPTZMD, SIMCAM, GstElement)

GST_ELEMENT_REGISTER_DECLARE(wsptzmdsimcam);

G_END_DECLS

#endif
