/* Checks a rendered fragment against the tt:PTZStatus schema. */
#ifndef WSPTZMD_SCHEMA_CHECK_H
#define WSPTZMD_SCHEMA_CHECK_H

#include <string>

#include <gtest/gtest.h>

namespace test {

/*
 * Declares the tt prefix on the fragment's root (the library leaves that to
 * the document the fragment goes into) and validates it against
 * WSPTZMD_TEST_SCHEMA; on failure the message holds libxml2's errors and
 * the fragment.
 */
::testing::AssertionResult schema_valid(const std::string &fragment);

} // namespace test

#endif
