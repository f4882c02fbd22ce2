// SPDX-License-Identifier: MIT
/*
 * Speed and heap use of rendering and sampling, beside the obvious other
 * ways of writing the same fragment, in one program so that the ratios
 * between them hold on a busy machine. Run through scripts/bench, which
 * turns the JSON output into a table against the goals.
 *
 * `wsptzmd_bench --count OPERATION CALLS` instead makes CALLS calls of one
 * operation inside wsptzmd_bench_counted_calls (after as many uncounted
 * ones, so that lazy binding and first-use set-up are behind it), for
 * callgrind to count the instructions of that function alone, and prints
 * the heap calls per call. scripts/bench runs it.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "alloc_count.h"
#include "baselines.h"
#include "status_cache_standin.h"
#include "wsptzmd.h"

namespace {

// Checks the library's rendering and sampling and the baselines once, then measures them in one of
// two modes. main fills the status cache, opens one handle per pan-tilt space and exits with 1 if
// check_outputs finds a wrong result, so no figure is taken of a call that does the wrong work.
// Without --count, the benchmark library times the bm_ functions, which read the thread's heap
// counters around their loops. With --count, count_calls runs one entry of COUNTED. Both modes
// share the example sample and the handles, which must live until the last call.
constexpr guint32 GROUP = 1;
// fill_status_cache writes under this name while wsptzmd_init is given GROUP. The two have to lead
// to the same values, or the sampling check in check_outputs fails and nothing is measured.
constexpr const char GROUP_NAME[] = "PTZ_POSITION_IS1";

struct pantilt_space {
  const char *label;
  const char *uri;
};
// The order matters: handles::generic() takes entry 0, and space_numbers in check_outputs lists
// its expected coordinates by the same index. A space added here needs a row there too, or its
// render goes unchecked.
constexpr pantilt_space PANTILT_SPACES[] = {
    {"generic", "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace"},
    {"degrees", "http://www.onvif.org/ver10/tptz/PanTiltSpaces/SphericalPositionSpaceDegrees"},
    {"digital", "http://www.onvif.org/ver10/tptz/PanTiltSpaces/DigitalPositionSpace"},
};
constexpr const char ZOOM_GENERIC_URI[] =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace";

/* The full example: both statuses supported, status and position wanted. */
constexpr const char FULL_EXAMPLE_TEXT[] =
    "<tt:PTZStatus>\n"
    "  <tt:Position>\n"
    "    <tt:PanTilt x=\"0.166667\" y=\"-0.250000\" "
    "space=\"http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace\" />\n"
    "    <tt:Zoom x=\"0.500050\" "
    "space=\"http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace\" />\n"
    "  </tt:Position>\n"
    "  <tt:MoveStatus>\n"
    "    <tt:PanTilt>MOVING</tt:PanTilt>\n"
    "    <tt:Zoom>IDLE</tt:Zoom>\n"
    "  </tt:MoveStatus>\n"
    "  <tt:UtcTime>2013-01-01T00:00:00.123456Z</tt:UtcTime>\n"
    "</tt:PTZStatus>\n";

/* Where the xmlTextWriter text may differ from the library's. */
constexpr const char XML_TEXT_WRITER_DIFFERENCE[] =
    "empty elements end in \"/>\" where the library writes \" />\"";

// FULL_EXAMPLE_TEXT is this sample in the generic spaces: 30 / 180 gives 0.166667, -45 / 180 gives
// -0.250000 and 5000 / 9999 gives 0.500050. The seconds stand for 2013-01-01T00:00:00Z. A value
// changed here has to change in that text, in check_outputs and in fill_status_cache as well.
wsptzmd_sample full_example_sample()
{
  wsptzmd_sample s = {};
  s.pantilt_status = PTZ_MOVE_STATUS_MOVING;
  s.zoom_status = PTZ_MOVE_STATUS_IDLE;
  s.pan = 30.0f;
  s.tilt = -45.0f;
  s.zoom_durmo = 5000;
  s.zoom_mag = 1.0f;
  s.time.tv_sec = 1356998400;
  s.time.tv_usec = 123456;
  return s;
}

