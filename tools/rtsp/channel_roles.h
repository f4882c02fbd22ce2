// SPDX-License-Identifier: MIT
/*
 * Which interleaved channels of a connection carry a client's reports, as
 * the server's replies set them up: a reply's Transport header with
 * interleaved=RTP-RTCP makes the second a report channel and the first
 * not. The streams of this server only send, so a client has nothing to
 * send on an RTP channel; on a report channel it sends its RTCP.
 *
 * Reads what the server writes to the client, which is well formed:
 * replies (a body by Content-Length) and frames of data, skipped whole.
 * Bounded by the longest line it keeps.
 */
#ifndef WSPTZMD_RTSP_CHANNEL_ROLES_H
#define WSPTZMD_RTSP_CHANNEL_ROLES_H

#include <bitset>
#include <string>

#include <glib.h>

class channel_roles {
public:
  /* Reads `size` more bytes that the server sent. */
  void read_replies(const guint8 *bytes, gsize size);

  bool carries_reports(guint8 channel) const { return reports.test(channel); }

private:
  enum class phase { start, frame_header, skip, line };

  void end_line();

  std::bitset<256> reports;
  phase at = phase::start;
  std::string line;
  guint frame_got = 0;
  guint8 frame[3] = {};
  guint64 body = 0, remaining = 0;
};

#endif
