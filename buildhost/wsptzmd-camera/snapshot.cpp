// SPDX-License-Identifier: MIT
#include "snapshot.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

/* libjpeg's own handler ends the process; this one returns to the
 * encoder, which gives up. */
struct jpeg_failure {
  jpeg_error_mgr manager;
  std::jmp_buf back;
};

[[noreturn]] void give_up(j_common_ptr cinfo)
{
  std::longjmp(reinterpret_cast<jpeg_failure *>(cinfo->err)->back, 1);
}

void stay_quiet(j_common_ptr) {}

void set_up_planes(jpeg_compress_struct *cinfo, const i420_frame &frame, int quality)
{
  cinfo->image_width = static_cast<JDIMENSION>(frame.width);
  cinfo->image_height = static_cast<JDIMENSION>(frame.height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_YCbCr;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  /* The planes go in as they are: full-size luma, chroma halved both
   * ways, which is JPEG's own 4:2:0. */
  cinfo->raw_data_in = TRUE;
  cinfo->comp_info[0].h_samp_factor = cinfo->comp_info[0].v_samp_factor = 2;
  for (int c = 1; c < 3; ++c)
    cinfo->comp_info[c].h_samp_factor = cinfo->comp_info[c].v_samp_factor = 1;
}

/* The rows from `first` of one plane, the last row repeated past the
 * bottom: libjpeg takes whole blocks. */
void point_rows(JSAMPROW *rows, int count, guint8 *plane, int stride, int first, int height)
{
  for (int i = 0; i < count; ++i) {
    const int row = first + i < height ? first + i : height - 1;
    rows[i] = plane + static_cast<std::ptrdiff_t>(row) * stride;
  }
}

void write_planes(jpeg_compress_struct *cinfo, const i420_frame &frame)
{
  constexpr int LUMA_ROWS = 2 * DCTSIZE;
  JSAMPROW y_rows[LUMA_ROWS], u_rows[DCTSIZE], v_rows[DCTSIZE];
  JSAMPARRAY planes[3] = {y_rows, u_rows, v_rows};
  while (cinfo->next_scanline < cinfo->image_height) {
    const int line = static_cast<int>(cinfo->next_scanline);
    point_rows(y_rows, LUMA_ROWS, frame.y, frame.y_stride, line, frame.height);
    point_rows(u_rows, DCTSIZE, frame.u, frame.u_stride, line / 2, frame.height / 2);
    point_rows(v_rows, DCTSIZE, frame.v, frame.v_stride, line / 2, frame.height / 2);
    jpeg_write_raw_data(cinfo, planes, LUMA_ROWS);
  }
}

/* Plain C from here to its return: nothing with a destructor may lie
 * between the setjmp and the longjmp. */
bool compress(const i420_frame &frame, int quality, unsigned char **out, unsigned long *size)
{
  jpeg_compress_struct cinfo;
  jpeg_failure failure;
  cinfo.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = give_up;
  failure.manager.output_message = stay_quiet;
  if (setjmp(failure.back)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, size);
  set_up_planes(&cinfo, frame, quality);
  jpeg_start_compress(&cinfo, TRUE);
  write_planes(&cinfo, frame);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

} // namespace

bool encode_jpeg(const i420_frame &frame, int quality, std::string *jpeg)
{
  g_return_val_if_fail(jpeg && frame.width > 0 && frame.height > 0, false);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  const bool done = compress(frame, quality, &out, &size);
  if (done)
    jpeg->assign(reinterpret_cast<const char *>(out), size);
  std::free(out);
  return done;
}

snapshot_source::snapshot_source(const snapshot_settings &given)
    : settings(given),
      planes(static_cast<std::size_t>(given.width) * static_cast<std::size_t>(given.height) * 3 / 2)
{
}

snapshot_source::~snapshot_source()
{
  wsptzmd_free(handle);
}

bool snapshot_source::take(std::string *jpeg)
{
  std::lock_guard<std::mutex> hold(lock);
  const int w = settings.width, h = settings.height;
  const std::size_t luma = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  const i420_frame frame = {
      planes.data(), planes.data() + luma, planes.data() + luma * 5 / 4, w, w / 2, w / 2, w, h};
  draw_view(read_view_state(settings.group, &handle), settings.fov_wide_deg, frame);
  return encode_jpeg(frame, settings.quality, jpeg);
}
