#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""wsptzmd-camera's stills, fetched as clients fetch them.

  snapshot_test.py [camera_test.py's options] CASE

The npm `onvif` package asks for the media service's capabilities and the
snapshot URI; curl fetches the JPEG (Digest, Basic) and ffmpeg/ffprobe
decode it and a frame of the video beside it.
"""

import os
import subprocess
import sys

# The shared cases' module is read from the source tree: leave no cache there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import camera_test as ct  # noqa: E402
from camera_test import Camera, Driver, TIMEOUT  # noqa: E402
from harness import check  # noqa: E402

USER, PASSWORD = "operator", "s3cret-pass"
W, H = 320, 180  # the stream's size


def media_capabilities(driver):
    answer = driver.request("media", '<GetServiceCapabilities xmlns="http://www.onvif.org/ver10/media/wsdl"/>')
    return answer.get("xml") or ""


def fetch(env, url, name, mode=None, user=USER, password=PASSWORD):
    """curl's GET of `url` into the work folder: (status, headers, file)."""
    body, headers = env.path(name), env.path(name + ".headers")
    command = ["curl", "-s", "--max-time", "20", "-o", body, "-D", headers, "-w", "%{http_code}"]
    if mode:
        command += ["--" + mode, "-u", "%s:%s" % (user, password)]
    result = subprocess.run(command + [url], capture_output=True, text=True, timeout=TIMEOUT)
    with open(headers) as f:
        return int(result.stdout or 0), f.read(), body


def gray(env, source, *input_options):
    """The first picture of `source` as W x H grey levels, decoded by ffmpeg."""
    result = subprocess.run(["ffmpeg", "-v", "error"] + list(input_options) +
                            ["-i", source, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"],
                            capture_output=True, timeout=TIMEOUT, env=env.client_env())
    check(len(result.stdout) == W * H, "ffmpeg decoded %d bytes of %s: %s"
          % (len(result.stdout), source, result.stderr[-300:]))
    return result.stdout


def distance(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / max(1, len(a))


def case_snapshot(env):
    """GetSnapshotUri gives the URL on the services' port of a JPEG of the video's picture at
    the stream's size; the services' users alone fetch it, by Digest."""
    users = env.credentials("%s:%s\n" % (USER, PASSWORD))
    camera = Camera(env, "--credentials", users)
    driver = Driver(env, camera.device_url, USER, PASSWORD)
    if not check(driver.connected, "client did not connect: %s" % driver.hello):
        return
    check('SnapshotUri="true"' in media_capabilities(driver), "media capabilities without SnapshotUri")
    uri = (driver.ok("getSnapshotUri", {}).get("data") or {}).get("uri")
    want = camera.device_url.replace("/onvif/device_service", "/onvif/snapshot")
    check(uri == want, "snapshot URI %r, not %r" % (uri, want))
    uri = uri or want

    for label, mode, user, password, status in (
            ("no credentials", None, USER, PASSWORD, 401),
            ("wrong password", "digest", USER, "guess", 401),
            ("unknown user", "digest", "nobody", PASSWORD, 401),
            ("Basic, not allowed", "basic", USER, PASSWORD, 401),
            ("Digest", "digest", USER, PASSWORD, 200)):
        got, headers, body = fetch(env, uri, "still", mode, user, password)
        check(got == status, "%s: HTTP %d, not %d" % (label, got, status))
        if status == 401:
            check("WWW-Authenticate: Digest" in headers and "Basic" not in headers,
                  "%s: challenges %r" % (label, headers))

    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height",
                            "-of", "csv=p=0", body], capture_output=True, text=True, timeout=TIMEOUT)
    stream = subprocess.run(["ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-select_streams", "v",
                             "-show_entries", "stream=width,height", "-of", "csv=p=0",
                             camera.stream_url.replace("rtsp://", "rtsp://%s:%s@" % (USER, PASSWORD))],
                            capture_output=True, text=True, timeout=TIMEOUT, env=env.client_env())
    check(probe.stdout.strip() == "mjpeg,%d,%d" % (W, H), "the still: %r %s" % (probe.stdout, probe.stderr))
    check(stream.stdout.strip() == "%d,%d" % (W, H), "the stream's video: %r" % stream.stdout)

    # The same scene as the video: the still at home is nearer the video's frame at home than a
    # still of the head turned by 45 degrees and raised by 22.5 (the horizon out of the frame) is.
    rtsp = camera.stream_url.replace("rtsp://", "rtsp://%s:%s@" % (USER, PASSWORD))
    home_still = gray(env, body)
    home_frame = gray(env, rtsp, "-rtsp_transport", "tcp")
    driver.ok("absoluteMove", {"x": 0.25, "y": 0.25, "zoom": 0})
    check(ct.wait_status(driver, lambda i: ct.idle(i) and i.get("pantilt", ("",))[0] == "0.250000",
                         20 * env.slow), "the head did not reach pan 45")
    fetch(env, uri, "turned", "digest")
    turned_still = gray(env, env.path("turned"))
    near, far = distance(home_still, home_frame), distance(turned_still, home_frame)
    print("still to video frame: %.2f at home, %.2f turned" % (near, far))
    check(near < 10 and far > 3 * near, "still to video frame: %.2f at home, %.2f turned" % (near, far))
    driver.close()
    camera.stop()


def case_snapshot_access(env):
    """Basic only from the range --allow-basic names (and then challenged beside Digest); the
    still at another video size is of that size; without video the camera takes no stills and
    says so."""
    users = env.credentials("%s:%s\n" % (USER, PASSWORD))
    for allowed, status in (("127.0.0.0/8", 200), ("10.0.0.0/8", 401)):
        camera = Camera(env, "--credentials", users, "--allow-basic", allowed)
        uri = camera.device_url.replace("/onvif/device_service", "/onvif/snapshot")
        got, _, _ = fetch(env, uri, "basic", "basic")
        check(got == status, "Basic allowed from %s: HTTP %d, not %d" % (allowed, got, status))
        got, headers, _ = fetch(env, uri, "none")
        check(got == 401 and ("Basic" in headers) == (status == 200),
              "allowed from %s: challenges %r" % (allowed, headers))
        got, _, _ = fetch(env, uri, "digest", "digest")
        check(got == 200, "Digest beside Basic from %s: HTTP %d" % (allowed, got))
        camera.stop()

    # The still follows the stream's size.
    camera = Camera(env, "--video-size", "640x360")
    got, _, body = fetch(env, camera.device_url.replace("/onvif/device_service", "/onvif/snapshot"), "large")
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0",
                            body], capture_output=True, text=True, timeout=TIMEOUT)
    check(got == 200 and probe.stdout.strip() == "640,360", "--video-size 640x360: HTTP %d, %r"
          % (got, probe.stdout))
    camera.stop()

    camera = Camera(env, "--video", "none")
    driver = Driver(env, camera.device_url)
    if check(driver.connected, "client did not connect: %s" % driver.hello):
        check('SnapshotUri="false"' in media_capabilities(driver), "no video, yet SnapshotUri")
        check(driver.call("getSnapshotUri", {}).get("error") is not None, "no video, yet a snapshot URI")
    got, _, _ = fetch(env, camera.device_url.replace("/onvif/device_service", "/onvif/snapshot"), "no-video")
    check(got == 404, "no video: HTTP %d" % got)
    driver.close()
    camera.stop()


CASES = {name[5:]: f for name, f in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    ct.CASES.clear()
    ct.CASES.update(CASES)
    ct.main()
