// SPDX-License-Identifier: MIT
#include "src_document.h"

#include <gtest/gtest.h>

#include "gst_fixture.h"

namespace {

constexpr const char *HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<tt:MetadataStream xmlns:tt=\"http://www.onvif.org/ver10/schema\">\n"
                             "<tt:PTZ>\n<tt:PTZStatus>";
constexpr const char *TAIL = "</tt:PTZStatus>\n</tt:PTZ>\n</tt:MetadataStream>\n";

} // namespace

document read_document(GstBuffer *buffer, GstCaps *caps)
{
  document d;
  d.text = buffer_text(buffer);
  if (caps) {
    gchar *text = gst_caps_to_string(caps);
    d.caps = text;
    g_free(text);
  }
  d.key_unit = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
  d.pts = GST_BUFFER_PTS(buffer);
  EXPECT_EQ(document_problem(d.text), "");
  EXPECT_EQ(d.text.rfind(HEAD, 0), 0u) << d.text;
  const std::string tail = TAIL;
  EXPECT_TRUE(d.text.size() >= tail.size() &&
              d.text.compare(d.text.size() - tail.size(), std::string::npos, tail) == 0)
      << d.text;
  return d;
}