/* The status cache holds the same state as the sample, so that sampling
 * reads what rendering writes. */
void fill_status_cache()
{
  status_cache_standin_set_int(GROUP_NAME, "UPDATE_RATE", 10);
  // Pan moves and tilt stands still, yet check_outputs expects the combined pantilt_status to be
  // MOVING: one moving axis is enough.
  status_cache_standin_set_int(GROUP_NAME, "PAN_STATUS", PTZ_MOVE_STATUS_MOVING);
  status_cache_standin_set_int(GROUP_NAME, "TILT_STATUS", PTZ_MOVE_STATUS_IDLE);
  status_cache_standin_set_int(GROUP_NAME, "ZOOM_STATUS", PTZ_MOVE_STATUS_IDLE);
  status_cache_standin_set_int(GROUP_NAME, "ZOOM_DURMO", 5000);
  status_cache_standin_set_float(GROUP_NAME, "PAN_DEG", 30.0f);
  status_cache_standin_set_float(GROUP_NAME, "TILT_DEG", -45.0f);
  status_cache_standin_set_float(GROUP_NAME, "ZOOM_MAG", 1.0f);
}

// Owns one handle per entry of PANTILT_SPACES, in the same order. Entries start out null and stay
// so if wsptzmd_init fails before reaching them. Pass it by reference or pointer: a copy would
// release the same handles a second time.
struct handles {
  wsptzmd_handle *by_space[G_N_ELEMENTS(PANTILT_SPACES)] = {};
  ~handles()
  {
    for (wsptzmd_handle *h : by_space)
      wsptzmd_free(h);
  }
  const wsptzmd_handle *generic() const { return by_space[0]; }
};

/* Heap calls over the timed loop, reported per iteration. */
class alloc_meter {
public:
  // Create the meter last before the loop, so that set-up such as building the sample stays out of
  // the count.
  alloc_meter() : start_(bench::current_alloc_counts()) {}

  void report(benchmark::State &state) const
  {
    // Read before anything else: adding an entry to state.counters allocates, and that would
    // otherwise be counted as the benchmark's.
    const bench::alloc_counts end = bench::current_alloc_counts();
    const auto per_iteration = [](std::uint64_t n) {
      return benchmark::Counter(static_cast<double>(n), benchmark::Counter::kAvgIterations);
    };
    state.counters["allocs"] = per_iteration(end.allocs - start_.allocs);
    state.counters["reallocs"] = per_iteration(end.reallocs - start_.reallocs);
    state.counters["frees"] = per_iteration(end.frees - start_.frees);
  }

private:
  bench::alloc_counts start_;
};

// Times a render together with the g_free of its text, since each call leaves the caller a string
// to release. bm_baseline does the same, which keeps the two comparable.
void bm_render_xml(benchmark::State &state, const wsptzmd_handle *h)
{
  const wsptzmd_sample sample = full_example_sample();
  const alloc_meter meter;
  for (auto _ : state) {
    char *xml = nullptr;
    if (!wsptzmd_render_xml(h, &sample, &xml)) {
      state.SkipWithError("wsptzmd_render_xml failed");
      break;
    }
    benchmark::DoNotOptimize(xml);
    g_free(xml);
  }
  meter.report(state);
}

void bm_render_changes_xml(benchmark::State &state, const wsptzmd_handle *h,
                           const wsptzmd_sample &prev, const wsptzmd_sample &next)
{
  const alloc_meter meter;
  for (auto _ : state) {
    gboolean changed = FALSE;
    char *xml = nullptr;
    if (!wsptzmd_render_changes_xml(h, &prev, &next, &changed, &xml)) {
      state.SkipWithError("wsptzmd_render_changes_xml failed");
      break;
    }
    benchmark::DoNotOptimize(changed);
    benchmark::DoNotOptimize(xml);
    /* A host releases a text only when it got one. */
    if (xml)
      g_free(xml);
  }
  meter.report(state);
}

