// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The console's page: reads the API, follows the event stream, and builds
// every element with textContent, so that no text from outside becomes markup.
'use strict';

const MAX_ROWS = 1000;

// The operations and the settings' fields, as the console names them.
let operations = [];
let settingsFields = null;

const pageToken = document.querySelector('meta[name="quorvel-page-token"]').content;
let apiToken = sessionStorage.getItem('quorvel-token') || '';

function $(id) { return document.getElementById(id); }

// An element with its text and attributes; children are elements or strings.
function el(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) {
    if (name === 'text') node.textContent = value;
    else if (name === 'onclick') node.addEventListener('click', value);
    else node.setAttribute(name, value);
  }
  for (const child of children) node.append(child);
  return node;
}

function headers(json) {
  const h = {};
  if (json) h['Content-Type'] = 'application/json';
  if (pageToken) h['X-Quorvel-Page-Token'] = pageToken;
  else if (apiToken) h['X-Quorvel-Token'] = apiToken;
  return h;
}

function showProblem(text) {
  $('problem').textContent = text;
  $('problem').hidden = !text;
}

async function api(method, path, body) {
  const response = await fetch(path, {
    method, headers: headers(body !== undefined), body: body === undefined ? undefined : JSON.stringify(body),
    credentials: 'same-origin', cache: 'no-store',
  });
  const answer = await response.json().catch(() => ({}));
  if (response.status === 401) askForToken();
  if (!response.ok) throw new Error(answer.error || ('HTTP ' + response.status));
  return answer;
}

// Runs a change and says what went wrong, if anything.
async function change(method, path, body) {
  try {
    await api(method, path, body);
    showProblem('');
    refreshSoon();
  } catch (error) {
    showProblem(error.message);
  }
}

function askForToken() {
  $('token-form').hidden = false;
}

$('token-form').addEventListener('submit', (event) => {
  event.preventDefault();
  apiToken = $('token').value;
  sessionStorage.setItem('quorvel-token', apiToken);
  $('token-form').hidden = true;
  start();
});

// --- status ---------------------------------------------------------------

function replaceRows(body, rows, columns, emptyText) {
  body.replaceChildren(...rows);
  if (!rows.length) body.append(el('tr', {}, el('td', {colspan: String(columns), class: 'empty', text: emptyText})));
}

function replaceItems(list, items, emptyText) {
  list.replaceChildren(...items);
  if (!items.length) list.append(el('li', {class: 'empty', text: emptyText}));
}

function renderStatus(status) {
  const waiting = new Map(status.waiting.map((w) => [w.user, w.messages]));
  const online = new Set(status.sessions.map((s) => s.user));
  replaceRows($('sessions'), status.sessions.map((s) => el('tr', {'data-user': s.user},
    el('td', {text: s.user}), el('td', {text: s.host}), el('td', {text: String(s.process)}),
    el('td', {text: s.since.slice(11, 19), title: s.since}), el('td', {text: String(waiting.get(s.user) || 0)}),
    el('td', {}, el('button', {type: 'button', class: 'small', text: 'kick', onclick: () => change('POST', '/api/kick', kickBody(s))})))),
  6, 'nobody is logged in');
  replaceItems($('waiting'), status.waiting.filter((w) => !online.has(w.user)).map((w) =>
    el('li', {text: w.user + ': ' + w.messages + (w.messages === 1 ? ' message' : ' messages')})), 'nothing waits');
  replaceItems($('groups'), status.groups.map((g) =>
    el('li', {'data-group': g.group}, el('strong', {text: g.group}),
      ': ' + (g.members.length ? g.members.join(', ') : '(no members)'))), 'no groups');
  replaceItems($('files'), status.files.map((f) => el('li', {text: f.file + ' (' + f.size + ' bytes)'})), 'no files');
  renderSettings(status.settings || []);
}

// A user as the console named it: by its bytes when they are no UTF-8.
function kickBody(session) {
  return session.userHex !== undefined ? {userHex: session.userHex} : {user: session.user};
}

function settingField(kind, operation) {
  return settingsFields[kind] + settingsFields.separator + operation;
}

function renderSettings(settings) {
  const values = new Map(settings.map((s) => [s.setting, s.value]));
  const delay = values.get(settingsFields.delay);
  $('delay-form').elements.ms.placeholder = delay === undefined ? 'default' : delay;
  const clear = (path) => el('button', {type: 'button', class: 'small', text: 'clear', onclick: () => change('DELETE', path)});
  replaceRows($('settings'), operations.map((operation) => {
    const fault = values.get(settingField('fault', operation));
    const latency = values.get(settingField('latency', operation));
    return el('tr', {'data-operation': operation},
      el('td', {text: operation}),
      el('td', {class: fault ? 'fault-now active' : 'fault-now'}, fault ? faultText(fault) : '',
        ...(fault ? [clear('/api/faults/' + operation)] : [])),
      el('td', {class: latency ? 'latency-now active' : 'latency-now'}, latency ? latency + ' ms' : '',
        ...(latency ? [clear('/api/latency/' + operation)] : [])));
  }), 3, '');
}

