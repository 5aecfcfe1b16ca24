// The real mesh-sync station for the page tests: started on a bus file with its page on a free
// port, typed at on standard input, stopped or killed. MESH_SYNC_BIN names the program.
import { spawn } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

export const ROSTER =
  "Bib,Name,Club\r\n" +
  "101,Åsa Berg,\"Oslo, Norway\"\r\n" +
  "102,Zoë Ng,Tri\r\n" +
  "103,Ruth,\r\n" +
  "104,<img src=x onerror=alert(1)>,<b>bold</b>\r\n";

export function scratch() {
  const dir = mkdtempSync(join(tmpdir(), "station-page-"));
  writeFileSync(join(dir, "roster.csv"), ROSTER);
  return dir;
}

export class Station {
  // Resolves once the station says where its page (or board) is; `args` come after the roster,
  // `env` is added to the station's environment.
  // `atTent` false: no --tent (headquarters).
  static start(dir, id, args = ["--web", "0"], env = {}, atTent = true) {
    const station = new Station(dir, id, args, env, atTent);
    return station.ready;
  }

  constructor(dir, id, args, env = {}, atTent = true) {
    this.id = id;
    this.lines = [];
    this.process = spawn(process.env.MESH_SYNC_BIN,
      ["--station", id, "--roster", join(dir, "roster.csv"), ...(atTent ? ["--tent", "Tent " + id] : []),
       "--bus", join(dir, "bus.log"), ...args],
      { stdio: ["pipe", "pipe", "pipe"], env: { ...process.env, ...env } });
    this.exited = new Promise((resolve) => this.process.on("exit", (code) => {
      this.process.stdin.destroy();
      resolve(code);
    }));
    let pending = "";
    const take = (chunk) => {
      pending += chunk;
      for (let end; (end = pending.indexOf("\n")) >= 0; pending = pending.slice(end + 1)) {
        this.lines.push(pending.slice(0, end));
      }
    };
    this.process.stdout.on("data", take);
    this.process.stderr.on("data", take);
    this.ready = new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(id + " did not start: " + this.lines)), 20000);
      const check = () => {
        const ready = this.lines.some((line) => line.startsWith("station "));
        if (ready) {
          clearTimeout(timer);
          const url = (what) => this.lines.find((l) => l.startsWith(what + " at "))?.split(" at ")[1];
          this.url = url("page");
          this.board = url("board");
          resolve(this);
        } else if (this.process.exitCode === null && this.process.signalCode === null) {
          setTimeout(check, 50);
        }
      };
      this.exited.then((code) => { clearTimeout(timer); reject(new Error(id + " exited " + code + ": " + this.lines)); });
      check();
    });
  }

  type(line) { this.process.stdin.write(line + "\n"); }

  // The line printed after `from` that starts with `prefix`, waiting up to `ms`.
  async printed(prefix, from = 0, ms = 10000) {
    const until = Date.now() + ms;
    for (;;) {
      const line = this.lines.slice(from).find((l) => l.startsWith(prefix));
      if (line !== undefined) return line;
      if (Date.now() > until) throw new Error(this.id + " never printed " + prefix + ": " + this.lines.join("\n"));
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  async stop() {
    if (this.process.exitCode !== null) return;
    this.type("quit");
    await this.exited;
  }

  async kill() {
    this.process.kill("SIGKILL");
    await this.exited;
  }
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_BIN || "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}

// A fresh page (its own storage) at `url`, failing the test on any dialog the page opens.
export async function openPage(browser, url, viewport = { width: 1024, height: 600 }) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  page.dialogs = [];
  page.on("dialog", (dialog) => { page.dialogs.push(dialog.message()); dialog.dismiss(); });
  await page.goto(url);
  await page.locator("#count-roster").filter({ hasNotText: /^0$/ }).waitFor();
  return page;
}

// Types a bib and presses a key, then waits for the station's answer in the result line.
export async function key(page, bib, pressed) {
  await page.evaluate(() => { document.getElementById("result").textContent = ""; });
  await page.locator("#bib").fill(bib);
  await page.keyboard.press(pressed);
  await page.waitForFunction(() => document.getElementById("result").textContent !== "");
  return page.locator("#result").textContent();
}

// The check's first true value, looked for every `step` ms; throws after `ms` ms.
export async function until(what, check, ms = 5000, step = 25) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error("never: " + what);
    await new Promise((r) => setTimeout(r, step));
  }
}
