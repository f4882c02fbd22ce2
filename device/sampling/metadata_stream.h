/* SPDX-License-Identifier: MIT */
/*
 * The texts of one ONVIF metadata-stream document that carries PTZ status:
 * an XML declaration, the tt:MetadataStream root with the tt namespace, and
 * each tt:PTZStatus fragment inside its own tt:PTZ element.
 */
#ifndef WSPTZMD_HOST_METADATA_STREAM_H
#define WSPTZMD_HOST_METADATA_STREAM_H

namespace wsptzmd_host {

constexpr const char *METADATA_STREAM_HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<tt:MetadataStream xmlns:tt=\"http://www.onvif.org/ver10/schema\">\n";
constexpr const char *METADATA_PTZ_OPEN = "<tt:PTZ>\n";
constexpr const char *METADATA_PTZ_CLOSE = "</tt:PTZ>\n";
constexpr const char *METADATA_STREAM_TAIL = "</tt:MetadataStream>\n";

/* One whole document holding `fragment` (transfer full: release with
 * g_free). */
char *metadata_document(const char *fragment);

} // namespace wsptzmd_host

#endif
