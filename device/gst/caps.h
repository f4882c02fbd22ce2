/* SPDX-License-Identifier: MIT */
/* The caps between a metadata source and its payloader. GStreamer's own
 * ONVIF metadata elements use the same, so either side can be swapped. */
#ifndef WSPTZMD_GST_CAPS_H
#define WSPTZMD_GST_CAPS_H

#define WSPTZMD_METADATA_CAPS "application/x-onvif-metadata, encoding=(string)utf8"

#endif
