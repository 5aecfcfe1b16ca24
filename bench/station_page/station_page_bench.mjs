// 15 stations at 15 tents on one bus file, each with its page, a 1,000-runner roster, and one
// entry a second posted to every station's page. Prints the time from an entry at one station
// to the updated board at another (the event, then the board fetched, as the page does), the
// page's load time in Chromium with the race under way, and the stations' memory.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createRequire } from "node:module";

const require = createRequire(join(process.cwd(), "package.json"));
const { chromium } = require("playwright-core");

const STATIONS = 15;
const RUNNERS = 1000;
const seconds = Number(process.argv[2] || 30);
const dir = mkdtempSync(join(tmpdir(), "station-page-bench-"));
let roster = "Bib,Name,Club\n";
for (let i = 1; i <= RUNNERS; ++i) roster += `${i},Runner ${i} Name,Club ${i % 37}\n`;
writeFileSync(join(dir, "roster.csv"), roster);

function start(id) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.env.MESH_SYNC_BIN,
      ["--station", id, "--roster", join(dir, "roster.csv"), "--tent", id,
       "--bus", join(dir, "bus.log"), "--web", "0"], { stdio: ["pipe", "pipe", "inherit"] });
    let text = "";
    child.stdout.on("data", (chunk) => {
      text += chunk;
      const url = text.match(/page at (\S+)/);
      if (url && text.includes("ready at")) resolve({ id, child, url: url[1] });
    });
    child.on("exit", (code) => reject(new Error(id + " exited " + code)));
  });
}

const post = (station, body) => fetch(station.url + "api/entry", {
  method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });

// Follows one station's events as the page does: a change fetches the board, and changes that
// come while a fetch is under way wait for one more fetch after it. A change counts as shown
// when the first board fetched after it has come.
async function watch(station, seen) {
  const answer = await fetch(station.url + "api/events");
  const reader = answer.body.getReader();
  const decoder = new TextDecoder();
  let waiting = [];
  let fetching = false;
  const refresh = async () => {
    fetching = true;
    while (waiting.length) {
      const covered = waiting;
      waiting = [];
      await (await fetch(station.url + "api/state")).json();
      const now = performance.now();
      for (const bib of covered) seen.set(bib, now);
    }
    fetching = false;
  };
  let pending = "";
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    pending += decoder.decode(value, { stream: true });
    for (let end; (end = pending.indexOf("\n\n")) >= 0; pending = pending.slice(end + 2)) {
      const data = pending.slice(0, end).split("\n").find((l) => l.startsWith("data: "));
      if (!data) continue;
      const change = JSON.parse(data.slice(6));
      if (change.origin !== "mesh" || seen.has(change.bib)) continue;
      seen.set(change.bib, null);
      waiting.push(change.bib);
      if (!fetching) refresh();
    }
  }
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (name) => Number(status.match(new RegExp(name + ":\\s+(\\d+)"))[1]) / 1024;
  return { rss: field("VmRSS"), peak: field("VmHWM") };
}

const stations = await Promise.all(
  Array.from({ length: STATIONS }, (_, i) => start("Aid" + String(i + 1).padStart(2, "0"))));
const observer = stations[0];
const seen = new Map();
watch(observer, seen);
await new Promise((r) => setTimeout(r, 500));

const posted = new Map(); // bib -> when its entry was confirmed at a station other than the observer
let next = 1;
const until = performance.now() + seconds * 1000;
while (performance.now() < until && next <= RUNNERS) {
  const round = performance.now();
  await Promise.all(stations.map(async (station) => {
    const bib = String(next++);
    const answer = await post(station, { bib, action: "in" });
    if (answer.status !== 200) throw new Error(station.id + " refused " + bib);
    if (station !== observer) posted.set(bib, performance.now());
  }));
  await new Promise((r) => setTimeout(r, Math.max(0, 1000 - (performance.now() - round))));
}
await new Promise((r) => setTimeout(r, 2000));

const delays = [];
for (const [bib, at] of posted) {
  const shown = seen.get(bib);
  if (shown) delays.push(shown - at);
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_BIN || "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
const loads = [];
for (let i = 0; i < 5; ++i) {
  const page = await (await browser.newContext()).newPage();
  const began = performance.now();
  await page.goto(observer.url);
  await page.locator("#count-elsewhere").filter({ hasNotText: /^0$/ }).waitFor();
  loads.push(performance.now() - began);
  await page.context().close();
}
await browser.close();

const memories = stations.map((station) => memory(station.child.pid));
for (const station of stations) station.child.stdin.end("quit\n");

console.log(`stations ${STATIONS}, runners ${RUNNERS}, entries ${next - 1} in ${seconds} s`);
console.log(`remote entry -> board at another station: ${delays.length} of ${posted.size} seen, ` +
            `p50 ${percentile(delays, 50).toFixed(0)} ms, p99 ${percentile(delays, 99).toFixed(0)} ms, ` +
            `max ${Math.max(...delays).toFixed(0)} ms (goal p99 <= 200 ms)`);
console.log(`page load with the board drawn: median ${percentile(loads, 50).toFixed(0)} ms, ` +
            `max ${Math.max(...loads).toFixed(0)} ms`);
console.log(`station memory: largest resident ${Math.max(...memories.map((m) => m.rss)).toFixed(1)} MB, ` +
            `largest peak ${Math.max(...memories.map((m) => m.peak)).toFixed(1)} MB (goal < 60 MB)`);
