/* SPDX-License-Identifier: MIT */
/* The checks both package consumers run on the installed library. */
#ifndef EXERCISE_H
#define EXERCISE_H

/* The device the consumers publish, in group EXERCISE_GROUP. */
#define EXERCISE_GROUP_NUMBER 3u
#define EXERCISE_GROUP "PTZ_POSITION_IS3"
#define EXERCISE_UPDATE_RATE 25 /* 40 ms between samples */
#define EXERCISE_PAN_STATUS 1   /* moving */
#define EXERCISE_TILT_STATUS 0  /* idle */
#define EXERCISE_ZOOM_STATUS 0  /* idle */
#define EXERCISE_ZOOM_DURMO 5000
#define EXERCISE_PAN_DEG 30.0f
#define EXERCISE_TILT_DEG -45.0f
#define EXERCISE_ZOOM_MAG 2.5f

/* Sets up, samples and renders through the installed library and compares
 * every result with what it must be. Returns the number of failed checks;
 * each is described on stderr. */
int exercise(void);

#endif