// A fault's value, its parts in the console's order (the last may hold the
// separator), as people read it.
function faultText(value) {
  const separator = settingsFields.separator;
  const pieces = value.split(separator);
  const named = {};
  settingsFields.faultParts.forEach((part, i) => {
    const last = i === settingsFields.faultParts.length - 1;
    named[part] = last ? (pieces.length > i ? pieces.slice(i).join(separator) : undefined) : pieces[i];
  });
  return named.share + ' fail with ' + named.code + (named.description !== undefined ? ' "' + named.description + '"' : '');
}

let refreshTimer = null;
async function refresh() {
  refreshTimer = null;
  try {
    renderStatus(await api('GET', '/api/status'));
  } catch (error) {
    showProblem(error.message);
  }
}
// At most one reading a second, however busy the stream is.
function refreshSoon() {
  if (!refreshTimer) refreshTimer = setTimeout(refresh, 1000);
}

// --- timeline ---------------------------------------------------------------

const requests = new Map(); // "host process request" -> its row

function cell(text, className) {
  return el('td', {text: text === undefined || text === null ? '' : String(text), class: className || ''});
}

function target(event) {
  return event.peer || event.group || event.file || (event.event === 'session' ? event.state + ' (' + event.reason + ')' : '');
}

function timeOf(event) {
  return event.time ? event.time.slice(11, 23) : '';
}

function addRow(row) {
  const body = $('timeline');
  body.prepend(row);
  while (body.rows.length > MAX_ROWS) {
    const last = body.rows[body.rows.length - 1];
    requests.delete(last.dataset.key);
    last.remove();
  }
  applyFilter(row);
}

function onEvent(event) {
  const key = event.host + ' ' + event.process + ' ' + event.request;
  if (event.event === 'request') {
    const row = el('tr', {class: 'pending', 'data-key': key, 'data-event': 'request', 'data-user': event.user || '',
      'data-operation': event.operation || ''},
    cell(timeOf(event)), cell('request'), cell(event.user), cell(event.operation), cell(target(event), 'text'),
    cell(event.request), cell('pending', 'outcome'), cell('', 'duration'), cell('', 'code'));
    row.dataset.started = event.time;
    requests.set(key, row);
    addRow(row);
    load.request(event.operation, Date.parse(event.time));
    return;
  }
  if (event.event === 'outcome' || event.event === 'fault') {
    let row = requests.get(key);
    if (!row) { // its request came before what the page read
      onEvent(Object.assign({}, event, {event: 'request'}));
      row = requests.get(key);
    }
    const failed = event.code !== 0;
    if (event.event === 'fault') row.dataset.fault = 'yes';
    row.className = failed ? 'failed' : 'done';
    row.querySelector('.outcome').textContent = event.event === 'fault' ? 'fault'
      : (failed ? 'failed' + (row.dataset.fault ? ' (fault)' : '') : 'ok');
    row.querySelector('.code').textContent = String(event.code);
    if (event.description) row.querySelector('.outcome').title = event.description;
    if (event.event === 'outcome') {
      const ms = Date.parse(event.time) - Date.parse(row.dataset.started);
      row.querySelector('.duration').textContent = isNaN(ms) ? '' : ms + ' ms';
      load.outcome(Date.parse(event.time), failed, ms);
      refreshSoon();
    }
    applyFilter(row);
    return;
  }
  addRow(el('tr', {class: 'other', 'data-event': event.event, 'data-user': event.user || '',
    'data-operation': event.operation || ''},
  cell(timeOf(event)), cell(event.event), cell(event.user), cell(event.operation), cell(target(event), 'text'),
  cell(event.request), cell(event.event === 'delivery' ? event.elements + (event.elements === 1 ? ' element' : ' elements') : '', 'outcome'), cell(''), cell('')));
  refreshSoon();
}

function applyFilter(row) {
  const user = $('filter-user').value.trim();
  const operation = $('filter-operation').value;
  const failuresOnly = $('filter-failures').checked;
  row.hidden = (user && row.dataset.user !== user) || (operation && row.dataset.operation !== operation)
    || (failuresOnly && !row.classList.contains('failed'));
}

function applyFilters() {
  for (const row of $('timeline').rows) applyFilter(row);
}

