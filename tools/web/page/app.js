// The live view's page: a terminal on the board's console, live plots of the trace,
// the bench's faults and each run's report. Plain script; the server does the checking.
'use strict';

const token = new URLSearchParams(location.search).get('token') || '';
const view = { columns: [], data: [], charts: [], records: [], control: false, kind: '', transcript: '' };
window.oryxView = view;
const keepSeconds = 60;
let paused = false;
let windowSeconds = 10;
let socket = null;

const $ = (id) => document.getElementById(id);
const send = (message) => { if (socket && socket.readyState === 1) socket.send(JSON.stringify(message)); };
const stop = () => send({ t: 'stop' });

// The console: what is typed goes to the board as on its serial port (no local echo).
const term = new Terminal({ cursorBlink: true, scrollback: 5000, fontSize: 13 });
const fit = new FitAddon.FitAddon();
term.loadAddon(fit);
term.open($('terminal'));
fit.fit();
term.attachCustomKeyEventHandler((event) => {
  if (event.key === 'Escape') { if (event.type === 'keydown') stop(); return false; }
  return true;
});
term.onData((bytes) => { if (view.control) send({ t: 'in', d: bytes }); });
document.addEventListener('keydown', (event) => { if (event.key === 'Escape') stop(); });
$('stop').addEventListener('click', stop);
for (const button of document.querySelectorAll('[data-send]')) {
  button.addEventListener('click', () => send({ t: 'in', d: button.dataset.send }));
}
$('take-control').addEventListener('click', () => send({ t: 'control' }));
$('pause').addEventListener('click', () => {
  paused = !paused;
  $('pause').textContent = paused ? 'Resume' : 'Pause';
});
$('window').addEventListener('change', (event) => { windowSeconds = Number(event.target.value); });

// The command of the run under way, from its CONFIRMED line, for the plots' reference.
const run = { step: null, rpm: null, confirmed: false, start: null, base: 0, end: null };
let partialLine = '';
function followLines(text) {
  view.transcript = (view.transcript + text).slice(-1048576);
  const lines = (partialLine + text).split('\n');
  partialLine = lines.pop();
  for (const line of lines) {
    let m = line.match(/^CONFIRMED POSITION: .*output_step=(-?\d+) deg/);
    if (m) Object.assign(run, { step: Number(m[1]), rpm: null, confirmed: true, start: null, end: null });
    m = line.match(/^CONFIRMED SPEED: output_target=(-?\d+) rpm/);
    if (m) Object.assign(run, { rpm: Number(m[1]), step: null, confirmed: true, start: null, end: null });
  }
}

// The reference at a row: the target angle of a move, the ramp of a speed run (100 motor
// rpm/s, 8:1, after the 50 ms zero stage); null outside the run.
function reference(t, angle, gates) {
  if (run.confirmed && run.start === null && gates) { run.start = t; run.base = angle; }
  if (run.start === null || (run.end !== null && t > run.end)) return [null, null];
  if (run.confirmed && !gates && t > run.start + 0.01) { run.end = t; run.confirmed = false; }
  if (run.step !== null) return [run.base + run.step, null];
  const ramp = Math.max(0, t - run.start - 0.05) * 12.5;
  return [null, Math.sign(run.rpm) * Math.min(Math.abs(run.rpm), ramp)];
}

const plotPanels = [
  { title: 'output angle [deg]', series: [['output_angle_deg', '#1565c0'], ['command_deg', '#ef6c00']] },
  { title: 'output speed [rpm]', series: [['output_speed_rpm', '#1565c0'], ['command_rpm', '#ef6c00']] },
  { title: 'phase currents [A]', series: [['i_u_a', '#c62828'], ['i_v_a', '#2e7d32'], ['i_w_a', '#1565c0']] },
  { title: 'compares and gates', series: [['ccr1', '#c62828'], ['ccr2', '#2e7d32'], ['ccr3', '#1565c0'], ['gates_driven', '#555']] },
  { title: 'bus [V]', series: [['bus_v', '#6a1b9a']] },
];

