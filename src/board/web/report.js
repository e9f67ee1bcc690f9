// The report page: the operator's choices (zone, moment, read-back, clock types, list form),
// "Update" runs the report on the server with progress and Cancel; the last list is shown grouped
// by zone and clock type as the printed report is, searched and sorted in the operator's language.
"use strict";

const report = {
  csrf: null,
  session: null,
  form: null,
  status: null,
  shownNumber: 0, // the number of the list on the page (each completed run's list has the next)
  rows: [],
  sort: {column: "list", descending: false},
  polling: null,
};

const collator = new Intl.Collator(language, {sensitivity: "base", numeric: true});

function byId(id) {
  return document.getElementById(id);
}

async function getJson(path) {
  const reply = await fetch(path, {credentials: "same-origin", cache: "no-store"});
  if (reply.status === 401) {
    toLogin();
    throw new Error(tr("sessionEnded"));
  }
  const answer = await readJson(reply);
  if (!reply.ok) {
    const error = new Error(answer.error || String(reply.status));
    error.status = reply.status;
    throw error;
  }
  return answer;
}

// One POST at a time: each carries the token the answer before it brought.
let postChain = Promise.resolve();

function post(path, body) {
  const run = postChain.then(async () => {
    const reply = await fetch(path, {
      method: "POST",
      credentials: "same-origin",
      headers: {"Content-Type": "application/json", "X-CSRF-Token": report.csrf || ""},
      body: JSON.stringify(body),
    });
    if (reply.status === 401) {
      toLogin();
      throw new Error(tr("sessionEnded"));
    }
    const answer = await readJson(reply);
    if (answer.csrf) {
      report.csrf = answer.csrf;
    }
    return {status: reply.status, answer};
  });
  postChain = run.catch(() => {});
  return run;
}

// --- The form ----------------------------------------------------------------------------------

function readBackText(tag) {
  if (tag >= 1) return tr("readBackHours", {n: tag});
  if (tag === 0) return tr("readBackToday");
  if (tag === -1) return tr("readBackYesterday");
  return tr("readBackDays", {n: -tag});
}

// The zone tree: "All zones", then each zone under its parent (full names "Plant#Hall"), one
// radio button each, so that Tab reaches the tree and the arrows move in it.
function fillZoneTree(form) {
  const tree = byId("zone-tree");
  tree.replaceChildren();
  const add = (value, text, depth) => {
    const item = document.createElement("li");
    item.style.setProperty("--depth", depth);
    const input = document.createElement("input");
    input.type = "radio";
    input.name = "zone";
    input.value = value;
    input.id = `zone-${tree.children.length}`;
    const label = document.createElement("label");
    label.htmlFor = input.id;
    label.textContent = text;
    if (value) label.title = value;
    item.append(input, label);
    tree.append(item);
    return input;
  };
  add("", tr("allZones"), 0).checked = form.zone === "";
  for (const zone of form.zones) {
    const parts = zone.split("#");
    const input = add(zone, parts[parts.length - 1], parts.length);
    // Heard alone, "Hall" does not say which; the whole path does.
    input.setAttribute("aria-label", parts.join(" \u203a "));
    input.checked = zone === form.zone;
  }
}

function fillForm(form) {
  fillZoneTree(form);
  const select = byId("read-back");
  select.replaceChildren();
  for (const entry of form.read_backs) {
    const option = document.createElement("option");
    option.value = String(entry.tag);
    option.textContent = readBackText(entry.tag);
    option.selected = entry.tag === form.read_back;
    select.append(option);
  }
  for (const type of ["in", "out", "count"]) {
    byId(`clock-${type}`).checked = form.clock_types.includes(type);
  }
  // The server's own now: it reads the moment in its time zone, not the phone's.
  const [date, time] = form.now.split(" ");
  byId("moment-date").value = date;
  byId("moment-time").value = time;
}

function showMomentFields() {
  const at = byId("moment-at").checked;
  byId("moment-date").disabled = !at;
  byId("moment-time").disabled = !at;
}

function chosen() {
  const zone = document.querySelector('input[name="zone"]:checked');
  const at = byId("moment-at").checked
    ? `${byId("moment-date").value} ${byId("moment-time").value}` : null;
  return {
    zone: zone ? zone.value : "",
    clock_types: ["in", "out", "count"].filter((type) => byId(`clock-${type}`).checked),
    read_back: Number(byId("read-back").value),
    at,
    per_person: byId("per-person").checked,
    by_group: byId("by-group").checked,
  };
}

function showMessage(text) {
  byId("report-message").textContent = text;
}

async function update(event) {
  event.preventDefault();
  const choice = chosen();
  if (choice.clock_types.length === 0) {
    showMessage(tr("noClockType"));
    byId("clock-in").focus();
    return;
  }
  if (choice.at !== null && !/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}$/.test(choice.at)) {
    showMessage(tr("noMoment"));
    byId("moment-date").focus();
    return;
  }
  showMessage("");
  byId("update").disabled = true;
  try {
    const {status, answer} = await post("/api/report/run", choice);
    if (status === 202) {
      // A run that ends before the first look is still seen ending.
      report.status = {...report.status, state: "running"};
      showRunning({state: "running", progress: null});
      poll();
      return;
    }
    showMessage(tr("updateFailed", {message: serverText(status, answer.error)}));
  } catch (error) {
    showMessage(tr("updateFailed", {message: error.message}));
  }
  byId("update").disabled = false;
}

