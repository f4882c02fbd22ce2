// SPDX-License-Identifier: MIT
/* The status-cache stand-in on its own, linked without the library: what a
 * read hands out after set, remove and clear, and that it holds up under
 * concurrent use. */
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "status_cache_standin.h"

namespace {

constexpr int32_t UNTOUCHED = 0x5a5a5a5a;

/* A list of records with their destinations, as a reader builds it. */
class read_list {
public:
  // The records point into names_ and values_, and pointers_ points into records_. Those three get
  // their full size before an address is taken and must not be resized later.
  explicit read_list(const std::vector<std::string> &names, int32_t kind = 4)
      : names_(names), values_(names.size(), UNTOUCHED), records_(names.size())
  {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      records_[i] = {names_[i].c_str(), kind, &values_[i], 0};
      pointers_.push_back(&records_[i]);
    }
    // The list carries no length; the null pointer ends it.
    pointers_.push_back(nullptr);
  }
  // The marker is set only on construction, so a second read through the same list could show
  // values left by the first. Tests build a new list to see what is absent.
  int read(const char *group) { return status_cache_read_group(group, pointers_.data(), nullptr); }
  status_cache_param &record(std::size_t i) { return records_[i]; }
  int32_t int_at(std::size_t i) const { return values_[i]; }
  // The destination is an int32_t, so the bits are copied rather than read through a float
  // pointer, which the aliasing rules forbid.
  float float_at(std::size_t i) const
  {
    float f;
    std::memcpy(&f, &values_[i], sizeof f);
    return f;
  }

private:
  std::vector<std::string> names_;
  std::vector<int32_t> values_;
  std::vector<status_cache_param> records_;
  std::vector<status_cache_param *> pointers_;
};

class StandinTest : public ::testing::Test {
protected:
  void SetUp() override { status_cache_standin_clear(); }
  void TearDown() override { status_cache_standin_clear(); }
};

TEST_F(StandinTest, ReadFillsTheValuesItHoldsAndCountsThem)
{
  status_cache_standin_set_int("G1", "PAN_STATUS", 2);
  status_cache_standin_set_int("G1", "ZOOM_DURMO", -32768);
  status_cache_standin_set_float("G1", "PAN_DEG", -179.5f);
  status_cache_standin_set_int("G2", "TILT_STATUS", 1);

  read_list list({"PAN_STATUS", "TILT_STATUS", "PAN_DEG", "ZOOM_DURMO"});
  // Three of four: TILT_STATUS is set in G2 only, so it is neither filled nor counted.
  EXPECT_EQ(3, list.read("G1"));
  EXPECT_EQ(2, list.int_at(0));
  EXPECT_EQ(UNTOUCHED, list.int_at(1)); /* only in another group */
  EXPECT_EQ(-179.5f, list.float_at(2));
  EXPECT_EQ(-32768, list.int_at(3));

  read_list other({"PAN_STATUS", "TILT_STATUS"});
  EXPECT_EQ(1, other.read("G2"));
  EXPECT_EQ(UNTOUCHED, other.int_at(0));
  EXPECT_EQ(1, other.int_at(1));

  read_list none({"PAN_STATUS"});
  EXPECT_EQ(0, none.read("G3"));
  EXPECT_EQ(0, none.read("g1")); /* names are case-sensitive */
  EXPECT_EQ(UNTOUCHED, none.int_at(0));
}

TEST_F(StandinTest, ValuesAreKeptAsTheir32Bits)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  status_cache_standin_set_float("G", "F", nan);
  status_cache_standin_set_float("G", "Z", -0.0f);
  status_cache_standin_set_int("G", "I", std::numeric_limits<int32_t>::min());
  read_list list({"F", "Z", "I"});
  ASSERT_EQ(3, list.read("G"));
  const float f = list.float_at(0), z = list.float_at(1);
  // NaN is unequal even to itself, so the bytes are compared.
  EXPECT_EQ(0, std::memcmp(&nan, &f, 4));
  // -0.0f == 0.0f holds, so only the sign bit shows that the value was kept.
  EXPECT_TRUE(std::signbit(z));
  EXPECT_EQ(std::numeric_limits<int32_t>::min(), list.int_at(2));
}