function makePlots(state) {
  view.columns = state.columns.concat(['command_deg', 'command_rpm']);
  view.data = view.columns.map(() => []);
  const panels = plotPanels.slice();
  if (state.watched && state.watched.length) {
    const colours = ['#00838f', '#ad1457', '#558b2f', '#4e342e'];
    panels.push({ title: 'watched variables', series: state.watched.map((w, i) => [w, colours[i % 4]]) });
  }
  const width = Math.max(400, $('plots').clientWidth - 10);
  for (const panel of panels) {
    const columns = panel.series.map(([name]) => view.columns.indexOf(name));
    const chart = new uPlot({
      title: panel.title, width, height: 150,
      cursor: { sync: { key: 'oryx' }, drag: { x: true, y: false } },
      scales: { x: { time: false } },
      series: [{ label: 'time [s]' }].concat(panel.series.map(([name, stroke]) => ({ label: name, stroke, spanGaps: false }))),
      axes: [{}, { size: 60 }],
    }, [[]].concat(columns.map(() => [])), $('plots'));
    view.charts.push({ chart, columns, title: panel.title });
  }
}

function takeRows(rows) {
  const c = view.columns;
  const t = c.indexOf('time_s'), a = c.indexOf('output_angle_deg'), g = c.indexOf('gates_driven');
  for (const row of rows) {
    const [deg, rpm] = reference(row[t], row[a], row[g] > 0.5);
    row.push(deg, rpm);
    for (let k = 0; k < c.length; k++) view.data[k].push(row[k]);
  }
  const times = view.data[t];
  const last = times[times.length - 1];
  let drop = 0;
  while (drop < times.length && times[drop] < last - keepSeconds) drop++;
  if (drop > 0) for (const column of view.data) column.splice(0, drop);
}

function drawPlots() {
  if (paused || !view.data.length) return;
  const times = view.data[view.columns.indexOf('time_s')];
  if (!times.length) return;
  const from = times[times.length - 1] - windowSeconds;
  let first = 0;
  while (first < times.length && times[first] < from) first++;
  for (const { chart, columns } of view.charts) {
    chart.setData([times.slice(first)].concat(columns.map((k) => view.data[k].slice(first))));
  }
}
setInterval(drawPlots, 40);

function showState(state) {
  view.kind = state.kind;
  document.body.classList.toggle('board', state.kind === 'board');
  $('target').textContent = 'connected to ' + state.target;
  $('bench').textContent = state.kind === 'sim' ? 'profile: ' + state.profile + ', seed ' + state.seed : '';
  $('fault-message').textContent = state.fault_message || '';
  if (state.kind === 'sim') showFaults(state);
}

function showFaults(state) {
  const table = $('faults');
  if (!table.rows.length) {
    for (const fault of state.faults) {
      const row = table.insertRow();
      row.dataset.fault = fault.name;
      row.insertCell().textContent = fault.name;
      row.cells[0].title = fault.effect;
      const args = row.insertCell();
      if (fault.args) {
        const input = document.createElement('input');
        input.placeholder = fault.args;
        args.appendChild(input);
      }
      const set = document.createElement('button');
      set.textContent = 'set';
      set.addEventListener('click', () => {
        const input = row.querySelector('input');
        const words = input ? input.value.trim().split(/\s+/).filter(Boolean) : [];
        send({ t: 'fault', name: fault.name, args: words });
      });
      const clear = document.createElement('button');
      clear.textContent = 'clear';
      clear.addEventListener('click', () => send({ t: 'clear', name: fault.name }));
      row.insertCell().append(set, ' ', clear);
      row.insertCell().className = 'active-args';
    }
  }
  const active = state.active_faults || {};
  for (const row of table.rows) {
    const on = Object.prototype.hasOwnProperty.call(active, row.dataset.fault);
    row.classList.toggle('active', on);
    row.cells[3].textContent = on ? 'active ' + active[row.dataset.fault].join(' ') : '';
  }
}

// Units from the names oryx report gives its fields.
const units = [['_rpm_x10_logical', '0.1 rpm'], ['_rpm_x10', '0.1 rpm'], ['_mdeg', 'mdeg'], ['_deg', 'deg'],
  ['_ms', 'ms'], ['_us', 'us'], ['_ma', 'mA'], ['_rpm', 'rpm'], ['_counts', 'counts'], ['_s', 's'],
  ['_a', 'A'], ['_v', 'V'], ['_q8', 'Q8'], ['_hz', 'Hz']];
