// The station's page: it shows what the station answers and sends what the operator types.
// Every rule (duplicates, undo, drops, the board) is the station's; data is only ever set as
// text, never as markup.
"use strict";

const $ = (id) => document.getElementById(id);
let pin = sessionStorage.getItem("pin") || "";
let readOnly = true;
let pending = null; // the entry waiting for "Take it"
let events = null;
let refreshing = false;
let refreshAgain = false;

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function short(time) { return time ? time.slice(0, 5) : ""; }

async function api(path, body) {
  const headers = {};
  if (pin) headers["X-Station-Pin"] = pin;
  const options = { headers, cache: "no-store" };
  if (body !== undefined) {
    options.method = "POST";
    headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body);
  }
  let answer;
  try {
    answer = await fetch(path, options);
  } catch {
    // Shown as a refusal: the bib stays in its field and nothing reads as done.
    return { status: 0, body: { outcome: "refused", error: "not sent: the station does not answer" } };
  }
  if (answer.status === 401) {
    $("pin-form").hidden = false;
    $("pin").focus();
    throw new Error("PIN needed");
  }
  try {
    return { status: answer.status, body: await answer.json() };
  } catch {
    return { status: 0, body: { outcome: "refused", error: "not sent: the station's answer was cut off" } };
  }
}

function showResult(answer) {
  const result = $("result");
  result.className = "result " + (answer.outcome || "refused");
  const who = answer.bib ? answer.bib + (answer.name ? " " + answer.name : "") + ": " : "";
  result.textContent = who + (answer.message || answer.error || "");
}

function focusBib() {
  if (!readOnly && $("confirm").hidden && $("drop").hidden) $("bib").focus();
}

async function enter(action, confirm) {
  const bib = $("bib").value.trim();
  if (!bib) return;
  const entry = { bib, action, time: $("time").value.trim(), confirm: !!confirm };
  const { body } = await api("/api/entry", entry);
  showResult(body);
  if (body.outcome === "confirm") {
    pending = entry;
    $("confirm-text").textContent = body.message;
    $("confirm").hidden = false;
    $("confirm-yes").focus();
    return;
  }
  if (body.outcome === "done") $("time").value = "";
  if (body.outcome !== "refused") $("bib").value = "";
  refresh();
}

function openDrop() {
  const bib = $("bib").value.trim();
  if (!bib) return;
  $("drop-bib").textContent = bib;
  $("drop-name").textContent = "";
  $("drop-where").value = "";
  $("drop").hidden = false;
  $("drop-where").focus();
}

async function sendDrop(event) {
  event.preventDefault();
  const bib = $("drop-bib").textContent;
  const reason = document.querySelector("input[name=reason]:checked").value;
  const { body } = await api("/api/drop", { bib, reason, where: $("drop-where").value });
  showResult(body);
  $("drop").hidden = true;
  if (body.outcome !== "refused") $("bib").value = "";
  focusBib();
  refresh();
}

function onBibKey(event) {
  const actions = { "Enter": "in", "+": "in", "-": "out", "*": "through" };
  if (event.key in actions) {
    event.preventDefault();
    enter(actions[event.key]);
  } else if (event.key === "/") {
    event.preventDefault();
    openDrop();
  }
}

function runnerLine(runner, time) {
  const item = el("li");
  item.append(el("span", "bibno", runner.bib), el("span", "name", runner.name));
  if (!runner.on_roster) item.append(el("span", "off", "not on the roster"));
  item.append(el("span", "when", time));
  item.addEventListener("click", () => showRunner(runner.bib));
  return item;
}

function fillList(id, runners, time) {
  const list = $(id);
  list.replaceChildren(...runners.map((runner) => runnerLine(runner, time(runner))));
}