// The stream through fetch, so that it can carry the token header; on a
// break it goes on from the last id it had.
let lastEventId = '';
async function follow() {
  for (;;) {
    try {
      const response = await fetch('/api/events' + (lastEventId ? '?from=' + encodeURIComponent(lastEventId) : ''),
        {headers: headers(false), cache: 'no-store'});
      if (!response.ok) {
        const answer = await response.json().catch(() => ({}));
        if (response.status === 401) { askForToken(); setConnection('down', 'no token'); return; }
        throw new Error(answer.error || ('HTTP ' + response.status));
      }
      setConnection('live', 'live');
      const reader = response.body.getReader();
      const decoder = new TextDecoder();
      let buffer = '';
      let data = [];
      let name = '';
      for (;;) {
        const {value, done} = await reader.read();
        if (done) break;
        buffer += decoder.decode(value, {stream: true});
        let end;
        while ((end = buffer.indexOf('\n')) >= 0) {
          const line = buffer.slice(0, end);
          buffer = buffer.slice(end + 1);
          if (line === '') {
            if (data.length && name === 'problem') setConnection('down', JSON.parse(data.join('\n')).error);
            else if (data.length) { setConnection('live', 'live'); onEvent(JSON.parse(data.join('\n'))); }
            data = [];
            name = '';
          } else if (line.startsWith('data: ')) data.push(line.slice(6));
          else if (line.startsWith('id: ')) lastEventId = line.slice(4);
          else if (line.startsWith('event: ')) name = line.slice(7);
        }
      }
    } catch (error) {
      setConnection('down', error.message);
    }
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
}

function setConnection(state, text) {
  $('connection').className = 'badge ' + state;
  $('connection').textContent = text;
}

// --- forms ----------------------------------------------------------------

$('send-form').addEventListener('submit', (event) => {
  event.preventDefault();
  const form = event.target.elements;
  const group = form.kind.value === 'gsend';
  const body = {from: form.from.value, text: form.text.value};
  body[group ? 'group' : 'to'] = form.to.value;
  change('POST', group ? '/api/gsend' : '/api/send', body);
});
$('kick-form').addEventListener('submit', (event) => {
  event.preventDefault();
  change('POST', '/api/kick', {user: event.target.elements.user.value});
});
$('delay-form').addEventListener('submit', (event) => {
  event.preventDefault();
  change('PUT', '/api/delay', {ms: event.target.elements.ms.value || '0'});
});
$('fault-form').addEventListener('submit', (event) => {
  event.preventDefault();
  const form = event.target.elements;
  const body = {share: form.share.value, code: form.code.value};
  if (form.description.value) body.description = form.description.value;
  change('PUT', '/api/faults/' + form.operation.value, body);
});
$('latency-form').addEventListener('submit', (event) => {
  event.preventDefault();
  const form = event.target.elements;
  change('PUT', '/api/latency/' + form.operation.value, {ms: form.ms.value});
});
$('delay-clear').addEventListener('click', () => change('DELETE', '/api/delay'));

// The fixture goes as it is in the file: the console checks it whole.
$('fixture-export').addEventListener('click', async () => {
  try {
    const response = await fetch('/api/export', {headers: headers(false), credentials: 'same-origin', cache: 'no-store'});
    if (!response.ok) throw new Error((await response.json().catch(() => ({}))).error || ('HTTP ' + response.status));
    const link = el('a', {href: URL.createObjectURL(await response.blob()), download: 'fixture.json'});
    link.click();
    URL.revokeObjectURL(link.href);
    showProblem('');
  } catch (error) {
    showProblem(error.message);
  }
});
$('fixture-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  const form = event.target;
  try {
    const response = await fetch('/api/import' + (form.replace.checked ? '?replace=1' : ''), {
      method: 'POST', headers: headers(true), body: await form.file.files[0].text(),
      credentials: 'same-origin', cache: 'no-store',
    });
    if (!response.ok) throw new Error((await response.json().catch(() => ({}))).error || ('HTTP ' + response.status));
    showProblem('');
    refreshSoon();
  } catch (error) {
    showProblem(error.message);
  }
});
for (const id of ['filter-user', 'filter-operation', 'filter-failures']) $(id).addEventListener('input', applyFilters);

const load = new LoadChart($('load-rate'), $('load-duration'), $('load-legend'), $('load-summary'));

function showOperations() {
  for (const select of document.querySelectorAll('select.operations, #filter-operation')) {
    for (const operation of operations) select.append(el('option', {value: operation, text: operation}));
  }
  if (operations.includes('SendMsg')) $('fault-form').elements.operation.value = 'SendMsg';
  load.setOperations(operations);
}

let started = false;
async function start() {
  try {
    const console = await api('GET', '/api/console');
    $('service').textContent = console.service + ' · namespace ' + console.namespace;
    if (!settingsFields) {
      operations = console.operations;
      settingsFields = console.settings;
      showOperations();
    }
  } catch (error) {
    showProblem(error.message);
    return;
  }
  showProblem(''); // what a wrong token said is over
  refresh();
  if (started) return;
  started = true;
  setInterval(refreshSoon, 5000);
  setInterval(() => load.draw(), 1000);
  load.draw();
  follow();
}

if (pageToken || apiToken) start(); else askForToken();
