// The live view in a real browser: Debian's Chromium, driven headless by puppeteer-core
// (which downloads no browser), against oryx-sim --web or oryx web --port.
//   node live_view_test.js CASE --sim ORYX_SIM --oryx ORYX --work DIR
// CASE: session, stop, fault, close, guard, board; and screenshot (--out FILE.png: the
// page after an A90, for the docs; no test).
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const http = require('http');
const path = require('path');

const args = process.argv.slice(2);
const option = (name) => args[args.indexOf(name) + 1];
const testCase = args[0];
const sim = option('--sim');
const oryx = option('--oryx');
const work = option('--work');
const chromium = process.env.ORYX_CHROMIUM || '/usr/bin/chromium';

function fail(message) {
  console.error('FAIL: ' + message);
  process.exitCode = 1;
  throw new Error(message);
}
function check(condition, message) {
  if (!condition) fail(message);
}

const children = [];
// A program started for the test; its standard error is kept and searched.
function start(program, programArgs) {
  const child = spawn(program, programArgs, { env: Object.assign({}, process.env, { TMPDIR: work }) });
  child.stderrText = '';
  child.stderr.on('data', (data) => { child.stderrText += data; });
  child.stdout.on('data', () => {});
  children.push(child);
  return child;
}
async function waitFor(what, predicate, ms = 20000) {
  const until = Date.now() + ms;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > until) fail('timed out waiting for ' + what);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
const urlOf = (child) => waitFor('the page address', () => (child.stderrText.match(/(http:\/\/\S+)/) || [])[1]);

let browser = null;
async function openBrowser() {
  if (!fs.existsSync(chromium)) {
    fail(`no Chromium at ${chromium}: tools/setup-deps.sh test installs Debian's chromium ` +
         '(apt-get install chromium); ORYX_CHROMIUM names another');
  }
  const puppeteer = require('puppeteer-core');
  browser = await puppeteer.launch({
    executablePath: chromium, headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
  });
  return browser;
}

// A page of the live view; every console error and uncaught exception fails the test.
async function openPage(url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000 });
  page.errors = [];
  page.on('console', (message) => { if (message.type() === 'error') page.errors.push(message.text()); });
  page.on('pageerror', (error) => page.errors.push(String(error)));
  await page.goto(url, { waitUntil: 'load' });
  await waitFor('the page to join', () => page.evaluate(() => window.oryxView && window.oryxView.kind !== ''));
  return page;
}
const transcript = (page) => page.evaluate(() => window.oryxView.transcript);
const sawLine = (page, text) => waitFor(JSON.stringify(text), async () => (await transcript(page)).includes(text));
async function typeInTerminal(page, text) {
  await page.bringToFront();
  await page.click('#terminal');
  for (const c of text) {
    if (c === '\r') await page.keyboard.press('Enter');
    else await page.keyboard.type(c);
  }
}
// The report table of run `number`: its reason and the names of its figures.
const reportOf = (page, number) => waitFor('the report of run ' + number, () => page.evaluate((n) => {
  const box = document.querySelector(`.report[data-number="${n}"]`);
  if (!box) return null;
  return {
    reason: box.querySelector('.reason').textContent,
    figures: [...box.querySelectorAll('tr')].map((row) => row.cells[0].textContent),
    metrics: !!box.querySelector('.metrics'),
    saves: [...box.querySelectorAll('.save a')].map((a) => a.getAttribute('href')),
  };
}, number), 30000);
// The number of the run report n-th to arrive (records count preflights and zeros too).
const lastRunNumber = (page) => page.evaluate(() => {
  const runs = window.oryxView.records.filter((entry) => entry.record.type === 'run');
  return runs.length ? runs[runs.length - 1].number : 0;
});

async function prepare(page) {
  await sawLine(page, 'READY: BUS OFF');
  await typeInTerminal(page, 'H');
  await sawLine(page, 'PREFLIGHT PASS');
  await typeInTerminal(page, 'Z');
  await sawLine(page, 'ZERO PASS');
}
async function startSpeedRun(page) {
  await prepare(page);
  await typeInTerminal(page, 'F20\r');
  await sawLine(page, 'ARMED SPEED');
  await typeInTerminal(page, 'Y');
  await sawLine(page, 'CONFIRMED SPEED');
  await new Promise((resolve) => setTimeout(resolve, 800));
}

