// SPDX-License-Identifier: MIT
/* What the library hands the status cache, and what it makes of the count
 * that comes back, at set-up and at sampling. */
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using test::cache_call;
using test::fake_status_cache;

// Checks both directions of the library's exchange with the status cache: recorded calls show what
// was requested, while forced counts and removed values show how a wrong answer is handled. Set-up
// must get exactly five values and sampling exactly seven; otherwise the call fails and the
// caller's handle or sample stays as it was. Each such failure logs one debug message, which the
// test takes at once so that the next round starts with none pending.
const std::vector<std::string> SETUP_NAMES = {"UPDATE_RATE", "PAN_STATUS", "TILT_STATUS",
                                              "ZOOM_STATUS", "ZOOM_DURMO"};
// Order matters, since expect_call compares the lists element by element.
const std::vector<std::string> SAMPLING_NAMES = {
    "PAN_STATUS", "TILT_STATUS", "ZOOM_STATUS", "PAN_DEG", "TILT_DEG", "ZOOM_MAG", "ZOOM_DURMO"};

class StatusReadTest : public test::library_test {
protected:
  void SetUp() override
  {
    library_test::SetUp();
    // The base SetUp leaves the cache empty, so without these defaults every read would come up
    // short.
    fake_status_cache::set_device();
  }

  static void expect_call(const cache_call &call, const std::string &group,
                          const std::vector<std::string> &names)
  {
    EXPECT_EQ(group, call.group);
    EXPECT_EQ(names, call.names);
    // Builds one 4 per name, for example five of them at set-up, so a list of the wrong length
    // fails too.
    EXPECT_EQ(std::vector<int32_t>(names.size(), 4), call.kinds);
    EXPECT_EQ(std::vector<int32_t>(names.size(), 0), call.reserved);
    EXPECT_TRUE(call.list_terminated);
    EXPECT_TRUE(call.third_arg_null);
  }

  // Calls wsptzmd_init directly because make_handle fails the test when set-up fails, which
  // several tests here want to happen. A handle obtained this way is not tracked by the fixture,
  // so the caller frees it.
  static gboolean init(wsptzmd_handle **h, guint32 group = 1)
  {
    const wsptzmd_filter filter = {TRUE, TRUE};
    return wsptzmd_init(h, group, PT_GENERIC, ZOOM_GENERIC, &filter);
  }
};

TEST_F(StatusReadTest, SetUpAndSamplingReadTheGroupsParametersInOrder)
{
  // The last group is the largest guint32; formatted as a signed number it would end in -1.
  const struct {
    guint32 group;
    const char *name;
  } groups[] = {{1, "PTZ_POSITION_IS1"},
                {12, "PTZ_POSITION_IS12"},
                {4294967295u, "PTZ_POSITION_IS4294967295"}};
  for (const auto &g : groups) {
    SCOPED_TRACE(g.name);
    // Also drops the recorded calls, so the indexes below start at 0 for each group.
    fake_status_cache::reset();
    fake_status_cache::set_device();

    wsptzmd_handle *h = nullptr;
    ASSERT_EQ(TRUE, init(&h, g.group));
    std::vector<cache_call> calls = fake_status_cache::calls();
    ASSERT_EQ(1u, calls.size());
    expect_call(calls[0], g.name, SETUP_NAMES);

    wsptzmd_sample sample;
    ASSERT_EQ(TRUE, wsptzmd_sample_state(h, &sample));
    ASSERT_EQ(TRUE, wsptzmd_sample_state(h, &sample));
    // calls() returns a copy, so it has to be fetched again to see the two sampling reads: one
    // from set-up plus two makes three.
    calls = fake_status_cache::calls();
    ASSERT_EQ(3u, calls.size());
    /* Every sample is a fresh read of the same group. */
    expect_call(calls[1], g.name, SAMPLING_NAMES);
    expect_call(calls[2], g.name, SAMPLING_NAMES);
    wsptzmd_free(h);
  }
  expect_no_messages();
}

