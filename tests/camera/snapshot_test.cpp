// SPDX-License-Identifier: MIT
/*
 * The camera's stills: a frame encoded as a JPEG decodes to the same
 * picture, plane for plane, whatever its height and row stride, so a
 * swapped chroma plane, a stride taken for the width or a wrong last block
 * row shows.
 */
#include <csetjmp>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <gtest/gtest.h>

#include "snapshot.h"

namespace {

struct planes {
  int width, height, stride;
  std::vector<guint8> y, u, v;
  planes(int w, int h, int s)
      : width(w), height(h), stride(s), y(static_cast<std::size_t>(s * h)),
        u(static_cast<std::size_t>(s / 2 * h / 2)), v(static_cast<std::size_t>(s / 2 * h / 2))
  {
  }
  i420_frame frame()
  {
    return {y.data(), u.data(), v.data(), stride, stride / 2, stride / 2, width, height};
  }
};

/* A JPEG decoded to its three components, each at its own size. */
struct decoded {
  int width = 0, height = 0, components = 0;
  std::vector<std::vector<guint8>> plane; /* full-size for luma, halved for chroma */
};

struct decode_failure {
  jpeg_error_mgr manager;
  std::jmp_buf back;
};

[[noreturn]] void decode_gave_up(j_common_ptr cinfo)
{
  std::longjmp(reinterpret_cast<decode_failure *>(cinfo->err)->back, 1);
}

bool decode(const std::string &jpeg, decoded *out)
{
  jpeg_decompress_struct cinfo;
  decode_failure failure;
  cinfo.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = decode_gave_up;
  if (setjmp(failure.back)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.raw_data_out = TRUE;
  jpeg_start_decompress(&cinfo);
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->components = cinfo.num_components;
  const int luma_rows = cinfo.max_v_samp_factor * DCTSIZE;
  const int padded = (out->height + luma_rows - 1) / luma_rows * luma_rows;
  const int padded_width = (out->width + 15) / 16 * 16;
  out->plane = {std::vector<guint8>(static_cast<std::size_t>(padded_width * padded)),
                std::vector<guint8>(static_cast<std::size_t>(padded_width / 2 * padded / 2)),
                std::vector<guint8>(static_cast<std::size_t>(padded_width / 2 * padded / 2))};
  std::vector<JSAMPROW> rows[3];
  for (int c = 0; c < 3; ++c) {
    const int w = c ? padded_width / 2 : padded_width, h = c ? padded / 2 : padded;
    for (int r = 0; r < h; ++r)
      rows[c].push_back(out->plane[c].data() + r * w);
  }
  for (int line = 0; line < padded; line += luma_rows) {
    JSAMPARRAY at[3] = {rows[0].data() + line, rows[1].data() + line / 2,
                        rows[2].data() + line / 2};
    jpeg_read_raw_data(&cinfo, at, static_cast<JDIMENSION>(luma_rows));
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  /* Keep only the picture's own rows and columns. */
  for (int c = 0; c < 3; ++c) {
    const int w = c ? out->width / 2 : out->width, h = c ? out->height / 2 : out->height;
    const int pw = c ? padded_width / 2 : padded_width;
    std::vector<guint8> tight(static_cast<std::size_t>(w * h));
    for (int r = 0; r < h; ++r)
      std::copy_n(out->plane[c].begin() + r * pw, w, tight.begin() + r * w);
    out->plane[c] = std::move(tight);
  }
  return true;
}

/* The mean absolute difference over the rows [first, last) of a plane. */
double difference(const std::vector<guint8> &got, const guint8 *want, int width, int stride,
                  int first, int last)
{
  double sum = 0;
  for (int r = first; r < last; ++r)
    for (int x = 0; x < width; ++x)
      sum += std::abs(got[static_cast<std::size_t>(r * width + x)] - want[r * stride + x]);
  return sum / (width * (last - first));
}

TEST(Snapshot, JpegDecodesToTheFramePlaneForPlane)
{
  const struct {
    int width, height, stride;
  } cases[] = {{320, 180, 320}, {64, 18, 80}, {1280, 720, 1280}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " stride " +
                 std::to_string(c.stride));
    planes p(c.width, c.height, c.stride);
    view_state state;
    state.known = true;
    state.pan_deg = 30;
    state.tilt_deg = -4;
    draw_view(state, 60, p.frame());
    /* Chroma unlike in the two planes, and the last row unlike the rest,
     * so that a swap or a repeated row cannot pass. */
    for (int r = 0; r < c.height / 2; ++r)
      for (int x = 0; x < c.width / 2; ++x) {
        p.u[static_cast<std::size_t>(r * c.stride / 2 + x)] = static_cast<guint8>(60 + x % 64);
        p.v[static_cast<std::size_t>(r * c.stride / 2 + x)] = static_cast<guint8>(200 - r % 64);
      }
    std::fill_n(p.y.begin() + (c.height - 1) * c.stride, c.width, 240);

    std::string jpeg;
    ASSERT_TRUE(encode_jpeg(p.frame(), 90, &jpeg));
    decoded d;
    ASSERT_TRUE(decode(jpeg, &d));
    ASSERT_EQ(d.width, c.width);
    ASSERT_EQ(d.height, c.height);
    ASSERT_EQ(d.components, 3);
    EXPECT_LT(difference(d.plane[0], p.y.data(), c.width, c.stride, 0, c.height), 4);
    EXPECT_LT(difference(d.plane[0], p.y.data(), c.width, c.stride, c.height - 1, c.height), 8);
    EXPECT_LT(difference(d.plane[1], p.u.data(), c.width / 2, c.stride / 2, 0, c.height / 2), 4);
    EXPECT_LT(difference(d.plane[2], p.v.data(), c.width / 2, c.stride / 2, 0, c.height / 2), 4);
  }
}

TEST(Snapshot, SourceDrawsAtItsSizeWithoutAStatus)
{
  /* No head publishes group 77: the still is the picture of an unknown
   * state, not a failure. */
  snapshot_settings settings;
  settings.group = 77;
  settings.width = 160;
  settings.height = 90;
  snapshot_source source(settings);
  std::string first, second;
  ASSERT_TRUE(source.take(&first));
  ASSERT_TRUE(source.take(&second));
  EXPECT_EQ(first, second);
  decoded d;
  ASSERT_TRUE(decode(first, &d));
  EXPECT_EQ(d.width, 160);
  EXPECT_EQ(d.height, 90);
}

} // namespace
