// SPDX-License-Identifier: MIT
/* The markup limits before the parser: what counts, what does not, and
 * the fault of a request beyond them. */
#include <string>

#include <gtest/gtest.h>

#include "soap_message.h"

namespace {

// Builds SOAP envelopes of a chosen size and hands them to the library at two levels. The first
// test calls the limit check alone, with texts at a bound, past it, or full of markup that must
// not count. The second sends a text through the whole request parser, where a breach has to come
// back as a fault. The builders nest: attributes and repeated pieces go into the envelope.
std::string repeated(const std::string &piece, std::size_t n)
{
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += piece;
  return out;
}

/* `n` attributes a0="" a1="" ... */
std::string attributes(std::size_t n, std::size_t from = 0)
{
  std::string out;
  for (std::size_t i = from; i < from + n; ++i)
    out += " a" + std::to_string(i) + "=\"\"";
  return out;
}

// The attributes join the start tag directly, so they must be empty or begin with a space, as
// attributes() makes them.
std::string envelope(const std::string &envelope_attributes, const std::string &body)
{
  return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"" + envelope_attributes +
         "><s:Body>" + body + "</s:Body></s:Envelope>";
}

TEST(ParseLimits, CountStartTagsAndTheirAttributesOnly)
{
  const onvif::parse_limits limits;
  struct text_case {
    const char *what;
    std::string text;
    // With xmlns:s, 127 added attributes make 128 and pass, 128 make 129 and fail. With Envelope
    // and Body, 4094 elements make 4096 and pass, 4095 make 4097 and fail. The spread row has only
    // 100 attributes per element, so it takes a total over the document to refuse it.
    bool within;
  };
  /* The envelope holds xmlns:s, and it and the Body are two elements. */
  const text_case cases[] = {
      {"many namespace declarations, as some clients send",
       envelope(attributes(100), "<x:Op xmlns:x=\"urn:x\"/>"), true},
      {"the most attributes an element may have", envelope(attributes(127), ""), true},
      {"one more", envelope(attributes(128), ""), false},
      {"the attribute bomb", envelope("", "<x" + attributes(7300) + "/>"), false},
      {"attributes spread over elements", envelope("", repeated("<x" + attributes(100) + "/>", 21)),
       false},
      {"the most elements", envelope("", repeated("<x/>", 4094)), true},
      {"one more element", envelope("", repeated("<x/>", 4095)), false},
      {"markup in comments, CDATA, instructions and values is no markup",
       envelope("", "<!--" + repeated("<x a=''/>", 5000) + "--><![CDATA[" +
                        repeated("<x a=''/>", 5000) + "]]><?pi " + repeated("<x a=''/>", 5000) +
                        "?><x v=\"" + repeated("= > <y", 500) + "\"/>"),
       true},
      {"an end tag is no element", envelope("", repeated("</x>", 5000)), true},
  };
  for (const text_case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(onvif::within_parse_limits(c.text.data(), c.text.size(), limits), c.within);
  }
}

TEST(ParseLimits, ARequestBeyondThemIsAFaultOfTheSender)
{
  const std::string bomb = envelope("", "<x" + attributes(7300) + "/>");
  onvif::soap_request request;
  onvif::soap_fault fault;
  EXPECT_FALSE(onvif::parse_request(bomb.data(), bomb.size(), &request, &fault));
  EXPECT_EQ(fault.value, onvif::soap_fault::code::sender);
  EXPECT_EQ(fault.subcode, "InvalidArgs");
  EXPECT_EQ(request.doc, nullptr);

  // Goes into the same request and fault as the refused call, so a refusal must not spoil the next
  // parse.
  const std::string fine = envelope(
      attributes(100), "<x:GetScopes xmlns:x=\"http://www.onvif.org/ver10/device/wsdl\"/>");
  EXPECT_TRUE(onvif::parse_request(fine.data(), fine.size(), &request, &fault));
}

} // namespace
