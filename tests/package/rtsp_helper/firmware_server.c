/* SPDX-License-Identifier: MIT */
/*
 * A firmware's own RTSP server, as the helper's header tells one to write
 * it: its GstRTSPServer and mount points, and the helper's factory with a
 * launch description of the installed plugin's elements. Serves on
 * 127.0.0.1 at a free port, prints the port on stdout, and runs until
 * SIGTERM or SIGINT.
 *
 *   firmware_server LAUNCH
 */
#include <signal.h>
#include <stdio.h>

#include <glib-unix.h>
#include <wsptzmd-rtsp.h>

static gboolean quit(gpointer loop)
{
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

int main(int argc, char **argv)
{
  GstRTSPServer *server;
  GstRTSPMountPoints *mounts;
  GstRTSPMediaFactory *factory;
  GMainLoop *loop;
  guint watch;

  gst_init(&argc, &argv);
  if (argc != 2) {
    fprintf(stderr, "usage: firmware_server LAUNCH\n");
    return 2;
  }
  server = gst_rtsp_server_new();
  gst_rtsp_server_set_address(server, "127.0.0.1");
  gst_rtsp_server_set_service(server, "0");
  factory = wsptzmd_rtsp_media_factory_new();
  if (!factory) {
    fprintf(stderr, "no factory\n");
    return 1;
  }
  gst_rtsp_media_factory_set_launch(factory, argv[1]);
  mounts = gst_rtsp_server_get_mount_points(server);
  gst_rtsp_mount_points_add_factory(mounts, "/ptz", factory);
  g_object_unref(mounts);

  loop = g_main_loop_new(NULL, FALSE);
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  watch = gst_rtsp_server_attach(server, NULL);
  if (watch == 0) {
    fprintf(stderr, "cannot listen\n");
    return 1;
  }
  printf("%d\n", gst_rtsp_server_get_bound_port(server));
  fflush(stdout);
  g_main_loop_run(loop);

  g_source_remove(watch);
  g_object_unref(server);
  g_main_loop_unref(loop);
  return 0;
}
