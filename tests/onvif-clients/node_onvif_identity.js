#!/usr/bin/env node
// SPDX-License-Identifier: MIT
/*
 * What the npm `node-onvif` package, unmodified, learns of a camera it
 * adopts and sets on it: device information, network interfaces, host
 * name, scopes, NTP and DNS, then the camera's clock set an hour ahead
 * and read again, and one more call with credentials after it (which the
 * package signs in the camera's time). Prints one JSON line of the
 * answers, {"ok": true, ...} or {"ok": false, "stage": name, "error": text}.
 *
 *   node node_onvif_identity.js URL USER PASSWORD HOSTNAME SCOPE NTP_ADDRESS
 */
'use strict';
const onvif = require('node-onvif');

const [url, user, pass, hostname, scope, ntp] = process.argv.slice(2);
const service = new onvif.OnvifDevice({xaddr: url, user, pass});
let stage = 'init';

(async () => {
  try {
    await service.init();
    const device = service.services.device;
    const out = {ok: true};
    const steps = [
      ['information', () => device.getDeviceInformation()],
      ['interfaces', () => device.getNetworkInterfaces()],
      ['set_hostname', () => device.setHostname({Name: hostname})],
      ['hostname', () => device.getHostname()],
      ['add_scopes', () => device.addScopes({Scopes: [scope]})],
      ['scopes', () => device.getScopes()],
      ['set_ntp', () => device.setNTP({FromDHCP: false, NTPManual: {Type: 'IPv4', IPv4Address: ntp}})],
      ['ntp', () => device.getNTP()],
      ['dns', () => device.getDNS()],
      ['set_clock', () => device.setSystemDateAndTime({
        DateTimeType: 'Manual', DaylightSavings: false, TimeZone: 'CET-1',
        UTCDateTime: new Date(Date.now() + 3600 * 1000)})],
      ['clock', () => device.getSystemDateAndTime()],
      ['after_clock', () => device.getDeviceInformation()],
    ];
    for (const [name, call] of steps) {
      stage = name;
      const result = await call();
      out[name] = result.data;
      if (name === 'clock') out.clock_read_at = Date.now();
    }
    console.log(JSON.stringify(out));
  } catch (e) {
    console.log(JSON.stringify({ok: false, stage, error: String(e.message || e)}));
    process.exitCode = 1;
  }
})();