void bm_sample_state(benchmark::State &state, const wsptzmd_handle *h)
{
  wsptzmd_sample sample = {};
  const alloc_meter meter;
  for (auto _ : state) {
    if (!wsptzmd_sample_state(h, &sample)) {
      state.SkipWithError("wsptzmd_sample_state failed");
      break;
    }
    benchmark::DoNotOptimize(sample);
  }
  meter.report(state);
}

void bm_baseline(benchmark::State &state, char *(*write)(const wsptzmd_sample *))
{
  const wsptzmd_sample sample = full_example_sample();
  const alloc_meter meter;
  for (auto _ : state) {
    char *text = write(&sample);
    if (!text) {
      state.SkipWithError("baseline failed");
      break;
    }
    benchmark::DoNotOptimize(text);
    g_free(text);
  }
  meter.report(state);
}

/* Samples for change rendering: the next one is a second later, and either
 * equal in everything that counts or with pan moved by a degree. */
wsptzmd_sample later(wsptzmd_sample s)
{
  s.time.tv_sec += 1;
  return s;
}
wsptzmd_sample later_panned(wsptzmd_sample s)
{
  s = later(s);
  s.pan += 1.0f;
  return s;
}

// Takes over the text and releases it, so the caller's pointer is dead afterwards. A null text
// becomes "(null)", so a failed writer shows up as a difference in the comparison.
std::string take_text(char *text)
{
  std::string s = text ? text : "(null)";
  g_free(text);
  return s;
}

