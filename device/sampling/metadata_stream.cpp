// SPDX-License-Identifier: MIT
#include "metadata_stream.h"

#include <glib.h>

namespace wsptzmd_host {

char *metadata_document(const char *fragment)
{
  // `fragment` must not be null: g_strconcat would end there and leave both elements open.
  return g_strconcat(METADATA_STREAM_HEAD, METADATA_PTZ_OPEN, fragment, METADATA_PTZ_CLOSE,
                     METADATA_STREAM_TAIL, nullptr);
}

} // namespace wsptzmd_host
