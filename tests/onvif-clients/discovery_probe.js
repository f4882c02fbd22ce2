#!/usr/bin/env node
// SPDX-License-Identifier: MIT
/*
 * The probes of the npm packages `onvif` (Discovery.probe) and
 * `node-onvif` (startProbe), unmodified, one after the other. Prints one
 * JSON line: {"onvif": [{"urn", "xaddrs"}...], "node_onvif": [...]} with
 * what each found, or {"error": text}.
 *
 *   node discovery_probe.js [TIMEOUT_MS]
 */
'use strict';
const {Discovery} = require('onvif');
const nodeOnvif = require('node-onvif');

const timeout = Number(process.argv[2] || 3000);

function onvifProbe() {
  return new Promise((resolve, reject) => {
    Discovery.probe({timeout, resolve: false}, (err, found) => {
      // Errors are the datagrams it could not read; the finds stand.
      if (err && !Array.isArray(err)) return reject(err);
      resolve((found || []).map((m) => {
        const match = m.probeMatches.probeMatch;
        return {urn: match.endpointReference.address, xaddrs: String(match.XAddrs).split(/\s+/)};
      }));
    });
  });
}

(async () => {
  try {
    const onvif = await onvifProbe();
    const list = await nodeOnvif.startProbe();
    const node_onvif = list.map((d) => ({urn: d.urn, xaddrs: d.xaddrs, types: d.types}));
    console.log(JSON.stringify({onvif, node_onvif}));
  } catch (e) {
    console.log(JSON.stringify({error: String(e.message || e)}));
  }
})();