function render(state) {
  readOnly = state.read_only;
  const place = state.tent || "the whole race";
  document.title = state.station + " · " + place;
  $("title").textContent = state.station + (state.tent ? " at " : " · ") + place +
    (readOnly ? " (board)" : "");
  $("entry").hidden = readOnly || !state.tent;
  document.body.classList.toggle("observing", !state.tent);
  document.body.classList.toggle("board-only", readOnly);
  const board = state.board;
  for (const name of ["here", "through", "dropped", "elsewhere", "roster"]) {
    $("count-" + name).textContent = board.counts[name];
  }
  fillList("here", board.here, (r) => "in " + short(r.in));
  fillList("through", board.through, (r) => (r.in ? short(r.in) + " – " : "out ") + short(r.out));
  fillList("dropped", board.dropped, (r) => r.comment);
  fillList("elsewhere", board.elsewhere, (r) => {
    const last = r.tents[r.tents.length - 1];
    return last.tent + " " + short(last.out || last.in);
  });
  const recent = $("recent");
  const unconfirmed = new Set((state.link || {}).unconfirmed || []);
  recent.replaceChildren(...state.recent.map((entry) => {
    const item = el("li", entry.undone ? "undone" : "");
    item.append(el("span", "bibno", entry.bib), el("span", "name", entry.name));
    if (unconfirmed.has(entry.bib)) item.append(el("span", "off", "waiting for the radio"));
    item.append(el("span", "when", entry.what));
    if (!entry.undone) {
      const undo = el("button", "undo", "Undo");
      undo.type = "button";
      undo.addEventListener("click", async () => {
        showResult((await api("/api/undo", { id: entry.id })).body);
        focusBib();
        refresh();
      });
      item.append(undo);
    }
    return item;
  }));
  renderLink(state.link || {});
  renderRace(state.race, state.tent);
  renderWholeRace(state.whole_race);
}

function row(cells, header) {
  const line = el("tr");
  line.append(...cells.map((text) => el(header ? "th" : "td", "", String(text))));
  return line;
}

// Headquarters' view: counts per tent, the overdue anywhere, each runner across the course.
function renderWholeRace(race) {
  $("whole-race").hidden = !race;
  if (!race) return;
  $("tents").tBodies[0].replaceChildren(...race.tents.map((t) =>
    row([t.tent, t.here, t.through, t.dropped, t.to_come, t.passed])));
  $("count-race-overdue").textContent = race.overdue.length;
  fillList("race-overdue", race.overdue.map((r) => ({ ...r, on_roster: true })),
    (r) => "due at " + r.at + " " + r.predicted + ", " + r.late + " min late · last seen " +
      r.last_tent + " " + r.last_seen);
  const lines = $("lines");
  lines.tHead.replaceChildren(row(["Bib", "Name", "Status", ...race.tents.map((t) => t.tent)], true));
  lines.tBodies[0].replaceChildren(...race.runners.map((r) => {
    const line = row([r.bib, r.name, r.status, ...r.times.map((t) =>
      t.in && t.out && t.in !== t.out ? t.in + "–" + t.out : t.in || t.out)]);
    line.className = r.status.replace(" ", "-");
    line.addEventListener("click", () => showRunner(r.bib));
    return line;
  }));
}

// The lists are the station's: the page only shows them.
function renderRace(race, tent) {
  $("race").hidden = !race || !race.on_course;
  $("off-course").hidden = !race || race.on_course;
  $("off-course").textContent = race ? tent + " is not on the course." : "";
  if (!race) return;
  const seen = (r) => r.last_tent ? "last seen " + r.last_tent + " " + r.last_seen : "";
  const lists = [
    ["overdue", race.overdue, (r) => "due " + r.predicted + ", " + r.late + " min late · " + seen(r)],
    ["expected", race.expected, (r) => "due " + r.predicted + " · " + seen(r)],
    ["to-come", race.to_come, seen],
    ["passed", race.passed, seen],
  ];
  for (const [id, runners, time] of lists) {
    $("count-" + id).textContent = runners.length;
    fillList(id, runners.map((r) => ({ ...r, on_roster: true })), time);
  }
}

function renderLink(link) {
  const status = $("link");
  status.className = "link" + (link.trouble ? " trouble" : "");
  status.textContent = link.trouble
    ? "Link in trouble since " + link.since + ": " + link.trouble
    : "Link working" + (link.since ? " since " + link.since : "");
  if (link.waiting) status.textContent += " · " + link.waiting + " lines waiting";
  const unconfirmed = (link.unconfirmed || []).length;
  if (unconfirmed) status.textContent += " · " + unconfirmed + " runners waiting for the radio";
  const heard = (link.heard || []).map((peer) => peer.station + " " + short(peer.at));
  $("heard").textContent = heard.length ? "Last heard: " + heard.join(", ") : "";
  $("clock").hidden = !link.clock;
  $("clock").textContent = link.clock || "";
}

async function refresh() {
  if (refreshing) { refreshAgain = true; return; }
  refreshing = true;
  try {
    do {
      refreshAgain = false;
      const { status, body } = await api("/api/state");
      if (status === 200) render(body);
    } while (refreshAgain);
  } finally {
    refreshing = false;
  }
  if ($("search").value.trim()) search();
}

async function search() {
  const query = $("search").value.trim();
  if (!query) { $("found").replaceChildren(); return; }
  const { body } = await api("/api/search?q=" + encodeURIComponent(query));
  fillList("found", Array.isArray(body) ? body : [], (r) => r.status);
}