function serverText(status, error) {
  if (status === 409) return tr("server_busyAccount");
  if (status === 503) return tr("server_busy");
  return error || String(status);
}

async function cancelRun() {
  const {status, answer} = await post("/api/report/cancel", {});
  if (status !== 200 && status !== 409) {
    showMessage(answer.error || String(status));
  }
  poll();
}

// --- The run -----------------------------------------------------------------------------------

function showRunning(status) {
  const running = status.state === "running";
  byId("update").disabled = running;
  byId("cancel-run").hidden = !running;
  byId("progress-box").hidden = !running;
  byId("report-result").setAttribute("aria-busy", running ? "true" : "false");
  if (!running) return;
  const progress = status.progress;
  const bar = byId("progress");
  if (progress && progress.devices > 0) {
    bar.max = progress.devices;
    bar.value = progress.device;
    byId("progress-text").textContent = tr("reading", {
      device: progress.device, devices: progress.devices,
      name: `${progress.device_id} ${progress.device_name}`, events: progress.events_read});
  } else {
    bar.removeAttribute("value");
    byId("progress-text").textContent = tr("loggingIn");
  }
}

async function poll() {
  clearTimeout(report.polling);
  let status;
  try {
    status = await getJson("/api/report");
  } catch (error) {
    showMessage(error.message);
    report.polling = setTimeout(poll, 2000);
    return;
  }
  const was = report.status ? report.status.state : "none";
  report.status = status;
  showRunning(status);
  if (was === "running" && status.state === "failed") {
    showMessage(tr("updateFailed", {message: status.message}));
  } else if (was === "running" && status.state === "cancelled") {
    showMessage(tr("runCancelled"));
  }
  try {
    await showList(status.list);
  } catch (error) {
    showMessage(error.message);
  }
  if (status.state === "running") {
    report.polling = setTimeout(poll, 400);
  } else if (was === "running") {
    byId("update").focus();
  }
}

async function showList(list) {
  const downloads = ["pdf", "csv", "json"].map((kind) => byId(`download-${kind}`));
  for (const link of downloads) link.hidden = !list;
  byId("report-stale").hidden = !(list && list.stale);
  document.body.classList.toggle("is-stale", Boolean(list && list.stale));
  if (!list) {
    byId("report-summary").textContent = tr("noList");
    return;
  }
  if (list.stale) {
    byId("report-stale").textContent = tr(
      list.stale_reason.startsWith("the last run was cancelled") ? "staleCancelled" : "staleFailed",
      {time: list.as_of, message: list.stale_message});
  }
  byId("report-summary").textContent = tr("summary", {
    count: list.count_text, inside: list.inside, rows: list.rows, time: list.as_of});
  byId("report-window").textContent = list.window;
  byId("report-skipped").hidden = list.skipped === 0;
  byId("report-skipped").textContent = tr("skippedRows", {n: list.skipped});
  if (report.shownNumber !== list.number) {
    const answer = await getJson("/api/report.json");
    // The list's JSON (as the CLI writes it) names the punch's date and time "datahora".
    report.rows = answer.rows.map((row, index) => ({
      name: row.name, userid: row.userid, group: row.group, date_time: row["datahora"],
      zone: row.zone, event: row.event, order: index}));
    report.shownNumber = list.number;
    report.byGroup = list.choice.by_group;
    for (const link of downloads) {
      link.setAttribute("download", "");
    }
    renderRows();
  }
}

// --- The list ----------------------------------------------------------------------------------

const columns = [
  {key: "name", text: "colName"},
  {key: "userid", text: "colUserid"},
  {key: "group", text: "colGroup"},
  {key: "date_time", text: "colTime"},
  {key: "event", text: "colClock"},
];

function compareRows(a, b) {
  const {column, descending} = report.sort;
  if (column === "list") return a.order - b.order;
  const order = column === "date_time" ? a.date_time.localeCompare(b.date_time)
                                       : collator.compare(a[column], b[column]);
  return (descending ? -order : order) || a.order - b.order;
}

// The rows in groups as the list orders them: zone and clock type (and user group first when
// the list is by group).
function groupsOf(rows) {
  const groups = [];
  for (const row of rows) {
    const last = groups[groups.length - 1];
    const same = last && last.zone === row.zone && last.event === row.event &&
                 (!report.byGroup || last.group === row.group);
    if (same) {
      last.rows.push(row);
    } else {
      groups.push({zone: row.zone, event: row.event, group: row.group, rows: [row]});
    }
  }
  return groups;
}

function clockBadge(type) {
  const badge = document.createElement("span");
  badge.className = `clock-badge clock-${type}`;
  const dot = document.createElement("span");
  dot.className = "clock";
  dot.setAttribute("aria-hidden", "true");
  badge.append(dot, document.createTextNode(type));
  return badge;
}