std::string replace_all(std::string s, const std::string &from, const std::string &to)
{
  // The search goes on behind the inserted text, so a replacement that contains from is not
  // replaced again. from must not be empty: it would match at each position and the loop would not
  // end.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

bool same_text(const char *what, const std::string &got, const std::string &expected)
{
  if (got == expected)
    return true;
  std::fprintf(stderr,
               "wsptzmd_bench: %s differs from the library's text.\n--- got:\n%s--- expected:\n%s",
               what, got.c_str(), expected.c_str());
  return false;
}

bool contains(const std::string &text, const char *piece)
{
  return text.find(piece) != std::string::npos;
}

/* Every measured call does what it is meant to, and the baselines write
 * the library's text, before anything is timed. */
bool check_outputs(const handles &hs)
{
  const wsptzmd_sample sample = full_example_sample();
  bool ok = true;

  {
    // Tests the counter itself first: g_malloc and g_free have to reach this program's malloc and
    // free exactly once each. If GLib went past them, its heap calls would be missing from the
    // results.
    const bench::alloc_counts before = bench::current_alloc_counts();
    g_free(g_malloc(16));
    const bench::alloc_counts after = bench::current_alloc_counts();
    if (after.allocs - before.allocs != 1 || after.frees - before.frees != 1) {
      std::fprintf(stderr,
                   "wsptzmd_bench: the allocation counter does not see GLib's heap calls\n");
      ok = false;
    }
  }

  char *xml = nullptr;
  if (!wsptzmd_render_xml(hs.generic(), &sample, &xml)) {
    std::fprintf(stderr, "wsptzmd_bench: the full render failed\n");
    // The baselines are compared with this text, so without it there is nothing to go on with. The
    // other failures only clear ok, so that one run reports them all.
    return false;
  }
  const std::string library = take_text(xml);
  // The call stands left of && so that it runs, and prints its difference, even when ok is already
  // false.
  ok = same_text("the full render", library, FULL_EXAMPLE_TEXT) && ok;
  ok = same_text("the snprintf text", take_text(bench::baseline_snprintf(&sample)), library) && ok;
  ok = same_text("the xmlTextWriter text (with \" />\" written as \"/>\")",
                 take_text(bench::baseline_xml_text_writer(&sample)),
                 replace_all(library, " />", "/>")) &&
       ok;
  ok = same_text("the time text", take_text(bench::baseline_time_text(&sample)),
                 "2013-01-01T00:00:00.123456Z") &&
       ok;

  // The same angles, 30 and -45, in the order of PANTILT_SPACES. Generic divides by 180, degrees
  // prints them as they are, and the digital pair matches (30 + 180) / 360 = 0.583333 and (-45 +
  // 180) / 360 = 0.375000.
  const char *const space_numbers[] = {"x=\"0.166667\" y=\"-0.250000\"",
                                       "x=\"30.000000\" y=\"-45.000000\"",
                                       "x=\"0.583333\" y=\"0.375000\""};
  for (std::size_t i = 0; i < G_N_ELEMENTS(space_numbers); ++i) {
    // take_text has released the previous text, so the pointer is cleared: a render that fails
    // without setting it then gives "(null)" and not freed memory.
    xml = nullptr;
    const bool rendered = wsptzmd_render_xml(hs.by_space[i], &sample, &xml);
    const std::string text = take_text(xml);
    if (!rendered || !contains(text, space_numbers[i]) || !contains(text, PANTILT_SPACES[i].uri)) {
      std::fprintf(stderr, "wsptzmd_bench: the %s render is wrong:\n%s", PANTILT_SPACES[i].label,
                   text.c_str());
      ok = false;
    }
  }

  // Starts as the opposite of the expected answer, so a call that leaves changed alone is caught.
  // The pan check below starts from FALSE for the same reason.
  gboolean changed = TRUE;
  xml = nullptr;
  const wsptzmd_sample same = later(sample);
  if (!wsptzmd_render_changes_xml(hs.generic(), &sample, &same, &changed, &xml) || changed || xml) {
    std::fprintf(stderr, "wsptzmd_bench: unchanged samples are reported as a change\n");
    g_free(xml);
    ok = false;
  }
  changed = FALSE;
  xml = nullptr;
  const wsptzmd_sample panned = later_panned(sample);
  const bool rendered = wsptzmd_render_changes_xml(hs.generic(), &sample, &panned, &changed, &xml);
  const std::string change_text = take_text(xml);
  // Only the pan-tilt position may appear, now at 31 / 180 = 0.172222. "<tt:Zoom" without a
  // closing bracket catches the element both with attributes, as in Position, and without, as in
  // MoveStatus. The time must be that of the later sample.
  if (!rendered || !changed || !contains(change_text, "<tt:PanTilt x=\"0.172222\"") ||
      contains(change_text, "<tt:Zoom") || contains(change_text, "<tt:MoveStatus>") ||
      !contains(change_text, "2013-01-01T00:00:01.123456Z")) {
    std::fprintf(stderr, "wsptzmd_bench: the pan change renders wrongly:\n%s", change_text.c_str());
    ok = false;
  }

  wsptzmd_sample sampled = {};
  if (!wsptzmd_sample_state(hs.generic(), &sampled) ||
      sampled.pantilt_status != PTZ_MOVE_STATUS_MOVING ||
      sampled.zoom_status != PTZ_MOVE_STATUS_IDLE || sampled.pan != 30.0f ||
      sampled.tilt != -45.0f || sampled.zoom_durmo != 5000) {
    std::fprintf(stderr, "wsptzmd_bench: sampling does not read the status cache's state\n");
    ok = false;
  }
  return ok;
}

// RegisterBenchmark keeps copies of its arguments, so the caller may pass temporary samples. Of a
// handle only the pointer is copied, so hs must outlive RunSpecifiedBenchmarks. Names shared with
// COUNTED, such as render_xml/generic, mean the same operation in both modes.
void register_benchmarks(const handles &hs, const wsptzmd_sample &prev, const wsptzmd_sample &same,
                         const wsptzmd_sample &panned)
{
  for (std::size_t i = 0; i < G_N_ELEMENTS(PANTILT_SPACES); ++i)
    benchmark::RegisterBenchmark((std::string("render_xml/") + PANTILT_SPACES[i].label).c_str(),
                                 bm_render_xml, hs.by_space[i]);
  benchmark::RegisterBenchmark("render_changes_xml/unchanged", bm_render_changes_xml, hs.generic(),
                               prev, same);
  benchmark::RegisterBenchmark("render_changes_xml/one_changed", bm_render_changes_xml,
                               hs.generic(), prev, panned);
  benchmark::RegisterBenchmark("sample_state", bm_sample_state, hs.generic());
  benchmark::RegisterBenchmark("baseline/time_text", bm_baseline, bench::baseline_time_text);
  benchmark::RegisterBenchmark("baseline/snprintf", bm_baseline, bench::baseline_snprintf);
  benchmark::RegisterBenchmark("baseline/xml_text_writer", bm_baseline,
                               bench::baseline_xml_text_writer);
}

/* ---- Counted calls, for callgrind ---- */

struct count_context {
  const handles *hs;
  // prev is also the sample that the render and baseline operations write out; sample only
  // receives what count_sample_state reads. count_calls fills the members by position.
  wsptzmd_sample prev, same, panned, sample;
};

using counted_operation = bool (*)(count_context &);

// Run with the same CALLS, this gives the cost of the loop and the indirect call, which the other
// operations' figures contain too.
bool count_empty(count_context &)
{
  return true;
}

bool count_render_xml(count_context &c)
{
  char *xml = nullptr;
  const bool ok = wsptzmd_render_xml(c.hs->generic(), &c.prev, &xml);
  benchmark::DoNotOptimize(xml);
  g_free(xml);
  return ok;
}

bool count_changes(count_context &c, const wsptzmd_sample &next)
{
  gboolean changed = FALSE;
  char *xml = nullptr;
  const bool ok = wsptzmd_render_changes_xml(c.hs->generic(), &c.prev, &next, &changed, &xml);
  benchmark::DoNotOptimize(changed);
  benchmark::DoNotOptimize(xml);
  // xml stays null when nothing changed, so the unchanged case has no g_free in its count.
  if (xml)
    g_free(xml);
  return ok;
}

bool count_unchanged(count_context &c)
{
  return count_changes(c, c.same);
}
bool count_one_changed(count_context &c)
{
  return count_changes(c, c.panned);
}

bool count_sample_state(count_context &c)
{
  const bool ok = wsptzmd_sample_state(c.hs->generic(), &c.sample);
  benchmark::DoNotOptimize(c.sample);
  return ok;
}

bool count_baseline(count_context &c, char *(*write)(const wsptzmd_sample *))
{
  char *text = write(&c.prev);
  benchmark::DoNotOptimize(text);
  g_free(text);
  return text != nullptr;
}

bool count_snprintf(count_context &c)
{
  return count_baseline(c, bench::baseline_snprintf);
}
bool count_xml_text_writer(count_context &c)
{
  return count_baseline(c, bench::baseline_xml_text_writer);
}

bool count_time_text(count_context &c)
{
  return count_baseline(c, bench::baseline_time_text);
}

struct counted {
  const char *name;
  counted_operation run;
};
constexpr counted COUNTED[] = {
    {"empty", count_empty}, /* the calling loop alone */
    {"render_xml/generic", count_render_xml},
    {"render_changes_xml/unchanged", count_unchanged},
    {"render_changes_xml/one_changed", count_one_changed},
    {"sample_state", count_sample_state},
    {"baseline/time_text", count_time_text},
    {"baseline/snprintf", count_snprintf},
    {"baseline/xml_text_writer", count_xml_text_writer},
};

} // namespace

