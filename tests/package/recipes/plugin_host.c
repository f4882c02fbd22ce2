/* SPDX-License-Identifier: MIT */
/*
 * A camera's host program in miniature: linked against its status cache
 * (and GStreamer), never against the library, it loads the installed
 * plugin from its file, or finds it through the registry as any launch
 * line does (--registry: GStreamer's plugin scanner, a process without
 * this status cache, reads the plugin for the registry), and writes the
 * first document of wsptzmdsrc to a file. The library inside the plugin
 * must bind status_cache_read_group to the status cache of this process.
 *
 *   plugin_host PLUGIN_FILE|--registry OUTPUT_FILE
 */
#include <stdio.h>
#include <string.h>

#include <gst/gst.h>

int main(int argc, char **argv)
{
  GError *error = NULL;
  GstPlugin *plugin;
  GstElement *pipeline;
  GstBus *bus;
  GstMessage *message;
  gchar *description;
  int status = 1;

  gst_init(&argc, &argv);
  if (argc != 3) {
    fprintf(stderr, "usage: plugin_host PLUGIN_FILE|--registry OUTPUT_FILE\n");
    return 2;
  }
  if (strcmp(argv[1], "--registry") != 0) {
    plugin = gst_plugin_load_file(argv[1], &error);
    if (!plugin) {
      fprintf(stderr, "plugin_host: cannot load %s: %s\n", argv[1], error->message);
      g_error_free(error);
      return 1;
    }
    gst_object_unref(plugin);
  }

  description = g_strdup_printf("wsptzmdsrc num-buffers=1 ! filesink location=\"%s\"", argv[2]);
  pipeline = gst_parse_launch(description, &error);
  g_free(description);
  if (!pipeline) {
    fprintf(stderr, "plugin_host: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  bus = gst_element_get_bus(pipeline);
  message = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                       (GstMessageType)(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (!message) {
    fprintf(stderr, "plugin_host: no document within 20 s\n");
  } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    gchar *debug = NULL;
    gst_message_parse_error(message, &error, &debug);
    fprintf(stderr, "plugin_host: %s (%s)\n", error->message, debug ? debug : "");
    g_error_free(error);
    g_free(debug);
  } else {
    status = 0;
  }
  if (message)
    gst_message_unref(message);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return status;
}
