// The live view's load, measured (not a test): oryx-sim --web with one page that reads
// (a WebSocket client, without a browser's own cost) and one that stops reading, over a
// session with an F20 run, its trace at 10 kHz. Prints the bench's CPU, the messages
// and bytes a page gets, when the stalled page was dropped, and whether the bench kept
// real time.
//   NODE_PATH=build/sim/tests/web/npm/node_modules node tests/web/load_measure.js ORYX_SIM SECONDS [--slow]
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const WebSocket = require('ws');

const sim = process.argv[2];
const seconds = Number(process.argv[3] || 60);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'oryx-load-'));
const server = spawn(sim, ['--web', '127.0.0.1:0', '--stats'], { env: Object.assign({}, process.env, { TMPDIR: work }) });
let stderr = '';
let droppedAt = null;
server.stderr.on('data', (d) => {
  stderr += d;
  if (droppedAt === null && /does not keep up|stopped answering/.test(stderr)) droppedAt = Date.now();
});
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const cpuSeconds = () => {
  const fields = fs.readFileSync(`/proc/${server.pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;  // clock ticks of 10 ms
};

(async () => {
  while (!/http:\/\/\S+/.test(stderr)) await sleep(20);
  const url = new URL(stderr.match(/http:\/\/\S+/)[0]);
  const wsUrl = `ws://${url.host}/ws?token=${url.searchParams.get('token')}`;
  const origin = `http://${url.host}`;
  const reader = new WebSocket(wsUrl, { origin });
  const got = { messages: 0, bytes: 0, rows: 0, updates: [] };
  let transcript = '';
  reader.on('message', (data) => {
    got.messages += 1;
    got.bytes += data.length;
    const message = JSON.parse(data);
    if (message.t === 'rows') { got.rows += message.r.length; got.updates.push(Date.now()); }
    if (message.t === 'out') transcript += message.d;
  });
  await new Promise((resolve) => reader.on('open', resolve));
  const stalled = new WebSocket(wsUrl, { origin });
  await new Promise((resolve) => stalled.on('open', resolve));
  // --slow: the page reads a moment every 2 s (it still answers the keep-alive pings) and
  // falls ever further behind; otherwise it reads nothing more.
  stalled._socket.pause();
  if (process.argv.includes('--slow')) {
    setInterval(() => { stalled._socket.resume(); setTimeout(() => stalled._socket.pause(), 2); }, 2000);
  }
  const stalledAt = Date.now();

  const send = (text) => reader.send(JSON.stringify({ t: 'in', d: text }));
  const waitText = async (text) => { while (!transcript.includes(text)) await sleep(20); };
  const cpu0 = cpuSeconds();
  const t0 = Date.now();
  await waitText('READY: BUS OFF');
  send('H'); await waitText('PREFLIGHT PASS');
  send('Z'); await waitText('ZERO PASS');
  send('F20\r'); await waitText('ARMED SPEED');
  send('Y'); await waitText('CONFIRMED SPEED');
  const runCpu0 = cpuSeconds(); const runT0 = Date.now();
  await waitText('READY AGAIN');
  const runCpu = (cpuSeconds() - runCpu0) / ((Date.now() - runT0) / 1000);
  while (Date.now() - t0 < seconds * 1000) await sleep(200);
  const wall = (Date.now() - t0) / 1000;
  const cpu = (cpuSeconds() - cpu0) / wall;
  const gaps = got.updates.slice(1).map((t, k) => t - got.updates[k]).sort((a, b) => a - b);
  server.kill('SIGTERM');
  await new Promise((resolve) => server.on('exit', resolve));
  console.log(JSON.stringify({
    seconds: wall,
    bench_cpu_share: Number(cpu.toFixed(3)),
    bench_cpu_share_during_f20: Number(runCpu.toFixed(3)),
    page_updates_per_s: Number((got.updates.length / wall).toFixed(1)),
    page_update_gap_ms_median_p99_max: [gaps[gaps.length >> 1], gaps[Math.floor(gaps.length * 0.99)], gaps[gaps.length - 1]],
    page_rows_per_s: Number((got.rows / wall).toFixed(0)),
    page_kbytes_per_s: Number((got.bytes / wall / 1024).toFixed(1)),
    stalled_page_dropped_after_s: droppedAt === null ? null : (droppedAt - stalledAt) / 1000,
    stalled_page_why: (stderr.match(/oryx web: (.*)/) || [null, null])[1],
    stats: (stderr.match(/simulated .*/) || [''])[0],
  }, null, 1));
  fs.rmSync(work, { recursive: true, force: true });
  process.exit(0);
})();