/* The function whose instructions callgrind counts (--toggle-collect). */
extern "C" __attribute__((noinline)) bool wsptzmd_bench_counted_calls(counted_operation run,
                                                                      count_context &c, long calls)
{
  // extern "C" outside the unnamed namespace gives the function a plain external name, and
  // noinline keeps it a function of its own, so that callgrind can find it and toggle on it.
  bool ok = true;
  // A failure is remembered but does not end the loop, so the instruction total can be divided by
  // calls.
  for (long i = 0; i < calls; ++i)
    ok = run(c) && ok;
  return ok;
}

namespace {

// Returns the exit code: 2 with the list of operations for an unknown name or a count that is not
// above zero (strtol gives 0 for text without a leading number), 1 if a counted call failed, 0
// after printing the averages.
int count_calls(const handles &hs, const char *name, const char *calls_text)
{
  const long calls = std::strtol(calls_text, nullptr, 10);
  const counted *op = nullptr;
  for (const counted &c : COUNTED)
    if (std::string(c.name) == name)
      op = &c;
  if (!op || calls <= 0) {
    std::fprintf(stderr, "wsptzmd_bench: --count OPERATION CALLS; operations:");
    for (const counted &c : COUNTED)
      std::fprintf(stderr, " %s", c.name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  count_context c = {&hs,
                     full_example_sample(),
                     later(full_example_sample()),
                     later_panned(full_example_sample()),
                     {}};
  /* Uncounted calls first: lazy binding, GLib's slice magazines. */
  for (long i = 0; i < calls; ++i)
    op->run(c);
  // The snapshots enclose the counted calls alone; the printing, which may allocate, comes after
  // them. With 1000 calls and 3000 allocations in between, the line says allocs=3.000.
  const bench::alloc_counts before = bench::current_alloc_counts();
  const bool ok = wsptzmd_bench_counted_calls(op->run, c, calls);
  const bench::alloc_counts after = bench::current_alloc_counts();
  if (!ok) {
    std::fprintf(stderr, "wsptzmd_bench: %s failed\n", name);
    return 1;
  }
  std::printf("%s calls=%ld allocs=%.3f reallocs=%.3f frees=%.3f\n", name, calls,
              static_cast<double>(after.allocs - before.allocs) / static_cast<double>(calls),
              static_cast<double>(after.reallocs - before.reallocs) / static_cast<double>(calls),
              static_cast<double>(after.frees - before.frees) / static_cast<double>(calls));
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  // Decided before Initialize, which looks through argv for its own flags. --count with too few or
  // too many arguments is left to the benchmark library and ends as an unrecognised argument.
  const bool counting = argc == 4 && std::string(argv[1]) == "--count";
  if (!counting)
    benchmark::Initialize(&argc, argv);
  if (!counting && benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;

  fill_status_cache();
  const wsptzmd_filter filter = {TRUE, TRUE};
  // Lives to the end of main, so an early return releases the handles opened so far and the normal
  // path releases them only after the benchmarks have run.
  handles hs;
  for (std::size_t i = 0; i < G_N_ELEMENTS(PANTILT_SPACES); ++i) {
    if (!wsptzmd_init(&hs.by_space[i], GROUP, PANTILT_SPACES[i].uri, ZOOM_GENERIC_URI, &filter)) {
      std::fprintf(stderr, "wsptzmd_bench: wsptzmd_init failed for the %s space\n",
                   PANTILT_SPACES[i].label);
      return 1;
    }
  }
  if (!check_outputs(hs))
    return 1;
  if (counting)
    return count_calls(hs, argv[2], argv[3]);

  // The slice mode changes what the heap counters see, so it is stored with the results. Unset and
  // empty are both recorded as "default".
  const char *slice = std::getenv("G_SLICE");
  benchmark::AddCustomContext("g_slice", slice && *slice ? slice : "default");
  benchmark::AddCustomContext("glib", std::to_string(glib_major_version) + "." +
                                          std::to_string(glib_minor_version) + "." +
                                          std::to_string(glib_micro_version));
  benchmark::AddCustomContext("xml_text_writer_difference", XML_TEXT_WRITER_DIFFERENCE);

  const wsptzmd_sample prev = full_example_sample();
  register_benchmarks(hs, prev, later(prev), later_panned(prev));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