function historyLine(entry) {
  // "in at Aid 1", "out at Aid 1"; an earlier build's pair of times reads "at Aid 1".
  const at = entry.kind === "times" ? "at " : entry.kind + " at ";
  const what = entry.tent ? at + entry.tent : entry.kind;
  const values = (record) => [record.first, record.second].filter((v) => v).join(" / ") || "—";
  return entry.noted.slice(11) + " " + entry.after.station + " " + what + ": " +
         values(entry.before) + " → " + values(entry.after) +
         (entry.origin === "mesh" ? " (mesh)" : "");
}

async function showRunner(bib) {
  const { status, body } = await api("/api/runner?bib=" + encodeURIComponent(bib));
  if (status !== 200) return;
  $("runner-title").textContent = body.bib + " " + body.name;
  $("runner-tents").tBodies[0].replaceChildren(...body.tents.map((visit) => {
    const row = el("tr");
    row.append(el("td", "", visit.tent), el("td", "", short(visit.in)), el("td", "", short(visit.out)));
    return row;
  }));
  const extra = body.columns.map(([name, value]) => name + ": " + value);
  if (body.comment) extra.push("Comment: " + body.comment);
  $("runner-extra").textContent = extra.join(" · ");
  $("runner-history").replaceChildren(...body.history.map((e) => el("li", "", historyLine(e))));
  $("correct").hidden = readOnly;
  $("correct").dataset.bib = body.bib;
  $("correct-in").value = short(body.in);
  $("correct-out").value = short(body.out);
  $("runner").hidden = false;
}

async function correct(event) {
  event.preventDefault();
  const bib = $("correct").dataset.bib;
  showResult((await api("/api/correct",
    { bib, in: $("correct-in").value, out: $("correct-out").value })).body);
  showRunner(bib);
  refresh();
}

async function swap() {
  const a = $("correct").dataset.bib;
  showResult((await api("/api/swap", { a, b: $("swap-bib").value })).body);
  showRunner(a);
  refresh();
}

// Runners become overdue as time passes, with no change to announce it.
const RACE_REFRESH_MS = 30000;

function listen() {
  if (events) events.close();
  events = new EventSource("/api/events" + (pin ? "?pin=" + encodeURIComponent(pin) : ""));
  events.addEventListener("change", refresh);
  events.addEventListener("open", refresh);
}

function setTheme(night) {
  document.body.classList.toggle("night", night);
  $("theme").textContent = night ? "Day" : "Night";
  localStorage.setItem("theme", night ? "night" : "day");
}

function setup() {
  setTheme(localStorage.getItem("theme") !== "day");
  document.body.classList.toggle("large", localStorage.getItem("large") === "1");
  $("theme").addEventListener("click", () => setTheme(!document.body.classList.contains("night")));
  $("large").addEventListener("click", () => {
    localStorage.setItem("large", document.body.classList.toggle("large") ? "1" : "0");
  });
  $("bib").addEventListener("keydown", onBibKey);
  $("time").addEventListener("keydown", (event) => {
    if (event.key === "Enter") { event.preventDefault(); focusBib(); }
  });
  $("bib").addEventListener("blur", () => setTimeout(() => {
    if (document.activeElement === document.body) focusBib();
  }, 0));
  $("confirm-yes").addEventListener("click", async () => {
    $("confirm").hidden = true;
    const entry = pending;
    pending = null;
    if (entry) {
      $("bib").value = entry.bib;
      $("time").value = entry.time;
      await enter(entry.action, true);
    }
    focusBib();
  });
  $("confirm-no").addEventListener("click", () => {
    $("confirm").hidden = true;
    pending = null;
    showResult({ outcome: "refused", message: "not taken" });
    focusBib();
  });
  $("drop").addEventListener("submit", sendDrop);
  $("drop-no").addEventListener("click", () => { $("drop").hidden = true; focusBib(); });
  $("search").addEventListener("input", search);
  $("runner-close").addEventListener("click", () => { $("runner").hidden = true; focusBib(); });
  $("correct").addEventListener("submit", correct);
  $("swap").addEventListener("click", swap);
  $("pin-form").addEventListener("submit", (event) => {
    event.preventDefault();
    pin = $("pin").value;
    sessionStorage.setItem("pin", pin);
    $("pin-form").hidden = true;
    $("export").href = "/export.csv?pin=" + encodeURIComponent(pin);
    listen();
  });
  if (pin) $("export").href = "/export.csv?pin=" + encodeURIComponent(pin);
  listen();
  refresh().then(focusBib);
  setInterval(refresh, RACE_REFRESH_MS);
}

setup();
