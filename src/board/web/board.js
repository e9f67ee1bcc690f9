// The warden's board: the list from /api/board kept current by the server's pushes on
// /api/events, the roll call's marks sent with the session's one-use CSRF token. The last list is
// kept on the phone and shown, marked offline, while the board cannot be reached; the marks made
// meanwhile wait on the phone (across a reload) and are sent, each with the time it was made,
// when the board answers again.
"use strict";

const board = {
  session: null,        // {account, role}
  csrf: null,           // the token the next POST carries; every POST's answer brings the next
  list: null,           // the last board the server sent
  receivedAt: 0,        // performance.now() when it came
  lostSince: null,      // Date the push stream was lost, or null while it is up
  lastPush: 0,          // performance.now() of the last board pushed or read
  events: null,         // the EventSource
  reconnectDelay: 1000,
  elements: new Map(),  // userid -> {item, signature}
  renderQueued: false,
  offlineSince: null,   // Date the board stopped answering, or null while it answers
  clockOffset: 0,       // the board's clock less the phone's, in ms, from the last list
  sending: false,       // the waiting marks are being sent
  fromStore: false,     // the list shown is the one the phone kept, not yet one the board sent
  signedOut: false,     // the session ended on this page: nothing more is kept on the phone
  queue: [],            // the waiting marks as this page holds them
  queueKept: true,      // the phone's storage holds the same waiting marks
};

// What the phone keeps (no token, no password): the last list and the marks waiting to be sent.
const storedListKey = "quillmere-board-list";
const storedQueueKey = "quillmere-board-queue";
const requestTimeout = 10000;

const markStatuses = ["safe", "unsafe", "left", "unknown"];
const markKeys = {safe: "markSafe", unsafe: "markUnsafe", left: "markLeft", unknown: "markUnknown"};
const statusIcons = {unknown: "?", safe: "✓", unsafe: "!", left: "→"};

function byId(id) {
  return document.getElementById(id);
}

// --- Times and names as the phone shows them ---------------------------------------------------

function parseTime(text) {
  if (!text) {
    return null;
  }
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

function sameDay(a, b) {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() &&
         a.getDate() === b.getDate();
}

// "10:42:13", with the day in front when it is not today.
function formatTime(text, withSeconds = true) {
  const date = parseTime(text);
  if (!date) {
    return text || "";
  }
  const options = {hour: "2-digit", minute: "2-digit"};
  if (withSeconds) {
    options.second = "2-digit";
  }
  if (!sameDay(date, new Date())) {
    options.day = "numeric";
    options.month = "short";
  }
  return new Intl.DateTimeFormat(language, options).format(date);
}

function formatHourMinute(date) {
  return new Intl.DateTimeFormat(language, {hour: "2-digit", minute: "2-digit", hourCycle: "h23"})
    .format(date);
}

function formatClock(date) {
  return new Intl.DateTimeFormat(language, {hour: "2-digit", minute: "2-digit", second: "2-digit"})
    .format(date);
}

// A zone's full name "Plant#Hall" as "Plant › Hall".
function zoneLabel(zone) {
  return String(zone || "").split("#").join(" › ");
}

// --- What the phone keeps -------------------------------------------------------------------------

function readStored(key, fallback) {
  try {
    const text = window.localStorage.getItem(key);
    return text ? JSON.parse(text) : fallback;
  } catch (error) {
    return fallback;
  }
}

// Whether the phone took the value (a full or refused storage does not).
function writeStored(key, value) {
  try {
    if (value === null) {
      window.localStorage.removeItem(key);
    } else {
      window.localStorage.setItem(key, JSON.stringify(value));
    }
    return true;
  } catch (error) {
    return false;
  }
}

// The waiting marks: those the phone keeps (shared by this board's tabs) while its storage takes
// them, else those this page holds.
function waitingMarks() {
  if (board.queueKept) {
    const queue = readStored(storedQueueKey, []);
    board.queue = Array.isArray(queue) ? queue : [];
  }
  return board.queue.slice();
}

// Keeps the waiting marks in memory and on the phone; a storage too full for them loses the kept
// list first (the board sends it again). Whether the phone holds them.
function saveWaitingMarks(queue) {
  board.queue = queue;
  const value = queue.length ? queue : null;
  board.queueKept = writeStored(storedQueueKey, value) ||
                    (writeStored(storedListKey, null) && writeStored(storedQueueKey, value));
  return board.queueKept;
}

function markIdentity(entry) {
  return entry.id || [entry.userid, entry.status, entry.made_at, entry.account].join("\u0001");
}

function dropWaitingMark(entry) {
  const identity = markIdentity(entry);
  saveWaitingMarks(waitingMarks().filter((known) => markIdentity(known) !== identity));
}

function newMarkId() {
  if (window.crypto && typeof window.crypto.randomUUID === "function") {
    return window.crypto.randomUUID();
  }
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

// The session ended: the list goes (it is the board's to send again), the waiting marks stay for
// the next sign-in, and nothing written after this brings the list back.
function forgetList() {
  board.signedOut = true;
  clearTimeout(keepTimer);
  keepTimer = null;
  writeStored(storedListKey, null);
}

function endSession() {
  forgetList();
  toLogin();
}

// The board's clock now, as far as the last list tells it.
function boardNow() {
  return new Date(Date.now() + board.clockOffset);
}

function goOffline() {
  if (!board.offlineSince) {
    board.offlineSince = new Date();
    queueRender();
  }
}

function goOnline() {
  if (board.offlineSince) {
    board.offlineSince = null;
    queueRender();
  }
  sendWaitingMarks();
}

// A request that failed on the way (no answer at all), rather than one the board refused.
class Unreachable extends Error {}
// The session is gone (the board started again, or it expired): the page goes to the login.
class SessionEnded extends Error {}

async function fetchWithin(path, options = {}) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), requestTimeout);
  try {
    return await fetch(path, {...options, signal: controller.signal});
  } catch (error) {
    throw new Unreachable(String(error));
  } finally {
    clearTimeout(timer);
  }
}