TEST_F(StatusReadTest, SetUpFailsOnAnyCountButFive)
{
  // The last entry is INT_MIN, written as a subtraction because 2147483648 does not fit in an int.
  for (int count : {4, 6, 0, -1, 1, 7, -2147483647 - 1}) {
    SCOPED_TRACE("count " + std::to_string(count));
    // Changes only the number returned; all five values are still written, so the count alone must
    // cause the failure.
    fake_status_cache::force_count(count);
    wsptzmd_handle *h = nullptr;
    EXPECT_EQ(FALSE, init(&h));
    EXPECT_EQ(nullptr, h);
    expect_messages({test::debug("scache get params returned " + std::to_string(count) +
                                 " of 5 expected values")});
  }
  /* The library never retries. */
  EXPECT_EQ(7u, fake_status_cache::calls().size());
}

TEST_F(StatusReadTest, SetUpFailsWhenTheCacheLacksAValue)
{
  for (const std::string &name : SETUP_NAMES) {
    SCOPED_TRACE(name);
    // Puts back the name removed in the previous round, so exactly one of the five is missing each
    // time.
    fake_status_cache::set_device();
    fake_status_cache::remove(name);
    wsptzmd_handle *h = nullptr;
    EXPECT_EQ(FALSE, init(&h));
    EXPECT_EQ(nullptr, h);
    expect_messages({test::debug("scache get params returned 4 of 5 expected values")});
  }
  /* Values only sampling needs play no part in set-up. */
  fake_status_cache::set_device();
  fake_status_cache::remove("PAN_DEG");
  fake_status_cache::remove("TILT_DEG");
  fake_status_cache::remove("ZOOM_MAG");
  wsptzmd_handle *h = nullptr;
  EXPECT_EQ(TRUE, init(&h));
  wsptzmd_free(h);
}

// Gives each byte a known value, so a memcmp over the whole struct can reveal a partial write.
wsptzmd_sample pattern_sample()
{
  wsptzmd_sample s;
  std::memset(&s, 0xA5, sizeof s);
  return s;
}

TEST_F(StatusReadTest, SamplingFailsOnAnyCountButSevenAndLeavesTheSampleAlone)
{
  // Must precede force_count, which would otherwise apply to the set-up read and make it fail.
  wsptzmd_handle *h = make_handle();
  ASSERT_NE(nullptr, h);
  expect_no_messages();
  /* The fake still writes every value it holds: only the count is wrong,
   * so a library that copied out before checking would be caught. */
  for (int count : {8, 6, 0, -1, 5, 2147483647}) {
    SCOPED_TRACE("count " + std::to_string(count));
    fake_status_cache::force_count(count);
    const wsptzmd_sample before = pattern_sample();
    wsptzmd_sample sample = before;
    EXPECT_EQ(FALSE, wsptzmd_sample_state(h, &sample));
    EXPECT_EQ(0, std::memcmp(&before, &sample, sizeof sample));
    expect_messages({test::debug("scache sampling returned " + std::to_string(count) +
                                 " of 7 expected values")});
  }
}

TEST_F(StatusReadTest, SamplingFailsWhenTheCacheLacksAValue)
{
  wsptzmd_handle *h = make_handle();
  ASSERT_NE(nullptr, h);
  for (const std::string &name : SAMPLING_NAMES) {
    SCOPED_TRACE(name);
    // Refills the cache so that one name at a time is absent, which leaves 6 of the 7.
    fake_status_cache::set_device();
    fake_status_cache::remove(name);
    const wsptzmd_sample before = pattern_sample();
    wsptzmd_sample sample = before;
    EXPECT_EQ(FALSE, wsptzmd_sample_state(h, &sample));
    EXPECT_EQ(0, std::memcmp(&before, &sample, sizeof sample));
    expect_messages({test::debug("scache sampling returned 6 of 7 expected values")});
  }
  /* UPDATE_RATE is read at set-up only. */
  fake_status_cache::set_device();
  fake_status_cache::remove("UPDATE_RATE");
  wsptzmd_sample sample;
  // Succeeds because all seven sampling names are still present.
  EXPECT_EQ(TRUE, wsptzmd_sample_state(h, &sample));
}

} // namespace
