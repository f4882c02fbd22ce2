// SPDX-License-Identifier: MIT
/* Rendering only reads the handle and the samples: eight threads rendering
 * and change-rendering through one handle get the texts one thread gets. */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "render_support.h"

namespace {

using namespace test;
using F = render_fixture;

// Renders a fixed walk of 16 samples on one thread first, keeping the texts and changed flags as
// the reference. Eight threads then repeat both kinds of render through the same handle and count
// each result that differs. They share the handle, samples and reference for reading, and write
// just the atomic counter.
constexpr int THREADS = 8;
constexpr int ITERATIONS = 3000;

class ConcurrencyTest : public render_fixture {};

TEST_F(ConcurrencyTest, EightThreadsOnOneHandle)
{
  const wsptzmd_handle *h = device_handle(F::PT_DIGITAL, F::ZOOM_GENERIC, {TRUE, TRUE});
  ASSERT_NE(nullptr, h);

  /* A walk of samples that changes a different item at each step, and
   * once nothing at all. */
  std::vector<wsptzmd_sample> samples;
  wsptzmd_sample s = example_sample();
  for (int i = 0; i < 16; ++i) {
    s.time.tv_sec += 1;
    s.time.tv_usec = (i * 77777) % 1000000;
    switch (i % 5) {
    case 0:
      s.pan += 17.25f;
      break;
    case 1:
      s.pantilt_status = s.pantilt_status == PTZ_MOVE_STATUS_MOVING ? PTZ_MOVE_STATUS_IDLE
                                                                    : PTZ_MOVE_STATUS_MOVING;
      break;
    case 2:
      // The remainder stays within 0 to 9999, the range the generic zoom space accepts.
      s.zoom_durmo = (s.zoom_durmo + 1234) % 10000;
      s.tilt -= 3.5f;
      break;
    case 3:
      s.zoom_status =
          s.zoom_status == PTZ_MOVE_STATUS_IDLE ? PTZ_MOVE_STATUS_UNKNOWN : PTZ_MOVE_STATUS_IDLE;
      break;
    default:
      break; /* nothing changed but the time */
    }
    samples.push_back(s);
  }

  const std::size_t n = samples.size();
  std::vector<std::string> full(n), changes(n);
  std::vector<gboolean> changed(n);
  for (std::size_t i = 0; i < n; ++i) {
    full[i] = render(h, samples[i]);
    // Each sample is compared with the one before it, and the first with the last: for i = 0, (0 +
    // 16 - 1) % 16 is 15.
    const render_fixture::change_result c = render_changes(h, samples[(i + n - 1) % n], samples[i]);
    changed[i] = c.changed;
    changes[i] = c.text;
  }
  ASSERT_EQ(FALSE, changed[4]) << "the walk must hold a step without a change";

  std::atomic<int> mismatches{0};
  auto work = [&](int thread) {
    for (int k = 0; k < ITERATIONS; ++k) {
      // The thread number shifts the start, so threads begin on different samples.
      const std::size_t i = static_cast<std::size_t>(k + thread) % n;
      char *xml = nullptr;
      if (!wsptzmd_render_xml(h, &samples[i], &xml) || full[i] != xml)
        ++mismatches;
      g_free(xml);
      // The change render requires *xml to be NULL on entry.
      xml = nullptr;
      gboolean c = -1;
      if (!wsptzmd_render_changes_xml(h, &samples[(i + n - 1) % n], &samples[i], &c, &xml) ||
          c != changed[i] || changes[i] != (xml ? xml : ""))
        ++mismatches;
      g_free(xml);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back(work, t);
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(0, mismatches.load());
}

} // namespace