// --- Talking to the server ----------------------------------------------------------------------

async function refreshSession() {
  const reply = await fetchWithin("/api/session", {credentials: "same-origin", cache: "no-store"});
  if (reply.status === 401) {
    endSession();
    throw new SessionEnded(tr("sessionEnded"));
  }
  const answer = await readJson(reply);
  if (!reply.ok) {
    throw new Error(answer.error || String(reply.status));
  }
  board.session = {account: answer.account, role: answer.role};
  byId("report-link").hidden = !(answer.role === "operator" || answer.role === "admin");
  board.csrf = answer.csrf || null;
  goOnline();
  return answer;
}

// One POST at a time: each carries the token the answer before it brought.
let postChain = Promise.resolve();

function post(path, body) {
  const run = postChain.then(() => sendPost(path, body, false));
  postChain = run.catch(() => {});
  return run;
}

async function sendPost(path, body, retried) {
  if (!board.csrf) {
    await refreshSession();
  }
  const reply = await fetchWithin(path, {
    method: "POST",
    credentials: "same-origin",
    headers: {"Content-Type": "application/json", "X-CSRF-Token": board.csrf || ""},
    body: JSON.stringify(body),
  });
  const answer = await readJson(reply);
  board.csrf = typeof answer.csrf === "string" ? answer.csrf : null;
  if (reply.status === 401) {
    endSession();
    throw new SessionEnded(tr("sessionEnded"));
  }
  // Another tab of this session took a fresh token: the refusal brought the next one.
  if (reply.status === 403 && !retried && board.csrf && /csrf/i.test(answer.error || "")) {
    return sendPost(path, body, true);
  }
  if (!reply.ok) {
    const refusal = new Error(answer.error || String(reply.status));
    refusal.status = reply.status;
    throw refusal;
  }
  return answer;
}

async function readBoard() {
  const reply = await fetchWithin("/api/board", {credentials: "same-origin", cache: "no-store"});
  if (reply.status === 401) {
    endSession();
    return null;
  }
  if (!reply.ok) {
    throw new Error(String(reply.status));
  }
  return reply.json();
}

