// SPDX-License-Identifier: MIT
/*
 * What GStreamer's own RTSP parser, the one gst-rtsp-server reads its
 * clients with, makes of a client's bytes: one description per message
 * (its kind, request or status line, every header, its body or a data
 * frame's channel and bytes) in the order read, then "end" at the end of
 * the bytes or "error N" where the parser stops (the server answers and
 * closes there). The POST half of an HTTP tunnel is joined to a GET as the
 * server joins them, and what follows is read through the tunnel.
 *
 * Content-Length headers are left out of the descriptions: the body each
 * message has says what the parser made of them.
 */
#ifndef WSPTZMD_TESTS_RTSP_SERVER_READING_H
#define WSPTZMD_TESTS_RTSP_SERVER_READING_H

#include <string>
#include <vector>

#include <glib.h>

std::vector<std::string> server_reading(const std::string &bytes, guint body_limit);

/* The relay's output for `in` (every frame kept) read against `in`, both
 * by server_reading: empty when they agree, else what differs. They agree
 * when the readings are the same, or, where the relay refused, the same up
 * to the refused message, which the server reads as an error. */
struct reading_comparison {
  bool refused;
  std::string difference;
};
reading_comparison compare_readings(const std::string &in, guint body_limit);

#endif
