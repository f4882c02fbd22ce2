// SPDX-License-Identifier: MIT
/*
 * What a client's PLAY of the metadata media does beside gst-rtsp-server's
 * own handling: before it, the join gate holds the client's change
 * documents back (join_gate.h); after it, every stream of the media is
 * asked for a key unit, whose full status is then the client's first
 * document.
 */
#ifndef WSPTZMD_RTSP_PLAY_HOOKS_H
#define WSPTZMD_RTSP_PLAY_HOOKS_H

#include <gst/rtsp-server/rtsp-server.h>

/* Connects the hooks to `client`, once however often it is called. Call
 * on the thread that handles the client's requests. */
void play_hooks_watch(GstRTSPClient *client);

/* A key unit from every stream of `media`. */
void ask_key_units(GstRTSPMedia *media);

#endif