// `anyVersion`: the board answers after the phone showed what it kept, or was offline; a board
// started again counts its versions from the start.
function takeBoard(list, anyVersion = false) {
  if (!list || (!anyVersion && board.list && typeof list.version === "number" &&
                list.version < board.list.version)) {
    return;
  }
  board.list = list;
  board.receivedAt = performance.now();
  board.lastPush = board.receivedAt;
  keepList();
  applyWaitingMarks();
  queueRender();
}

// The list kept on the phone at most every two seconds (a large site's list is a megabyte or
// more, and pushes come up to four times a second); the newest always ends up kept.
let keepTimer = null;
let keptAt = 0;

function keepList() {
  if (keepTimer || board.signedOut) {
    return;
  }
  const wait = Math.max(0, keptAt + 2000 - performance.now());
  keepTimer = setTimeout(() => {
    keepTimer = null;
    keptAt = performance.now();
    if (board.list && !board.fromStore && !board.signedOut) {
      writeStored(storedListKey, {list: board.list, savedAt: new Date().toISOString(),
                                  account: board.session && board.session.account});
    }
  }, wait);
}

// Whether a board came from the board itself (not from what the phone kept): it answers.
function takeAnsweredBoard(list) {
  if (list) {
    // The board's clock when it wrote the list.
    const boardTime = parseTime(list.now);
    if (boardTime) {
      board.clockOffset = boardTime.getTime() - Date.now();
    }
    takeBoard(list, board.fromStore || Boolean(board.offlineSince));
    board.fromStore = false;
    goOnline();
  }
}

function streamUp() {
  board.reconnectDelay = 1000;
  if (board.lostSince) {
    board.lostSince = null;
    showBanners();
  }
}

function streamDown() {
  if (!board.lostSince) {
    board.lostSince = new Date();
  }
  showBanners();
}

// The server pushes the whole board at every change. EventSource reconnects by itself after a
// dropped connection; a refused one (the session ended) is closed, and is opened again here once
// the session is known to be good.
function openEvents() {
  if (board.events) {
    board.events.close();
  }
  const events = new EventSource("/api/events", {withCredentials: true});
  board.events = events;
  events.addEventListener("open", () => {
    streamUp();
    readBoard().then(takeAnsweredBoard).catch(onUnreachable);
  });
  events.addEventListener("board", (event) => {
    streamUp();
    try {
      takeAnsweredBoard(JSON.parse(event.data));
    } catch (error) {
      // A damaged message: the next one, or the check below, brings the board again.
    }
  });
  events.addEventListener("error", () => {
    streamDown();
    // Is the board there at all? No answer: offline, showing the last list.
    readBoard().then(takeAnsweredBoard).catch(onUnreachable);
    if (events.readyState === EventSource.CLOSED && board.events === events) {
      const delay = board.reconnectDelay;
      board.reconnectDelay = Math.min(board.reconnectDelay * 2, 30000);
      setTimeout(() => {
        refreshSession().then(openEvents).catch(() => setTimeout(openEvents, delay));
      }, delay);
    }
  });
}

// A stream that went silent without an error (a phone that changed networks) is found by reading
// the board when nothing came for a while: a newer board than the last pushed means the stream
// missed it.
async function checkStream() {
  if (performance.now() - board.lastPush < 30000) {
    return;
  }
  try {
    const list = await readBoard();
    if (!list) {
      return;
    }
    const missed = board.list && list.version > board.list.version;
    takeAnsweredBoard(list);
    if (missed) {
      openEvents();
    }
  } catch (error) {
    streamDown();
    onUnreachable(error);
  }
}

function onUnreachable(error) {
  if (error instanceof Unreachable) {
    goOffline();
  }
}

// --- What the page shows ------------------------------------------------------------------------

function canMark() {
  return board.session && (board.session.role === "warden" || board.session.role === "admin");
}

function musterOpen() {
  return Boolean(board.list && board.list.muster && !board.list.muster.ended);
}

