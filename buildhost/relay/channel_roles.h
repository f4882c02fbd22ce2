// SPDX-License-Identifier: MIT
/*
 * Which interleaved channels of a connection carry a client's reports, as
 * the server's replies set them up: a reply's Transport header with
 * interleaved=RTP-RTCP makes the second a report channel and the first
 * not. The streams of this server only send, so a client has nothing to
 * send on an RTP channel; on a report channel it sends its RTCP.
 *
 * Every SETUP reply counts, the later ones too: a stream set up again on
 * other channels (the server keeps the old ones, and what comes on them,
 * to itself) has only its new report channel. A stream is named by the
 * reply's session and its ssrc, which each stream of a media has of its
 * own. Channels that a stream's reply names are taken from every other
 * stream that had them, so at most 128 streams are ever kept.
 *
 * Reads what the server writes to the client, which is well formed:
 * replies (a body by Content-Length) and frames of data, skipped whole.
 * Bounded by the longest line it keeps.
 */
#ifndef WSPTZMD_RTSP_CHANNEL_ROLES_H
#define WSPTZMD_RTSP_CHANNEL_ROLES_H

#include <bitset>
#include <map>
#include <string>
#include <utility>

#include <glib.h>

class channel_roles {
public:
  /* Reads `size` more bytes that the server sent. */
  void read_replies(const guint8 *bytes, gsize size);

  bool carries_reports(guint8 channel) const { return reports.test(channel); }

private:
  enum class phase { start, frame_header, skip, line };

  void end_line();
  void end_reply();

  std::bitset<256> reports;
  /* The RTP and RTCP channels of each stream, by session and ssrc. */
  std::map<std::string, std::pair<guint, guint>> streams;
  phase at = phase::start;
  std::string line;
  guint frame_got = 0;
  guint8 frame[3] = {};
  guint64 body = 0, remaining = 0;
  std::string session, ssrc; /* of the reply being read */
  int rtp = -1, rtcp = -1;
};

#endif
