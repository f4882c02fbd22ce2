/* SPDX-License-Identifier: MIT */
/* Checks a rendered fragment against ONVIF's tt:PTZStatus type and the
 * project's closed check of what the library writes. */
#ifndef WSPTZMD_SCHEMA_CHECK_H
#define WSPTZMD_SCHEMA_CHECK_H

#include <string>

#include <gtest/gtest.h>

namespace test {

/*
 * Declares the tt prefix on the fragment's root (the library leaves that to
 * the document the fragment goes into) and validates it against
 * WSPTZMD_TEST_ONVIF_SCHEMA (ONVIF's common schema) and
 * WSPTZMD_TEST_OUTPUT_SCHEMA (no element or attribute beyond what the
 * library writes); on failure the message names the schema and holds
 * libxml2's errors and the fragment.
 */
::testing::AssertionResult schema_valid(const std::string &fragment);

} // namespace test

#endif