function showBanners() {
  const list = board.list;
  const stale = byId("stale-banner");
  if (list && list.stale) {
    stale.textContent = list.stale_since
      ? tr("staleSince", {time: formatTime(list.stale_since), reason: list.stale_reason || ""})
      : list.stale_reason || "";
    stale.hidden = false;
  } else {
    stale.hidden = true;
  }
  const lost = byId("connection-banner");
  if (board.lostSince) {
    lost.textContent = tr("connectionLost", {time: formatClock(board.lostSince)});
    lost.hidden = false;
  } else {
    lost.hidden = true;
  }
  const offline = byId("offline-banner");
  const waiting = waitingMarks().length;
  if (board.offlineSince) {
    const parts = [tr("offlineSince", {time: formatHourMinute(board.offlineSince)})];
    if (waiting) {
      parts.push(waiting === 1 ? tr("oneMarkWaiting") : tr("marksWaiting", {n: waiting}));
    }
    offline.textContent = parts.join(" ");
    offline.hidden = false;
  } else {
    offline.hidden = true;
  }
  document.body.classList.toggle("is-offline", Boolean(board.offlineSince));
  const warnings = byId("warnings");
  const texts = (list && Array.isArray(list.warnings)) ? list.warnings : [];
  if (warnings.dataset.texts !== JSON.stringify(texts)) {
    warnings.dataset.texts = JSON.stringify(texts);
    warnings.replaceChildren(...texts.map((text) => {
      const line = document.createElement("li");
      line.textContent = text;
      return line;
    }));
  }
  warnings.hidden = texts.length === 0;
  document.body.classList.toggle("is-stale", Boolean((list && list.stale) || board.lostSince ||
                                                     board.offlineSince));
  showNotes();
  byId("polling-note").hidden = !(list && list.stream === "polling" && !list.stale);
  byId("polling-note").textContent = tr("streamPolling");
  const skipped = byId("skipped-note");
  skipped.hidden = !(list && list.skipped > 0);
  if (list && list.skipped > 0) {
    skipped.textContent = tr("skipped", {n: list.skipped});
  }
}

// The devices the list may be wrong about, and whether the last saved roll call is out of date.
function showNotes() {
  const list = board.list;
  const notes = byId("device-notes");
  const devices = (list && list.devices) || [];
  notes.replaceChildren(...devices.map((device) => {
    const item = document.createElement("li");
    item.textContent = device.search_failed
      ? tr("deviceFailed", {name: device.name})
      : device.silent_minutes !== null && device.silent_minutes !== undefined
        ? tr("deviceSilent", {name: device.name, time: minutesText(device.silent_minutes)})
        : tr("deviceNothing", {name: device.name});
    return item;
  }));
  notes.hidden = devices.length === 0;
  const saved = list && list.roll_call_saved;
  const note = byId("roll-call-note");
  note.hidden = !saved;
  if (saved) {
    note.textContent = tr(saved.out_of_date ? "rollCallOutOfDate" : "rollCallSaved",
                          {time: formatTime(saved.at, false)});
    note.classList.toggle("out-of-date", saved.out_of_date);
  }
}

function minutesText(minutes) {
  return minutes < 60 ? tr("minutes", {n: minutes})
                      : tr("hoursMinutes", {h: Math.floor(minutes / 60), n: minutes % 60});
}

function showAge() {
  const list = board.list;
  const line = byId("as-of");
  if (!list || !list.as_of) {
    line.textContent = list ? tr("noData") : "";
    return;
  }
  const age = Math.max(0, Math.floor((list.age_seconds || 0) +
                                     (performance.now() - board.receivedAt) / 1000));
  line.textContent = `${tr("asOf", {time: formatTime(list.as_of)})} · ${tr("ageSeconds", {n: age})}`;
}

function showMuster() {
  const list = board.list;
  const muster = list && list.muster;
  const state = byId("muster-state");
  if (muster && !muster.ended) {
    state.textContent = tr("musterOpen", {time: formatTime(muster.started)});
  } else if (muster) {
    state.textContent = tr("musterEnded", {started: formatTime(muster.started),
                                           ended: formatTime(muster.ended)});
  } else {
    state.textContent = tr("noMuster");
  }
  const open = musterOpen();
  byId("start-muster").hidden = !canMark() || open;
  byId("end-muster").hidden = !canMark() || !open;
  byId("walk-up").hidden = !canMark() || !open;
  byId("roll-call").hidden = !muster;
  document.body.classList.toggle("can-mark", Boolean(canMark() && open));
}

