#include "schema_check.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

namespace test {

namespace {

constexpr const char *ROOT = "<tt:PTZStatus";
constexpr const char *TT_DECLARATION = " xmlns:tt=\"http://www.onvif.org/ver10/schema\"";

void collect(void *ctx, const char *format, ...)
{
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  static_cast<std::string *>(ctx)->append(line);
}

struct schema_deleter {
  void operator()(xmlSchema *s) const { xmlSchemaFree(s); }
};
struct doc_deleter {
  void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
struct valid_ctxt_deleter {
  void operator()(xmlSchemaValidCtxt *c) const { xmlSchemaFreeValidCtxt(c); }
};

/* Parsed once, kept for the whole test program; libxml2 reads a compiled
 * schema from several threads, but the tests validate on one. */
std::mutex schema_lock;
std::unique_ptr<xmlSchema, schema_deleter> schema;
std::string schema_errors;

xmlSchema *load_schema()
{
  if (schema || !schema_errors.empty())
    return schema.get();
  xmlSchemaParserCtxt *parser = xmlSchemaNewParserCtxt(WSPTZMD_TEST_SCHEMA);
  if (!parser) {
    schema_errors = "cannot open " WSPTZMD_TEST_SCHEMA;
    return nullptr;
  }
  xmlSchemaSetParserErrors(parser, collect, collect, &schema_errors);
  schema.reset(xmlSchemaParse(parser));
  xmlSchemaFreeParserCtxt(parser);
  if (!schema && schema_errors.empty())
    schema_errors = "cannot compile " WSPTZMD_TEST_SCHEMA;
  return schema.get();
}

} // namespace

::testing::AssertionResult schema_valid(const std::string &fragment)
{
  std::lock_guard<std::mutex> guard(schema_lock);
  xmlSchema *compiled = load_schema();
  if (!compiled)
    return ::testing::AssertionFailure() << "schema: " << schema_errors;

  std::string document = fragment;
  const std::string::size_type root = document.find(ROOT);
  if (root != 0)
    return ::testing::AssertionFailure() << "the fragment does not start with " << ROOT << ":\n"
                                         << fragment;
  document.insert(std::char_traits<char>::length(ROOT), TT_DECLARATION);

  std::string errors;
  xmlSetGenericErrorFunc(&errors, collect);
  std::unique_ptr<xmlDoc, doc_deleter> doc(xmlReadMemory(document.data(),
                                                         static_cast<int>(document.size()),
                                                         "fragment.xml", nullptr, XML_PARSE_NONET));
  int result = -1;
  if (doc) {
    std::unique_ptr<xmlSchemaValidCtxt, valid_ctxt_deleter> ctxt(xmlSchemaNewValidCtxt(compiled));
    xmlSchemaSetValidErrors(ctxt.get(), collect, collect, &errors);
    result = xmlSchemaValidateDoc(ctxt.get(), doc.get());
  }
  xmlSetGenericErrorFunc(nullptr, nullptr);

  if (result == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not a valid tt:PTZStatus (" << result << "):\n"
                                       << errors << "in:\n"
                                       << document;
}

} // namespace test
