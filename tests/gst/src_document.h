/* SPDX-License-Identifier: MIT */
/* A buffer of wsptzmdsrc as its tests look at it. */
#ifndef WSPTZMD_TESTS_GST_SRC_DOCUMENT_H
#define WSPTZMD_TESTS_GST_SRC_DOCUMENT_H

#include <string>

#include <gst/gst.h>

struct document {
  std::string text;
  std::string caps;
  bool key_unit = false;
  GstClockTime pts = GST_CLOCK_TIME_NONE;
  bool has(const char *element) const { return text.find(element) != std::string::npos; }
  bool full() const { return has("<tt:MoveStatus>") && has("<tt:Position>"); }
};

/* The document in `buffer` with the caps it came with (may be null);
 * fails the test unless it is one whole valid metadata-stream document. */
document read_document(GstBuffer *buffer, GstCaps *caps);

#endif
