// SPDX-License-Identifier: MIT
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

// Makes a rendered fragment stand alone by declaring its namespace prefix on the root, then
// validates it against two schemas in turn and stops at the first failure. Schemas are compiled on
// first use and kept in a static table together with their compile errors, and one mutex is held
// for the whole check. Messages from libxml2 are gathered by a callback into a string, which
// becomes part of the assertion's failure text.
constexpr const char *ROOT = "<tt:PTZStatus";
constexpr const char *TT_DECLARATION = " xmlns:tt=\"http://www.onvif.org/ver10/schema\"";

// ctx must point to a std::string. Pieces are appended in the order they arrive, and one longer
// than 1023 characters is cut by vsnprintf.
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

/* ONVIF's own type tt:PTZStatus, and the project's closed check of what the
 * library may write (no extension elements or attributes). */
struct schema_file {
  const char *path;
  std::unique_ptr<xmlSchema, schema_deleter> compiled;
  std::string errors;
};
schema_file schemas[] = {{WSPTZMD_TEST_ONVIF_SCHEMA, nullptr, {}},
                         {WSPTZMD_TEST_OUTPUT_SCHEMA, nullptr, {}}};

/* Parsed once, kept for the whole test program; libxml2 reads a compiled
 * schema from several threads, but the tests validate on one. */
std::mutex schema_lock;

xmlSchema *load_schema(schema_file &file)
{
  // A failed compile is remembered as well: with errors set and no schema, later calls return null
  // without parsing again.
  if (file.compiled || !file.errors.empty())
    return file.compiled.get();
  xmlSchemaParserCtxt *parser = xmlSchemaNewParserCtxt(file.path);
  if (!parser) {
    file.errors = std::string("cannot open ") + file.path;
    return nullptr;
  }
  xmlSchemaSetParserErrors(parser, collect, collect, &file.errors);
  file.compiled.reset(xmlSchemaParse(parser));
  xmlSchemaFreeParserCtxt(parser);
  // Guarantees a non-empty text after a failure, since that text is what stops a second attempt.
  if (!file.compiled && file.errors.empty())
    file.errors = std::string("cannot compile ") + file.path;
  return file.compiled.get();
}

} // namespace

::testing::AssertionResult schema_valid(const std::string &fragment)
{
  std::lock_guard<std::mutex> guard(schema_lock);
  std::string document = fragment;
  const std::string::size_type root = document.find(ROOT);
  // Rejects a root that is missing as well as one preceded by other text, because the insertion
  // below counts from the start.
  if (root != 0)
    return ::testing::AssertionFailure() << "the fragment does not start with " << ROOT << ":\n"
                                         << fragment;
  // Inserts after the 13 characters of the root's name, so the declaration lands ahead of the
  // closing bracket or of existing attributes.
  document.insert(std::char_traits<char>::length(ROOT), TT_DECLARATION);

  for (schema_file &file : schemas) {
    xmlSchema *compiled = load_schema(file);
    if (!compiled)
      return ::testing::AssertionFailure() << "schema: " << file.errors;

    std::string errors;
    xmlSetGenericErrorFunc(&errors, collect);
    std::unique_ptr<xmlDoc, doc_deleter> doc(
        xmlReadMemory(document.data(), static_cast<int>(document.size()), "fragment.xml", nullptr,
                      XML_PARSE_NONET));
    // Stays -1 when the fragment does not parse, so that case fails like an invalid document; only
    // 0 means valid.
    int result = -1;
    if (doc) {
      std::unique_ptr<xmlSchemaValidCtxt, valid_ctxt_deleter> ctxt(xmlSchemaNewValidCtxt(compiled));
      xmlSchemaSetValidErrors(ctxt.get(), collect, collect, &errors);
      result = xmlSchemaValidateDoc(ctxt.get(), doc.get());
    }
    // The handler holds a pointer to the local errors string, so it must be reset before that
    // string goes out of scope.
    xmlSetGenericErrorFunc(nullptr, nullptr);
    if (result != 0)
      return ::testing::AssertionFailure()
             << "not valid against " << file.path << " (" << result << "):\n"
             << errors << "in:\n"
             << document;
  }
  return ::testing::AssertionSuccess();
}

} // namespace test