function showZones() {
  const list = board.list;
  const select = byId("zone-filter");
  const chosen = select.value;
  const options = [new Option(tr("allZones"), "")];
  for (const zone of (list && list.zones) || []) {
    options.push(new Option(tr("zoneOption", {zone: zoneLabel(zone.name), inside: zone.inside,
                                              unaccounted: zone.unaccounted}), zone.name));
  }
  const same = select.options.length === options.length &&
               options.every((option, i) => select.options[i].value === option.value &&
                                            select.options[i].text === option.text);
  if (!same) {
    select.replaceChildren(...options);
    select.value = options.some((option) => option.value === chosen) ? chosen : "";
  }
}

function isUnaccounted(person) {
  return person.status === "unknown" || person.status === "unsafe";
}

function personSignature(person, marking) {
  return [person.name, person.userid, person.group, person.zone, person.since, person.status,
          person.marked_by, person.marked_at, person.walk_up, Boolean(person.waiting), marking,
          language, person.wrong_point, person.own_point, person.late_upload].join("\u0001");
}

function makeItem(person) {
  const item = document.createElement("li");
  item.className = "person";
  item.dataset.userid = person.userid;
  item.innerHTML =
    '<div class="who"><span class="name"></span> <span class="userid"></span>' +
    ' <span class="walk-up-tag" hidden></span></div>' +
    '<div class="where"></div>' +
    '<div class="status"><span class="icon" aria-hidden="true"></span>' +
    ' <span class="status-text"></span></div>' +
    '<div class="flags"><span class="wrong-point" hidden></span>' +
    ' <span class="late-upload" hidden></span></div>' +
    '<div class="marks" role="group"></div>';
  const marks = item.querySelector(".marks");
  for (const status of markStatuses) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = `mark mark-${status}`;
    button.dataset.status = status;
    button.textContent = tr(markKeys[status]);
    marks.append(button);
  }
  return item;
}

function fillItem(item, person, marking) {
  item.className = `person status-${person.status}`;
  item.querySelector(".name").textContent = person.name || person.userid;
  item.querySelector(".userid").textContent = person.walk_up ? "" : `#${person.userid}`;
  const tag = item.querySelector(".walk-up-tag");
  tag.hidden = !person.walk_up;
  tag.textContent = tr("walkUp");
  const where = [];
  if (person.zone) {
    where.push(person.since
      ? tr("lastSeen", {zone: zoneLabel(person.zone), time: formatTime(person.since, false)})
      : zoneLabel(person.zone));
  }
  if (person.group) {
    where.push(person.group);
  }
  item.querySelector(".where").textContent = where.join(" · ");
  item.querySelector(".icon").textContent = statusIcons[person.status] || "?";
  const statusName = tr(`status_${person.status}`);
  const statusLine = person.marked_by
    ? tr("markedBy", {status: statusName, who: person.marked_by,
                      time: formatTime(person.marked_at)})
    : statusName;
  item.querySelector(".status-text").textContent =
    person.waiting ? `${statusLine} · ${tr("markWaiting")}` : statusLine;
  item.classList.toggle("waiting", Boolean(person.waiting));
  const wrong = item.querySelector(".wrong-point");
  wrong.hidden = !person.wrong_point;
  wrong.textContent = person.wrong_point
    ? tr(person.own_point ? "wrongPointOwn" : "wrongPoint",
         {point: person.point, own: person.own_point})
    : "";
  const late = item.querySelector(".late-upload");
  late.hidden = !person.late_upload;
  late.textContent = person.late_upload
    ? tr("lateUpload", {time: formatTime(person.uploaded_at)})
    : "";
  const marks = item.querySelector(".marks");
  marks.hidden = !marking;
  marks.setAttribute("aria-label", person.name || person.userid);
  for (const button of marks.querySelectorAll("button")) {
    button.setAttribute("aria-pressed", String(button.dataset.status === person.status));
  }
}

