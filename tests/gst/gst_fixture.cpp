// SPDX-License-Identifier: MIT
#include "gst_fixture.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include "status_cache_standin.h"

void publish_state(guint32 group, const device_state &state)
{
  const std::string name = "PTZ_POSITION_IS" + std::to_string(group);
  const char *g = name.c_str();
  status_cache_standin_set_int(g, "UPDATE_RATE", state.update_rate);
  status_cache_standin_set_int(g, "PAN_STATUS", state.pan_status);
  status_cache_standin_set_int(g, "TILT_STATUS", state.tilt_status);
  status_cache_standin_set_int(g, "ZOOM_STATUS", state.zoom_status);
  status_cache_standin_set_float(g, "PAN_DEG", state.pan);
  status_cache_standin_set_float(g, "TILT_DEG", state.tilt);
  status_cache_standin_set_float(g, "ZOOM_MAG", state.zoom_mag);
  status_cache_standin_set_int(g, "ZOOM_DURMO", state.zoom_durmo);
}

std::string buffer_text(GstBuffer *buffer)
{
  GstMapInfo map;
  // A buffer that cannot be mapped gives an empty text, the same as a buffer without bytes.
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
    return {};
  // The length is passed on, so zero bytes are kept, and the copy is made while the mapping still
  // holds.
  std::string text(reinterpret_cast<const char *>(map.data), map.size);
  gst_buffer_unmap(buffer, &map);
  return text;
}

namespace {

/* Schema errors, collected instead of printed. */
void collect_error(void *context, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  char *text = g_strdup_vprintf(format, args);
  va_end(args);
  // The context is the string handed to xmlSchemaSetValidErrors; appending keeps every message
  // when one document has several problems.
  static_cast<std::string *>(context)->append(text);
  g_free(text);
}

} // namespace

namespace {

/* The problems of document `doc` against the schema in `path` (compiled
 * once into `*schema`), or "". */
std::string schema_problem(xmlDocPtr doc, const char *path, xmlSchemaPtr *schema)
{
  // The caller owns the pointer and keeps it between calls. A schema that failed to load leaves it
  // null, so the next call tries again.
  if (!*schema) {
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(path);
    *schema = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
  }
  if (!*schema)
    return std::string("the schema ") + path + " does not load";
  std::string problem;
  xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(*schema);
  xmlSchemaSetValidErrors(validator, collect_error, collect_error, &problem);
  // The result is positive for an invalid document and negative for an internal error, and both
  // count. The fixed word covers a failure that came without a message, since an empty string
  // means valid here. Warnings go to the same collector, so they count as problems too.
  if (xmlSchemaValidateDoc(validator, doc) != 0 && problem.empty())
    problem = "invalid";
  xmlSchemaFreeValidCtxt(validator);
  return problem.empty() ? problem : problem + " (" + path + ")";
}

} // namespace

std::string document_problem(const std::string &text)
{
  /* ONVIF's metadata-stream schema, and the project's closed check of what
   * it writes. */
  static xmlSchemaPtr onvif = nullptr, output = nullptr;
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "document.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc)
    return "not well formed: " + text;
  // The second schema is tried only when the first finds nothing, so a report names a single
  // schema.
  std::string problem = schema_problem(doc, WSPTZMD_TEST_STREAM_SCHEMA, &onvif);
  if (problem.empty())
    problem = schema_problem(doc, WSPTZMD_TEST_OUTPUT_SCHEMA, &output);
  xmlFreeDoc(doc);
  return problem.empty() ? problem : problem + " in: " + text;
}

std::string example_path(const char *name)
{
  return std::string(WSPTZMD_TEST_EXAMPLES) + "/" + name;
}

void gst_fixture::SetUpTestSuite()
{
  /* This build's plugins and the few system ones the tests use, in a
   * registry of the tests' own, scanned in this process. */
  g_setenv("GST_PLUGIN_PATH", WSPTZMD_TEST_PLUGIN_PATH, TRUE);
  g_setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", TRUE);
  g_setenv("GST_REGISTRY_1_0", WSPTZMD_TEST_REGISTRY, TRUE);
  g_setenv("GST_REGISTRY_FORK", "no", TRUE);
  // The variables above are read while the registry is loaded, so they have to be set before this
  // call. It runs once for each test suite, and GStreamer lets repeated calls pass.
  gst_init(nullptr, nullptr);
}

void gst_fixture::SetUp()
{
  status_cache_standin_clear();
}

void gst_fixture::TearDown()
{
  if (!pipeline)
    return;
  // An element must be back in the NULL state before its last reference goes, or its threads and
  // resources would still be in use.
  EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
  gst_object_unref(pipeline);
  pipeline = nullptr;
}

GstElement *gst_fixture::launch(const std::string &description)
{
  GError *error = nullptr;
  pipeline = gst_parse_launch(description.c_str(), &error);
  // The parser can report an error and still return a partly built pipeline, so the error is
  // checked rather than the pointer. The test goes on after a failure here.
  EXPECT_EQ(error, nullptr) << description << ": " << (error ? error->message : "");
  g_clear_error(&error);
  return pipeline;
}

GstElement *gst_fixture::by_name(const char *name)
{
  GstElement *element = gst_bin_get_by_name(GST_BIN(pipeline), name);
  /* The pipeline keeps it alive for the test. */
  if (element)
    gst_object_unref(element);
  return element;
}

bool gst_fixture::play()
{
  /* A live pipeline completes the change when data arrives: the sources'
   * set-up has run once the call returns. */
  return gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

GstSample *gst_fixture::pull(const char *name, GstClockTime timeout)
{
  // Null also comes when the stream has ended, without waiting for the timeout.
  return gst_app_sink_try_pull_sample(GST_APP_SINK(by_name(name)), timeout);
}

GstMessage *gst_fixture::pop(GstMessageType types, GstClockTime timeout)
{
  GstBus *bus = gst_element_get_bus(pipeline);
  // Messages of other types that arrive first are taken off the bus and dropped, so a later pop
  // cannot find them.
  GstMessage *message = gst_bus_timed_pop_filtered(bus, timeout, types);
  gst_object_unref(bus);
  return message;
}

std::string message_text(GstMessage *message)
{
  GError *error = nullptr;
  gchar *debug = nullptr;
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
    gst_message_parse_warning(message, &error, &debug);
  else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
    gst_message_parse_error(message, &error, &debug);
  else
    return {};
  std::string text = error ? error->message : "";
  // Parsing hands out copies, which are released here once the text is taken.
  g_clear_error(&error);
  g_free(debug);
  return text;
}

std::string message_fault(GstMessage *message)
{
  const GstStructure *details = nullptr;
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
    gst_message_parse_warning_details(message, &details);
  // The string belongs to the message, so it is returned as a copy that outlives it.
  const char *fault = details ? gst_structure_get_string(details, "fault") : nullptr;
  return fault ? fault : "";
}