function unitOf(name) {
  for (const [suffix, unit] of units) if (name.endsWith(suffix)) return unit;
  return '';
}

function figureTable(object, skip) {
  const table = document.createElement('table');
  const add = (value, name) => {
    if (value !== null && typeof value === 'object' && !Array.isArray(value)) {
      for (const key of Object.keys(value)) add(value[key], name ? name + '.' + key : key);
      return;
    }
    const row = table.insertRow();
    row.insertCell().textContent = name;
    const cell = row.insertCell();
    cell.className = 'value';
    cell.textContent = Array.isArray(value) ? value.join(', ') : String(value);
    row.insertCell().textContent = unitOf(name.split('.').pop());
  };
  for (const key of Object.keys(object)) if (!skip.includes(key)) add(object[key], key);
  return table;
}

function showRecord(entry) {
  view.records.push(entry);
  const record = entry.record;
  if (record.type !== 'run') return;
  const box = document.createElement('div');
  box.className = 'report';
  box.dataset.number = entry.number;
  const title = document.createElement('h3');
  title.innerHTML = '';
  title.append('Run ' + entry.number + ': ' + (record.command || '?') + ' — ',
    Object.assign(document.createElement('span'), { className: 'reason', textContent: record.reason || '?' }), ' ',
    Object.assign(document.createElement('span'), { className: 'result ' + (record.result || ''), textContent: record.result || '' }));
  box.appendChild(title);
  const tables = document.createElement('div');
  tables.className = 'tables';
  tables.appendChild(figureTable(record, ['type', 'line', 'stages', 'command', 'reason', 'result']));
  if (entry.metrics) {
    const metrics = document.createElement('div');
    metrics.innerHTML = '<strong>oryx metrics</strong>';
    metrics.appendChild(figureTable(entry.metrics, []));
    metrics.className = 'metrics';
    tables.appendChild(metrics);
  } else if (entry.metrics_error) {
    tables.append('no figures: ' + entry.metrics_error);
  }
  box.appendChild(tables);
  const save = document.createElement('div');
  save.className = 'save';
  const files = Object.assign({}, entry.files, view.kind === 'sim' ? { trace: 'trace.csv' } : {});
  for (const [what, name] of Object.entries(files)) {
    const link = document.createElement('a');
    link.href = 'files/' + encodeURIComponent(name);
    link.download = name;
    link.textContent = 'save ' + what;
    save.appendChild(link);
  }
  box.appendChild(save);
  $('reports').prepend(box);
}

function showRole(message) {
  view.control = message.control;
  $('role').textContent = (message.control ? 'this page has control' : 'this page watches') +
    ' (' + message.pages + ' page' + (message.pages === 1 ? '' : 's') + ')';
  $('take-control').hidden = !message.free;
  for (const button of document.querySelectorAll('[data-send], #faults button')) button.disabled = !message.control;
}

function connect() {
  socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host +
    '/ws?token=' + encodeURIComponent(token));
  socket.onmessage = (event) => {
    const message = JSON.parse(event.data);
    if (message.t === 'hello') {
      showState(message.state);
      if (message.state.kind === 'sim') makePlots(message.state);
      term.write(message.console);
      followLines(message.console);
      for (const record of message.records) showRecord(record);
    } else if (message.t === 'out') {
      term.write(message.d);
      followLines(message.d);
    } else if (message.t === 'rows') {
      takeRows(message.r);
    } else if (message.t === 'record') {
      showRecord(message.record);
    } else if (message.t === 'state') {
      showState(message.state);
    } else if (message.t === 'role') {
      showRole(message);
    } else if (message.t === 'note') {
      $('note').textContent = message.text;
    }
  };
  socket.onclose = () => {
    view.control = false;
    $('role').textContent = 'disconnected: reload the page to connect again';
  };
}
connect();
window.addEventListener('resize', () => {
  fit.fit();
  for (const { chart } of view.charts) chart.setSize({ width: Math.max(400, $('plots').clientWidth - 10), height: 150 });
});