function matches(person, words, zone) {
  if (zone && person.zone !== zone) {
    return false;
  }
  if (!words.length) {
    return true;
  }
  const text = `${folded(person.name)} ${folded(person.userid)}`;
  return words.every((word) => text.includes(word));
}

// Puts the items into the list in the given order, moving only those out of place.
function placeItems(list, items) {
  let at = list.firstElementChild;
  for (const item of items) {
    if (item === at) {
      at = at.nextElementSibling;
    } else {
      list.insertBefore(item, at);
    }
  }
  while (at) {
    const next = at.nextElementSibling;
    at.remove();
    at = next;
  }
}

function render() {
  board.renderQueued = false;
  const list = board.list;
  if (!list) {
    return;
  }
  byId("inside-count").textContent = String(list.inside);
  byId("unaccounted-count").textContent = String(list.unaccounted);
  byId("signed-in").textContent = board.session
    ? tr("signedInAs", {account: board.session.account,
                        role: tr(`role_${board.session.role}`)})
    : "";
  showBanners();
  showAge();
  showMuster();
  showZones();

  const focused = document.activeElement;
  const words = folded(byId("search").value).split(/\s+/).filter(Boolean);
  const zone = byId("zone-filter").value;
  const marking = Boolean(canMark() && musterOpen());
  const unaccounted = [];
  const accounted = [];
  const present = new Set();
  for (const person of list.people || []) {
    present.add(person.userid);
    if (!matches(person, words, zone)) {
      continue;
    }
    let entry = board.elements.get(person.userid);
    if (!entry) {
      entry = {item: makeItem(person), signature: ""};
      board.elements.set(person.userid, entry);
    }
    const signature = personSignature(person, marking);
    if (entry.signature !== signature) {
      fillItem(entry.item, person, marking);
      entry.signature = signature;
    }
    (isUnaccounted(person) ? unaccounted : accounted).push(entry.item);
  }
  for (const userid of board.elements.keys()) {
    if (!present.has(userid)) {
      board.elements.delete(userid);
    }
  }
  placeItems(byId("unaccounted-list"), unaccounted);
  placeItems(byId("accounted-list"), accounted);
  byId("unaccounted-shown").textContent = `(${unaccounted.length})`;
  byId("accounted-shown").textContent = `(${accounted.length})`;
  const total = (list.people || []).length;
  const shown = unaccounted.length + accounted.length;
  byId("shown-count").textContent = shown === total ? "" : tr("shownOf", {shown, total});
  for (const [part, items] of [["unaccounted-list", unaccounted], ["accounted-list", accounted]]) {
    byId(part).dataset.empty = items.length ? "" : tr("nobody");
  }
  if (focused && focused !== document.activeElement && focused.isConnected) {
    focused.focus({preventScroll: true});
  }
}

function queueRender() {
  if (!board.renderQueued) {
    board.renderQueued = true;
    requestAnimationFrame(render);
  }
}

function say(text) {
  byId("action-message").textContent = text;
}

// The server's refusals a warden meets, in the page's language; any other as the server wrote it.
const serverRefusals = {
  "No muster is open": "server_noMuster",
  "Unknown person": "server_unknownPerson",
  "A viewer cannot change the roll call": "server_viewer",
  "Bad request: a walk-up needs a name of 1 to 200 characters": "server_walkUpName",
  "The mark was made before the muster opened": "server_beforeMuster",
};

function sayRefused(error) {
  if (error instanceof Unreachable) {
    goOffline();
    say(tr("notSentOffline"));
    return;
  }
  const key = serverRefusals[error.message];
  say(tr("refused", {message: key ? tr(key) : error.message}));
}

// --- What a warden does --------------------------------------------------------------------------

function personOf(userid) {
  return ((board.list && board.list.people) || []).find((person) => person.userid === userid);
}

// Shows the server's answer at once; the next pushed board confirms it.
function takePerson(person) {
  if (!board.list || !person) {
    return;
  }
  const people = board.list.people || [];
  const at = people.findIndex((known) => known.userid === person.userid);
  if (at >= 0) {
    people[at] = person;
  } else {
    people.push(person);
  }
  queueRender();
}