function headerCell(column) {
  const cell = document.createElement("th");
  cell.scope = "col";
  const button = document.createElement("button");
  button.type = "button";
  button.className = "sort";
  button.dataset.column = column.key;
  button.textContent = tr(column.text);
  if (report.sort.column === column.key) {
    cell.setAttribute("aria-sort", report.sort.descending ? "descending" : "ascending");
    button.append(report.sort.descending ? " ▼" : " ▲");
  }
  button.addEventListener("click", () => sortBy(column.key));
  cell.append(button);
  return cell;
}

function sortBy(key) {
  if (report.sort.column === key) {
    report.sort.descending = !report.sort.descending;
  } else {
    report.sort = {column: key, descending: false};
  }
  byId("report-sort").value = report.sort.column;
  renderRows();
  const again = document.querySelector(`button.sort[data-column="${key}"]`);
  if (again) again.focus();
}

function renderRows() {
  const words = folded(byId("report-search").value).split(/\s+/).filter(Boolean);
  const matches = (row) => {
    const text = `${folded(row.name)} ${folded(row.userid)}`;
    return words.every((word) => text.includes(word));
  };
  const box = byId("report-groups");
  box.replaceChildren();
  const shown = report.rows.filter(matches);
  byId("report-shown").textContent = words.length
    ? tr("shownOf", {shown: shown.length, total: report.rows.length}) : "";
  if (report.rows.length === 0) {
    const nobody = document.createElement("p");
    nobody.className = "nobody";
    nobody.textContent = tr("nobodyListed");
    box.append(nobody);
    return;
  }
  // Counts per zone and clock type, of the whole list whatever the search shows.
  const perZone = new Map();
  for (const row of report.rows) {
    const counts = perZone.get(row.zone) || {};
    counts[row.event] = (counts[row.event] || 0) + 1;
    perZone.set(row.zone, counts);
  }
  let zoneShown = null;
  let groupShown = null;
  for (const group of groupsOf(shown)) {
    if (report.byGroup && group.group !== groupShown) {
      const heading = document.createElement("h3");
      heading.className = "user-group";
      heading.textContent = group.group || tr("noGroup");
      box.append(heading);
      groupShown = group.group;
      zoneShown = null;
    }
    if (group.zone !== zoneShown) {
      const heading = document.createElement("h3");
      heading.className = "zone-heading";
      const counts = perZone.get(group.zone);
      heading.textContent = group.zone || tr("noZone");
      const summary = document.createElement("span");
      summary.className = "zone-counts";
      summary.textContent = Object.keys(counts).map((type) => `${type}: ${counts[type]}`).join(", ");
      heading.append(" ", summary);
      box.append(heading);
      zoneShown = group.zone;
    }
    const table = document.createElement("table");
    table.className = "report-table";
    table.dataset.zone = group.zone;
    table.dataset.event = group.event;
    const caption = document.createElement("caption");
    caption.append(`${group.zone || tr("noZone")} → `, clockBadge(group.event));
    table.append(caption);
    const head = document.createElement("thead");
    const headRow = document.createElement("tr");
    for (const column of columns) headRow.append(headerCell(column));
    head.append(headRow);
    table.append(head);
    const body = document.createElement("tbody");
    for (const row of [...group.rows].sort(compareRows)) {
      const line = document.createElement("tr");
      line.className = `row-${row.event}`;
      const values = [row.userid || row.name ? row.name : tr("noUser"), row.userid, row.group,
                      row.date_time];
      for (const value of values) {
        const cell = document.createElement("td");
        cell.textContent = value;
        line.append(cell);
      }
      const clock = document.createElement("td");
      clock.append(clockBadge(row.event));
      line.append(clock);
      body.append(line);
    }
    table.append(body);
    const foot = document.createElement("tfoot");
    const total = document.createElement("tr");
    const cell = document.createElement("td");
    cell.colSpan = columns.length;
    cell.textContent = tr("total", {n: group.rows.length});
    total.append(cell);
    foot.append(total);
    table.append(foot);
    box.append(table);
  }
}

// --- The page ----------------------------------------------------------------------------------

async function signOut() {
  try {
    await post("/api/logout", {});
  } finally {
    toLogin();
  }
}

async function start() {
  translatePage();
  byId("report-form").addEventListener("submit", update);
  byId("cancel-run").addEventListener("click", cancelRun);
  byId("sign-out").addEventListener("click", signOut);
  for (const id of ["moment-now", "moment-at"]) {
    byId(id).addEventListener("change", showMomentFields);
  }
  byId("report-search").addEventListener("input", renderRows);
  byId("report-sort").addEventListener("change", () => {
    report.sort = {column: byId("report-sort").value, descending: false};
    renderRows();
  });
  try {
    const session = await getJson("/api/session");
    report.session = session;
    report.csrf = session.csrf;
    byId("signed-in").textContent = tr("signedInAs", {
      account: session.account, role: tr(`role_${session.role}`)});
    report.form = await getJson("/api/report/form");
    fillForm(report.form);
    showMomentFields();
    await poll();
  } catch (error) {
    showMessage(error.message);
  }
}

document.addEventListener("DOMContentLoaded", start);
