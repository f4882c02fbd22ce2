// SPDX-License-Identifier: MIT
/*
 * These tests start GStreamer, whose start leaves GLib's first block of
 * quarks behind (GLib keeps it for readers that may still hold it, once
 * GStreamer has registered more quarks than it holds): under
 * AddressSanitizer, whole stacks, so that only that block, allocated
 * while the libraries are loaded, is let go. Without the sanitizer the
 * hooks are never called.
 */
extern "C" {
const char *__asan_default_options();
const char *__lsan_default_options();
const char *__lsan_default_suppressions();

const char *__asan_default_options()
{
  return "fast_unwind_on_malloc=0";
}

const char *__lsan_default_options()
{
  return "print_suppressions=0";
}

const char *__lsan_default_suppressions()
{
  return "leak:_dl_init\n";
}
}