// A mark kept until the board takes it: shown at once, sent when it answers, with the muster it
// was made in. Whether the phone holds it (else only this page does).
function keepMark(userid, status, madeAt) {
  if (board.signedOut) {
    return false;
  }
  const muster = board.list && board.list.muster;
  const entry = {id: newMarkId(), userid, status, made_at: madeAt.toISOString(),
                 account: board.session && board.session.account};
  if (muster && typeof muster.id === "number") {
    entry.muster_id = muster.id;
  }
  const kept = saveWaitingMarks([...waitingMarks(), entry]);
  applyWaitingMarks();
  queueRender();
  return kept;
}

function sayKept(kept, name, status) {
  say(tr(kept ? "markKept" : "markNotKept", {name, status: tr(`status_${status}`)}));
}

// The board kept a newer mark of someone else for this person: this one is only in its audit.
function sayNewerStands(answer, name) {
  const who = answer.person && answer.person.marked_by;
  say(who ? tr("newerMarkStands", {name, who}) : tr("newerMarkStandsNobody", {name}));
}

// The waiting marks shown on the list as the board will show them once it has them.
function applyWaitingMarks() {
  if (!board.list) {
    return;
  }
  for (const waiting of waitingMarks()) {
    const person = (board.list.people || []).find((known) => known.userid === waiting.userid);
    if (person && !(person.marked_at && parseTime(person.marked_at) >= parseTime(waiting.made_at))) {
      // The counts as the board will give them once it has the mark.
      const was = isUnaccounted(person);
      const now = waiting.status === "unknown" || waiting.status === "unsafe";
      if (was !== now) {
        board.list.unaccounted += now ? 1 : -1;
        board.list.accounted += now ? -1 : 1;
      }
      person.status = waiting.status;
      person.marked_by = waiting.account || person.marked_by;
      person.marked_at = waiting.made_at;
      person.waiting = true;
    }
  }
}

// The board's answers that say a mark will never be taken (the muster ended, the person gone, the
// mark made in another muster); any other keeps it waiting.
const definiteRefusals = [400, 404, 409];

function ownWaitingMark() {
  const account = board.session && board.session.account;
  return waitingMarks().find((entry) => !entry.account || entry.account === account);
}

// Sends this account's waiting marks in the order they were made, each with a fresh token; those
// of another account on this phone wait for that account's sign-in. Stops at the first that gets
// no answer, or an answer other than a definite refusal; a refused one is dropped and said. One
// tab of the phone sends at a time (they share the waiting marks).
async function sendWaitingMarks() {
  if (board.sending || !board.session || board.signedOut || !ownWaitingMark()) {
    return;
  }
  board.sending = true;
  try {
    if (navigator.locks && typeof navigator.locks.request === "function") {
      await navigator.locks.request("quillmere-board-sending", sendOwnMarks);
    } else {
      await sendOwnMarks();
    }
  } finally {
    board.sending = false;
    queueRender();
  }
}

function retryLater(delay) {
  setTimeout(sendWaitingMarks, delay);
}

async function sendOwnMarks() {
  let sent = 0;
  let stopped = false;
  for (let waiting = ownWaitingMark(); waiting && !board.signedOut; waiting = ownWaitingMark()) {
    const name = (personOf(waiting.userid) || {}).name || waiting.userid;
    try {
      await refreshSession(); // the token of the mark before may be gone with a restart
      const body = {userid: waiting.userid, status: waiting.status, made_at: waiting.made_at};
      if (typeof waiting.muster_id === "number") {
        body.muster_id = waiting.muster_id;
      }
      const answer = await post("/api/marks", body);
      dropWaitingMark(waiting);
      takePerson(answer.person);
      if (answer.applied === false) {
        sayNewerStands(answer, name);
      } else {
        sent += 1;
      }
    } catch (error) {
      if (error instanceof Unreachable) {
        goOffline();
      } else if (error instanceof SessionEnded) {
        // kept for the next sign-in
      } else if (definiteRefusals.includes(error.status)) {
        dropWaitingMark(waiting);
        const key = serverRefusals[error.message];
        say(tr("waitingRefused", {message: key ? tr(key) : error.message}));
        continue;
      } else {
        // A board just started (503), one that failed for now, or a token another tab took:
        // the mark waits, and goes with a new token shortly.
        board.csrf = null;
        retryLater(error.status === 503 ? 1000 : 5000);
      }
      stopped = true;
      break;
    }
  }
  if (sent) {
    say(sent === 1 ? tr("oneWaitingSent") : tr("waitingSent", {n: sent}));
  }
  if (!stopped) {
    readBoard().then(takeAnsweredBoard).catch(onUnreachable);
  }
}

