// SPDX-License-Identifier: MIT
/*
 * The camera's stills: the test picture of where the head points, drawn
 * as the video's frames are and encoded as a JPEG at the stream's size.
 */
#ifndef WSPTZMD_CAMERA_SNAPSHOT_H
#define WSPTZMD_CAMERA_SNAPSHOT_H

#include <mutex>
#include <string>
#include <vector>

#include "view_source.h"

struct snapshot_settings {
  guint32 group = 1;
  double fov_wide_deg = 60;
  int width = 320, height = 180; /* even, as the video's */
  int quality = 85;
};

/* Encodes an I420 frame as a baseline JPEG (4:2:0, as the frame is).
 * Returns false, `jpeg` untouched, when the encoder fails. */
bool encode_jpeg(const i420_frame &frame, int quality, std::string *jpeg);

class snapshot_source {
public:
  explicit snapshot_source(const snapshot_settings &settings);
  ~snapshot_source();
  snapshot_source(const snapshot_source &) = delete;
  snapshot_source &operator=(const snapshot_source &) = delete;

  /* A JPEG of the head's view at this moment; false when it cannot be
   * encoded. Callable from any thread. */
  bool take(std::string *jpeg);

private:
  snapshot_settings settings;
  std::mutex lock; /* the handle and the planes */
  wsptzmd_handle *handle = nullptr;
  std::vector<guint8> planes;
};

#endif