TEST_F(StandinTest, SetReplacesRemoveAndClearForget)
{
  status_cache_standin_set_int("G", "A", 1);
  status_cache_standin_set_int("G", "A", 2);
  status_cache_standin_set_int("G", "B", 3);
  status_cache_standin_set_int("H", "A", 4);
  read_list a({"A", "B"});
  // A was set twice but counts once, with the later value.
  ASSERT_EQ(2, a.read("G"));
  EXPECT_EQ(2, a.int_at(0));

  EXPECT_EQ(1, status_cache_standin_remove("G", "A"));
  EXPECT_EQ(0, status_cache_standin_remove("G", "A"));
  EXPECT_EQ(0, status_cache_standin_remove("nowhere", "A"));
  read_list after_remove({"A", "B"});
  EXPECT_EQ(1, after_remove.read("G"));
  EXPECT_EQ(UNTOUCHED, after_remove.int_at(0));
  read_list h({"A"});
  EXPECT_EQ(1, h.read("H")); /* the same name in another group stays */

  status_cache_standin_clear();
  read_list after_clear({"A", "B"});
  EXPECT_EQ(0, after_clear.read("G"));
  EXPECT_EQ(0, after_clear.read("H"));
  EXPECT_EQ(UNTOUCHED, after_clear.int_at(1));
}

TEST_F(StandinTest, RecordsOfAnotherKindAreSkipped)
{
  status_cache_standin_set_int("G", "A", 7);
  status_cache_standin_set_int("G", "B", 8);
  read_list list({"A", "B"});
  // The pointer list refers to this same record, so the change reaches the next read.
  list.record(0).kind = 8;
  EXPECT_EQ(1, list.read("G"));
  EXPECT_EQ(UNTOUCHED, list.int_at(0));
  EXPECT_EQ(8, list.int_at(1));

  read_list wrong_kind({"A", "B"}, 2);
  EXPECT_EQ(0, wrong_kind.read("G"));
  EXPECT_EQ(UNTOUCHED, wrong_kind.int_at(0));
}

TEST_F(StandinTest, ConcurrentSetAndRead)
{
  constexpr int THREADS = 6;
  constexpr int ROUNDS = 2000;
  std::vector<std::thread> threads;
  // One slot per thread, so the counts need no lock, and the assertions can wait for the main
  // thread.
  std::vector<int> wrong(THREADS, 0);
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t, &wrong] {
      const std::string own = "G" + std::to_string(t);
      const std::string mine = "T" + std::to_string(t);
      for (int i = 0; i < ROUNDS; ++i) {
        /* The thread's own group: only it writes there, so it must read
         * back exactly what it wrote. */
        status_cache_standin_set_int(own.c_str(), "V", i);
        // Halves below 1000 are exact in a float, so the comparison with == is sound.
        status_cache_standin_set_float(own.c_str(), "F", static_cast<float>(i) * 0.5f);
        read_list list({"V", "F"});
        if (list.read(own.c_str()) != 2 || list.int_at(0) != i ||
            list.float_at(1) != static_cast<float>(i) * 0.5f)
          ++wrong[t];
        /* A group every thread writes and reads: whatever count comes
         * back, each value written is a value some round wrote. */
        status_cache_standin_set_int("SHARED", mine.c_str(), i);
        std::vector<std::string> names;
        for (int k = 0; k < THREADS; ++k)
          names.push_back("T" + std::to_string(k));
        read_list shared(names);
        const int n = shared.read("SHARED");
        // This thread has just set its own name, and no other thread writes that one, so at least
        // one value is found and its own must equal i.
        if (n < 1 || n > THREADS || shared.int_at(t) != i)
          ++wrong[t];
        for (int k = 0; k < THREADS; ++k) {
          const int32_t v = shared.int_at(k);
          // The marker lies far outside 0 to 1999, so a destination holds either the marker or a
          // value from some round; a torn value would probably fall outside both.
          if (v != UNTOUCHED && (v < 0 || v >= ROUNDS))
            ++wrong[t];
        }
        // Nobody sets this name, so in rounds 0, 500, 1000 and 1500 a remove runs against the busy
        // group without changing the expected values.
        if (i % 500 == 0)
          status_cache_standin_remove("SHARED", "unused");
      }
    });
  }
  for (std::thread &th : threads)
    th.join();
  for (int t = 0; t < THREADS; ++t)
    EXPECT_EQ(0, wrong[t]) << "thread " << t;

  // The names are written out for six threads and must follow THREADS if it changes. Each name
  // ends at 1999, the value of its thread's last round.
  read_list shared({"T0", "T1", "T2", "T3", "T4", "T5"});
  EXPECT_EQ(THREADS, shared.read("SHARED"));
  for (int t = 0; t < THREADS; ++t)
    EXPECT_EQ(ROUNDS - 1, shared.int_at(t));
}

} // namespace