async function mark(userid, status) {
  const person = personOf(userid);
  const madeAt = boardNow();
  const name = (person && person.name) || userid;
  if (board.offlineSince) {
    sayKept(keepMark(userid, status, madeAt), name, status);
    return;
  }
  try {
    const answer = await post("/api/marks", {userid, status});
    takePerson(answer.person);
    if (answer.applied === false) {
      sayNewerStands(answer, name);
      return;
    }
    say(tr("markSent", {name: (answer.person && answer.person.name) || (person && person.name) || userid,
                        status: tr(`status_${status}`)}));
  } catch (error) {
    if (error instanceof Unreachable) {
      goOffline();
      sayKept(keepMark(userid, status, madeAt), name, status);
      return;
    }
    sayRefused(error);
  }
}

async function changeMuster(path) {
  try {
    const answer = await post(path, {});
    if (board.list && answer.muster) {
      board.list.muster = answer.muster;
      queueRender();
    }
    say("");
  } catch (error) {
    sayRefused(error);
  }
}

async function addWalkUp(event) {
  event.preventDefault();
  const input = byId("walk-up-name");
  const name = input.value.trim();
  if (!name) {
    input.focus();
    return;
  }
  try {
    const answer = await post("/api/walkups", {name, status: "safe"});
    takePerson(answer.person);
    input.value = "";
    say(tr("markSent", {name, status: tr("status_safe")}));
  } catch (error) {
    sayRefused(error);
  }
}

// Signing out loses this account's waiting marks (after asking); another account's stay.
async function signOut() {
  const account = board.session && board.session.account;
  const own = (entry) => !entry.account || entry.account === account;
  const losing = waitingMarks().filter(own).length;
  if (losing && !window.confirm(losing === 1 ? tr("signOutLosesOne")
                                             : tr("signOutLoses", {n: losing}))) {
    return;
  }
  forgetList();
  saveWaitingMarks(waitingMarks().filter((entry) => !own(entry)));
  try {
    await post("/api/logout", {});
  } catch (error) {
    // Gone already: the login page is where this ends either way.
  }
  toLogin();
}

function onListClick(event) {
  const button = event.target.closest("button.mark");
  if (!button) {
    return;
  }
  const item = button.closest(".person");
  mark(item.dataset.userid, button.dataset.status);
}

async function start() {
  translatePage();
  for (const part of ["unaccounted-list", "accounted-list"]) {
    byId(part).addEventListener("click", onListClick);
  }
  byId("search").addEventListener("input", queueRender);
  byId("zone-filter").addEventListener("change", queueRender);
  byId("start-muster").addEventListener("click", () => changeMuster("/api/muster/start"));
  const dialog = byId("end-muster-dialog");
  byId("end-muster").addEventListener("click", () => dialog.showModal());
  dialog.addEventListener("close", () => {
    if (dialog.returnValue === "end") {
      changeMuster("/api/muster/end");
    }
  });
  byId("walk-up-form").addEventListener("submit", addWalkUp);
  byId("sign-out").addEventListener("click", signOut);
  // The phone's network is back: the waiting marks need not wait for the board's next push.
  window.addEventListener("online", sendWaitingMarks);
  // What the phone kept, at once: the board may not answer.
  const kept = readStored(storedListKey, null);
  if (kept && kept.list) {
    takeBoard(kept.list);
    board.fromStore = true;
  }
  try {
    await refreshSession();
    takeAnsweredBoard(await readBoard());
  } catch (error) {
    streamDown();
    onUnreachable(error);
  }
  openEvents();
  setInterval(showAge, 1000);
  setInterval(checkStream, 10000);
}

document.addEventListener("DOMContentLoaded", start);
