#!/usr/bin/env node
// SPDX-License-Identifier: MIT
/*
 * Listens to a camera's events through the npm `onvif` package,
 * unmodified, as an integration does: connects to the device service URL,
 * registers an `event` listener (the package then creates a pull point
 * and pulls it) and writes each event as one JSON line on standard output:
 * {"topic": text, "operation": PropertyOperation or null, "data": {name: value}}.
 * The first line is {"connected": true} or {"error": text}; an events
 * error is {"eventsError": text}. It runs until its standard input ends.
 *
 *   node event_listener.js URL [USER PASSWORD]
 */
'use strict';
const onvif = require('onvif');

const [url, username, password] = process.argv.slice(2);
const target = new URL(url);
const say = (record) => process.stdout.write(JSON.stringify(record) + '\n');

function items(group) {
  const out = {};
  const list = group && group.simpleItem ? [].concat(group.simpleItem) : [];
  for (const item of list)
    out[item.$.Name] = item.$.Value;
  return out;
}

const cam = new onvif.Cam({hostname: target.hostname, port: Number(target.port),
                           path: target.pathname, username, password, timeout: 10000,
                           autoconnect: false});
cam.connect((error) => {
  if (error) {
    say({error: String(error.message || error)});
    process.exit(1);
  }
  say({connected: true});
  cam.on('event', (event) => {
    const topic = event.topic && (event.topic._ !== undefined ? event.topic._ : event.topic);
    const message = event.message && event.message.message;
    say({topic: String(topic).trim(),
         operation: message && message.$ ? message.$.PropertyOperation || null : null,
         data: items(message && message.data)});
  });
  cam.on('eventsError', (e) => say({eventsError: String(e && e.message || e)}));
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
