#!/usr/bin/env node
// SPDX-License-Identifier: MIT
/*
 * A session of the npm `node-onvif` package, unmodified, against a camera:
 * init (which reads the device information, the capabilities and the
 * profiles), the stream URI of the current profile, GetStatus, an absolute
 * move and a continuous move with a stop. Prints one JSON line:
 * {"ok": true, "profiles": n, "stream": url, "status": {...}, "moved": {...}}
 * or {"ok": false, "stage": name, "error": text}.
 *
 *   node node_onvif_check.js URL [USER PASSWORD]
 */
'use strict';
const onvif = require('node-onvif');

const [url, user, pass] = process.argv.slice(2);
const device = new onvif.OnvifDevice({xaddr: url, user, pass});
let stage = 'init';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

(async () => {
  try {
    await device.init();
    const profile = device.getCurrentProfile();
    const profiles = device.getProfileList().length;
    stage = 'GetStatus';
    const token = profile.token;
    const before = await device.services.ptz.getStatus({ProfileToken: token});
    stage = 'AbsoluteMove';
    await device.services.ptz.absoluteMove({
      ProfileToken: token,
      Position: {x: 0.25, y: 0.125, z: 0.5},
      Speed: {x: 1, y: 1, z: 1},
    });
    await sleep(3000);
    const moved = await device.services.ptz.getStatus({ProfileToken: token});
    stage = 'ContinuousMove';
    await device.ptzMove({speed: {x: 0.5, y: 0, z: 0}, timeout: 5});
    await sleep(500);
    const moving = await device.services.ptz.getStatus({ProfileToken: token});
    stage = 'Stop';
    await device.ptzStop();
    await sleep(2000);
    const stopped = await device.services.ptz.getStatus({ProfileToken: token});
    console.log(JSON.stringify({
      ok: true, profiles, stream: profile.stream.rtsp,
      status: before.data, moved: moved.data, moving: moving.data, stopped: stopped.data,
    }));
  } catch (e) {
    console.log(JSON.stringify({ok: false, stage, error: String(e.message || e)}));
    process.exitCode = 1;
  }
})();
