#!/usr/bin/env node
// SPDX-License-Identifier: MIT
/*
 * The camera demo's ONVIF client, on the npm `onvif` package: connects,
 * reads the stream URI, then moves the head (an absolute move, a
 * continuous move with a stop, a preset) and prints every GetStatus it
 * takes while the head moves, one line each, as the RTSP client beside it
 * prints the metadata track's documents.
 *
 *   node demo.js DEVICE_SERVICE_URL [USER PASSWORD]
 */
'use strict';
const onvif = require('onvif');

const [url, username, password] = process.argv.slice(2);
const target = new URL(url);
const cam = new onvif.Cam({hostname: target.hostname, port: Number(target.port),
                           path: target.pathname, username, password, timeout: 10000,
                           autoconnect: false});

const call = (method, args) => new Promise((resolve, reject) =>
  cam[method](args, (err, data, xml) => (err ? reject(err) : resolve({data, xml}))));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const clock = () => new Date().toISOString().slice(11, 23);

/* The status as the answer carries it, digit for digit. */
function line(xml) {
  const pt = /<[\w:]*PanTilt x="([^"]*)" y="([^"]*)"/.exec(xml);
  const zoom = /<[\w:]*Zoom x="([^"]*)"/.exec(xml);
  const ptStatus = /<[\w:]*MoveStatus>\s*<[\w:]*PanTilt>(\w+)</.exec(xml);
  const zoomStatus = /<[\w:]*Zoom>(\w+)<\/[\w:]*Zoom>\s*<\/[\w:]*MoveStatus>/.exec(xml);
  return (pt ? 'pan-tilt ' + pt[1] + ' ' + pt[2] : '') + (zoom ? '  zoom ' + zoom[1] : '') +
    '  ' + (ptStatus ? ptStatus[1] : '-') + '/' + (zoomStatus ? zoomStatus[1] : '-');
}

async function status() {
  const {xml} = await call('getStatus', {});
  console.log(clock() + ' GetStatus  ' + line(xml));
  return xml;
}

/* GetStatus four times a second until both drives have settled. */
async function follow(limitMs = 15000) {
  await sleep(250);
  const end = Date.now() + limitMs;
  while (Date.now() < end) {
    const xml = await status();
    if (/PanTilt>IDLE</.test(xml) && /Zoom>IDLE</.test(xml)) return;
    await sleep(250);
  }
}

function say(text) {
  console.log(clock() + ' ---------  ' + text);
}

cam.connect(async (err) => {
  if (err) {
    console.error('demo: cannot connect: ' + err.message);
    process.exit(1);
  }
  try {
    const uri = await call('getStreamUri', {protocol: 'RTSP'});
    say('connected; profile ' + cam.activeSource.profileToken + ', stream ' + uri.data.uri);
    await status();
    say('AbsoluteMove to pan-tilt 0.5 -0.25, zoom 0.3');
    await call('absoluteMove', {x: 0.5, y: -0.25, zoom: 0.3});
    await follow();
    say('ContinuousMove pan -0.4, zoom -0.2, then Stop after 1.5 s');
    await call('continuousMove', {x: -0.4, y: 0, zoom: -0.2});
    await follow(1500);
    await call('stop', {panTilt: true, zoom: true});
    await follow();
    const preset = await call('setPreset', {presetName: 'demo'});
    const token = /PresetToken>([^<]+)</.exec(preset.xml)[1];
    say('SetPreset demo here (token ' + token + '); AbsoluteMove across 180 degrees');
    await call('absoluteMove', {x: -0.9, y: 0.2, zoom: 0.8});
    await follow();
    say('GotoPreset demo');
    await call('gotoPreset', {preset: token});
    await follow();
    say('done');
    process.exit(0);
  } catch (e) {
    console.error('demo: ' + (e.message || e));
    process.exit(1);
  }
});