// The plotted angle is the trace's own: each point is the row of the same time.
function checkPlotAgainstTrace(points, tracePath) {
  const lines = fs.readFileSync(tracePath, 'utf8').trim().split('\n');
  const header = lines[0].split(',');
  const t = header.indexOf('time_s');
  const angle = header.indexOf('output_angle_deg');
  const byTime = new Map();
  for (const line of lines.slice(1)) {
    const cells = line.split(',');
    byTime.set(cells[t], Number(cells[angle]));
  }
  check(points.length > 1000, `only ${points.length} points plotted`);
  let moved = 0;
  for (const [time, value] of points) {
    const row = byTime.get(time.toFixed(7));
    check(row !== undefined, `the plot has a point at ${time} s that is no row of the trace`);
    check(Math.abs(row - value) <= 1e-4 * Math.max(1, Math.abs(row)),
          `at ${time} s the plot shows ${value} deg, the trace ${row}`);
    moved = Math.max(moved, Math.abs(value - points[0][1]));
  }
  check(moved > 25, `the plotted angle moved only ${moved} deg in an A30`);
}

const cases = {
  async session() {
    const server = start(sim, ['--web', '127.0.0.1:0', '--trace', path.join(work, 'trace.csv')]);
    await openBrowser();
    const page = await openPage(await urlOf(server));
    await prepare(page);
    await typeInTerminal(page, 'A30\r');
    await sawLine(page, 'ARMED POSITION');
    await typeInTerminal(page, 'Y');
    const report = await reportOf(page, await waitFor('a run report', () => lastRunNumber(page)));
    check(report.reason === 'DONE_SETTLED', 'A30 ended ' + report.reason);
    check(report.figures.includes('position.output_error_mdeg'), 'the table lacks the position figures');
    check(report.metrics, 'no metrics beside the report');
    for (const href of report.saves) {
      const status = await page.evaluate((h) => fetch(h).then((r) => r.status), href);
      check(status === 200, `saving ${href} gave ${status}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 300));  // the trace's rows reach the file
    const points = await page.evaluate(() => {
      const v = window.oryxView;
      const t = v.data[v.columns.indexOf('time_s')];
      const a = v.data[v.columns.indexOf('output_angle_deg')];
      return t.map((time, k) => [time, a[k]]);
    });
    server.kill('SIGTERM');
    await new Promise((resolve) => server.on('exit', resolve));
    checkPlotAgainstTrace(points, path.join(work, 'trace.csv'));
    check(page.errors.length === 0, 'console errors: ' + page.errors.join('; '));
  },

  async stop() {
    const server = start(sim, ['--web', '127.0.0.1:0']);
    await openBrowser();
    const page = await openPage(await urlOf(server));
    await startSpeedRun(page);
    await page.keyboard.press('Escape');
    const report = await reportOf(page, await waitFor('a run report', () => lastRunNumber(page)));
    check(report.reason === 'USER_STOP', 'the stop ended the run ' + report.reason);
    check(page.errors.length === 0, 'console errors: ' + page.errors.join('; '));
  },

  async fault() {
    const server = start(sim, ['--web', '127.0.0.1:0']);
    await openBrowser();
    const page = await openPage(await urlOf(server));
    await startSpeedRun(page);
    await page.click('tr[data-fault="spi-error"] button');
    const report = await reportOf(page, await waitFor('a run report', () => lastRunNumber(page)));
    check(report.reason === 'SPI', 'spi-error ended the run ' + report.reason);
    check(await page.$eval('tr[data-fault="spi-error"]', (row) => row.classList.contains('active')),
          'the page does not show spi-error active');
    // A fault's argument from the page is checked as a script's would be.
    await page.type('tr[data-fault="load-torque"] input', '99');
    await page.click('tr[data-fault="load-torque"] button');
    await waitFor('the refusal of load-torque 99', () =>
      page.$eval('#fault-message', (p) => p.textContent.includes('load-torque')));
    check(!(await page.$eval('tr[data-fault="load-torque"]', (row) => row.classList.contains('active'))),
          'a refused fault is shown active');
  },

  async close() {
    const server = start(sim, ['--web', '127.0.0.1:0']);
    await openBrowser();
    const url = await urlOf(server);
    const controller = await openPage(url);
    const watcher = await openPage(url);
    check(await watcher.evaluate(() => !window.oryxView.control), 'a second page has control too');
    await startSpeedRun(controller);
    await controller.close();
    const report = await reportOf(watcher, await waitFor('a run report', () => lastRunNumber(watcher)));
    check(report.reason === 'USER_STOP', 'closing the page ended the run ' + report.reason);
  },

  async guard() {
    const server = start(sim, ['--web', '127.0.0.1:0']);
    const url = new URL(await urlOf(server));
    const token = url.searchParams.get('token');
    const own = url.host;
    const upgrade = { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
                      'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==' };
    const table = [
      ['the page with its token', `/?token=${token}`, { Host: own }, 200],
      ['the page named localhost', `/?token=${token}`, { Host: `localhost:${url.port}` }, 200],
      ['no token', '/', { Host: own }, 403],
      ['a wrong token', `/?token=${token.replace(/./, (c) => (c === '0' ? '1' : '0'))}`, { Host: own }, 403],
      ['an asset without the token', '/app.js', { Host: own }, 403],
      ['an asset with the cookie', '/app.js', { Host: own, Cookie: `oryx_token_${url.port}=${token}` }, 200],
      ['a foreign Host (a rebound name)', `/?token=${token}`, { Host: `evil.example:${url.port}` }, 403],
      ['a foreign Origin', `/?token=${token}`, { Host: own, Origin: 'http://evil.example' }, 403],
      ['the WebSocket from a foreign Origin', `/ws?token=${token}`,
       Object.assign({ Host: own, Origin: 'http://evil.example' }, upgrade), 403],
      ['the WebSocket without an Origin', `/ws?token=${token}`, Object.assign({ Host: own }, upgrade), 403],
      ['the WebSocket without the token', '/ws', Object.assign({ Host: own, Origin: `http://${own}` }, upgrade), 403],
      ['the WebSocket of the page', `/ws?token=${token}`,
       Object.assign({ Host: own, Origin: `http://${own}` }, upgrade), 101],
      ['a file outside the session', `/files/..%2f..%2fetc%2fpasswd?token=${token}`, { Host: own }, 404],
    ];
    for (const [what, target, headers, expected] of table) {
      const status = await new Promise((resolve) => {
        const request = http.get({ host: url.hostname, port: url.port, path: target, headers });
        request.on('response', (response) => { response.resume(); resolve(response.statusCode); });
        request.on('upgrade', (response, socket) => { socket.destroy(); resolve(101); });
        request.on('error', () => resolve(0));
      });
      check(status === expected, `${what}: ${status}, not ${expected}`);
    }
  },

  async screenshot() {
    const server = start(sim, ['--web', '127.0.0.1:0']);
    await openBrowser();
    const page = await openPage(await urlOf(server));
    await prepare(page);
    await typeInTerminal(page, 'A90\r');
    await sawLine(page, 'ARMED POSITION');
    await typeInTerminal(page, 'Y');
    await reportOf(page, await waitFor('a run report', () => lastRunNumber(page)));
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await page.click('#pause');
    await page.screenshot({ path: option('--out'), fullPage: true });
  },

  async board() {
    const pty = start(sim, ['--pty']);
    const device = await waitFor('the pseudo-terminal', () => (pty.stderrText.match(/console on (\S+)/) || [])[1]);
    const viewer = start(oryx, ['web', '--port', device, '--listen', '127.0.0.1:0']);
    await openBrowser();
    const page = await openPage(await urlOf(viewer));
    check((await page.$eval('#target', (e) => e.textContent)).includes(device), 'the page does not name the port');
    // The board prints its banner as the port opens: it may be in the page already.
    await waitFor('the board', async () => (await transcript(page)).includes('READY: BUS OFF') ||
      (await typeInTerminal(page, '\r'), false), 5000).catch(() => {});
    await typeInTerminal(page, 'H');
    await sawLine(page, 'PREFLIGHT PASS');
    await typeInTerminal(page, 'Z');
    await sawLine(page, 'ZERO PASS');
    await typeInTerminal(page, 'A30\r');
    await sawLine(page, 'ARMED POSITION');
    await typeInTerminal(page, 'Y');
    const report = await reportOf(page, await waitFor('a run report', () => lastRunNumber(page)));
    check(report.reason === 'DONE_SETTLED', 'A30 on the port ended ' + report.reason);
    check(!report.metrics, 'figures of a trace on a board');
    check(page.errors.length === 0, 'console errors: ' + page.errors.join('; '));
  },
};

(async () => {
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(work, { recursive: true });
  try {
    if (!cases[testCase]) fail('no such case: ' + testCase);
    await cases[testCase]();
    console.log('PASS ' + testCase);
  } catch (error) {
    process.exitCode = 1;
    if (!String(error.message).startsWith('FAIL')) console.error(error.stack || error);
    for (const child of children) if (child.stderrText) console.error('--- its standard error:\n' + child.stderrText);
  } finally {
    if (browser) await browser.close().catch(() => {});
    for (const child of children) if (child.exitCode === null) child.kill('SIGTERM');
  }
})();
