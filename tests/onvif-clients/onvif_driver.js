#!/usr/bin/env node
// SPDX-License-Identifier: MIT
/*
 * Drives a camera through the npm `onvif` package, unmodified: connects to
 * the device service URL, then runs one command per line of standard input
 * and answers each with one JSON line on standard output.
 *
 *   node onvif_driver.js URL [USER PASSWORD [digest]]
 *
 * With `digest` the package authenticates by HTTP Digest alone, without
 * its WS-Security header.
 *
 * A command is {"op": METHOD, "args": {...}}, a method of the package's Cam
 * (getStatus, absoluteMove, relativeMove, continuousMove, stop, setPreset,
 * gotoPreset, getPresets, getStreamUri, getProfiles, ...), or
 * {"op": "request", "service": "media"|"ptz"|"device", "body": XML} for an
 * operation the package has no method for, sent through the package's own
 * request (and so its WS-Security header). The answer is
 * {"error": text|null, "data": what the package parsed, "xml": the raw
 * response}. The first line says whether it connected:
 * {"connected": true, "profiles": [tokens]} or {"error": text}.
 */
'use strict';
const readline = require('readline');
const onvif = require('onvif');

const [url, username, password, mode] = process.argv.slice(2);
const target = new URL(url);

function answer(record) {
  process.stdout.write(JSON.stringify(record) + '\n');
}

const cam = new onvif.Cam({
  hostname: target.hostname,
  port: Number(target.port),
  path: target.pathname,
  username,
  password,
  timeout: 10000,
  autoconnect: false,
  useWSSecurity: mode !== 'digest',
});

function run(command) {
  return new Promise((resolve) => {
    const done = (err, data, xml) =>
      resolve({error: err ? String(err.message || err) : null, data: data === undefined ? null : data,
               xml: xml === undefined ? null : xml});
    try {
      if (command.op === 'request') {
        cam._request({service: command.service,
                      body: cam._envelopeHeader() + command.body + cam._envelopeFooter()}, done);
      } else if (typeof cam[command.op] !== 'function') {
        resolve({error: 'no such method: ' + command.op, data: null, xml: null});
      } else if (command.args === undefined) {
        cam[command.op](done);
      } else {
        // The package takes the profile of its active video source when no
        // profile is named; a camera without video has none, so name the
        // first profile, as an application on such a camera has to.
        const args = Object.assign({}, command.args);
        if (!cam.activeSource && args.profileToken === undefined && cam.profiles && cam.profiles.length)
          args.profileToken = cam.profiles[0].$.token;
        cam[command.op](args, done);
      }
    } catch (e) {
      resolve({error: 'threw: ' + e.message, data: null, xml: null});
    }
  });
}

cam.connect((err) => {
  if (err) {
    answer({error: String(err.message || err)});
    process.exit(1);
  }
  answer({connected: true, profiles: (cam.profiles || []).map((p) => p.$.token)});
  const lines = readline.createInterface({input: process.stdin});
  // One command at a time, in order; the end of input waits for the last.
  let chain = Promise.resolve();
  lines.on('line', (line) => {
    if (!line.trim()) return;
    const command = JSON.parse(line);
    chain = chain.then(() => run(command)).then(answer);
  });
  lines.on('close', () => chain.then(() => process.exit(0)));
});
