/* SPDX-License-Identifier: MIT */
/*
 * The source's settings from the options that the serving programs share,
 * and the elements that read them, registered in the program's process.
 */
#ifndef WSPTZMD_RTSP_METADATA_SOURCE_H
#define WSPTZMD_RTSP_METADATA_SOURCE_H

#include "device_options.h"
#include "source_settings.h"

/* The source's settings for the device options: sets the group up once,
 * so that a group that cannot be served is reported at start rather than
 * to the first client, and takes the sampling interval from --interval or
 * the device's advice (divided by --speed). Returns 0, or the exit status
 * after reporting the problem in one line. */
int metadata_source_for(const wsptzmd_host::device_options &device, source_settings *source);

/* Registers the elements of the metadata track in this process. Returns
 * false after reporting the problem. */
bool register_metadata_elements();

#endif
