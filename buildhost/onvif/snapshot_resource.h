// SPDX-License-Identifier: MIT
/* The snapshot over HTTP: a GET of SNAPSHOT_PATH answers a JPEG of the
 * camera's current view, to the services' users only. */
#ifndef WSPTZMD_ONVIF_SNAPSHOT_RESOURCE_H
#define WSPTZMD_ONVIF_SNAPSHOT_RESOURCE_H

#include <libsoup/soup.h>

#include "http_auth.h"
#include "onvif_backend.h"

/* Answers one request for the snapshot: 200 with the JPEG, 401 with the
 * challenges, 404 when the camera takes none, 405 for a method other than
 * GET, 503 when the still could not be taken. */
void serve_snapshot(onvif_backend &backend, const http_auth &auth, SoupServerMessage *message);

#endif
