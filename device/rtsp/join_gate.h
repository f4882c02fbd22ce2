// SPDX-License-Identifier: MIT
/*
 * The gate in front of the metadata payloader of a shared media, which
 * makes a full status the first document of every client that starts
 * playing, whatever the mix of transports: gst-rtsp-server has no filter
 * per client on its sending path, so the gate works on the one stream
 * before it. When a client's PLAY begins, the gate closes to change
 * documents and waits until no change it let through before is on its way
 * (asking the source for a full status if one is); the client's transport
 * is then added to a sending path without a change in it. Change
 * documents stay out until a full status that
 * comes after the transport was added (the PLAY asks the source for one)
 * has passed: every client receives that full status, which holds all
 * that the changes left out would have told. Every ask for a full status
 * waits for the source's next sample, which the one key unit sent just
 * before it turns into a full status: a burst of joins shares its full
 * statuses, and the clients already playing receive no more documents than
 * the samples.
 */
#ifndef WSPTZMD_RTSP_JOIN_GATE_H
#define WSPTZMD_RTSP_JOIN_GATE_H

#include <gst/rtsp-server/rtsp-server.h>

struct join_gate;

/* A gate on the pads of `payloader` (transfer full: release with
 * join_gate_unref), or null if it has no sink and source pads. */
join_gate *join_gate_new(GstElement *payloader);
void join_gate_unref(join_gate *gate);

/* From the client's pre-play-request: closes the gate for `client` and
 * returns once the sending path holds no change (or after a bound: a sink
 * that cannot send, or a source slower than the bound). Runs on the
 * context that handles the client's requests. */
void join_gate_begin_play(join_gate *gate, GstRTSPClient *client);

/* From the client's play-request: its transport is active, so the next
 * full status is its first document. A PLAY that fails ends without it;
 * the gate then lets the client go at once. */
void join_gate_played(GstRTSPClient *client);

#endif
