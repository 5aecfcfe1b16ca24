// The station's page in Debian's Chromium: two real stations on a bus file, each with its page.
import assert from "node:assert/strict";
import { appendFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Station, key, launchBrowser, openPage, scratch, until } from "./station.mjs";

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const items = (page, list) => page.locator("#" + list + " li");
const bibsIn = async (page, list) =>
  (await items(page, list).locator(".bibno").allTextContents()).sort();


describe("two stations on a bus file", () => {
  let dir, a, b, pageA, pageB;
  before(async () => {
    dir = scratch();
    [a, b] = await Promise.all([Station.start(dir, "Aid1"), Station.start(dir, "Aid2")]);
    pageA = await openPage(browser, a.url);
    pageB = await openPage(browser, b.url);
  });
  after(async () => { await a?.stop(); await b?.stop(); });

  test("the number-pad keys check in, out and through, with the runner's name", async () => {
    assert.equal(await key(pageA, "101", "NumpadAdd"), "101 Åsa Berg: in " + (await clock(pageA)));
    assert.match(await key(pageA, "101", "NumpadSubtract"), /^101 Åsa Berg: out \d\d:\d\d$/);
    assert.match(await key(pageA, "102", "NumpadMultiply"), /^102 Zoë Ng: through \d\d:\d\d$/);
    await until("both through on the board", async () =>
      (await bibsIn(pageA, "through")).join() === "101,102");
    assert.equal(await pageA.evaluate(() => document.activeElement.id), "bib");
  });

  test("an entry on one page appears on the other's board without a reload", async () => {
    await key(pageA, "103", "Enter");
    const started = Date.now();
    await until("103 on Aid2's board", async () => (await bibsIn(pageB, "elsewhere")).includes("103"));
    assert.ok(Date.now() - started < 1000, "took " + (Date.now() - started) + " ms");
    const line = items(pageB, "elsewhere").filter({ hasText: "103" });
    assert.match(await line.locator(".when").textContent(), /^Tent Aid1 \d\d:\d\d$/);
  });

  test("a duplicate is flagged with its entry and not stored twice", async () => {
    const first = await key(pageA, "103", "Enter");
    assert.match(first, /^103 Ruth: already in at \d\d:\d\d$/);
    const entries = await pageA.locator("#recent li").filter({ hasText: "103" }).count();
    assert.equal(entries, 1);
    const history = await pageA.evaluate(async () => (await (await fetch("/api/runner?bib=103")).json()).history);
    assert.equal(history.filter((e) => e.kind === "in").length, 1);
  });

  test("a bib off the roster asks before it is taken", async () => {
    assert.equal(await key(pageA, "999", "Enter"), "999: bib 999 is not on the roster: take it anyway?");
    assert.equal(await pageA.locator("#confirm").isVisible(), true);
    await pageA.keyboard.press("Enter");  // "Take it" has the focus
    await until("999 here", async () => (await bibsIn(pageA, "here")).includes("999"));
    assert.match(await pageA.locator("#result").textContent(), /^999: in \d\d:\d\d$/);
  });

  test("undo takes the entry back, here and at the other station", async () => {
    await key(pageA, "104", "Enter");
    await until("104 on Aid2", async () => (await bibsIn(pageB, "elsewhere")).includes("104"));
    await pageA.locator("#recent li").first().getByRole("button", { name: "Undo" }).click();
    await until("104 gone here", async () => !(await bibsIn(pageA, "here")).includes("104"));
    await until("104 gone on Aid2", async () => !(await bibsIn(pageB, "elsewhere")).includes("104"));
    assert.match(await pageA.locator("#result").textContent(), /undone: in/);
    assert.equal(await pageA.evaluate(() => document.activeElement.id), "bib");
  });

  test("a drop with a reason reaches the other station's comment", async () => {
    await pageA.locator("#bib").fill("103");
    await pageA.keyboard.press("NumpadDivide");
    await pageA.locator("input[value=medical]").check();
    await pageA.locator("#drop-where").fill("to Aid 3 by car");
    await pageA.locator("#drop-yes").click();
    const comment = "DROP medical: to Aid 3 by car";
    await until("103's drop on Aid2's board", async () =>
      (await items(pageB, "dropped").filter({ hasText: "103" }).locator(".when").allTextContents())
        .includes(comment));
    const from = b.lines.length;
    b.type("show 103");
    const shown = await b.printed("103\t", from);
    assert.equal(shown.split("\t")[4], comment);
  });

  test("names holding markup show as text", async () => {
    await key(pageA, "104", "Enter");
    const line = pageA.locator("#here li").filter({ hasText: "104" });
    assert.equal(await line.locator(".name").textContent(), "<img src=x onerror=alert(1)>");
    assert.equal(await pageA.locator("img").count(), 0);
    await pageA.locator("#search").fill("bold");
    await until("search finds 104", async () => (await bibsIn(pageA, "found")).includes("104"));
    await line.click();
    // The runner's details arrive after the click, slower on a loaded or sanitized build.
    const extra = pageA.locator("#runner-extra");
    await until("the runner's details", async () => (await extra.textContent()) !== "");
    assert.match(await extra.textContent(), /Club: <b>bold<\/b>/);
    assert.equal(await pageA.locator("#runner b").count(), 0);
    assert.deepEqual(pageA.dialogs, []);
    await pageA.locator("#runner-close").click();
  });

  test("a second station on the same page port says so and exits 1", async () => {
    const port = new URL(a.url).port;
    const other = Station.start(dir, "Aid3", ["--web", port]);
    await assert.rejects(other, /exited 1/);
  });

  // Last here: from now on both pages carry the warning.
  test("a station whose clock is ahead is named on every page", async () => {
    // A line from a station whose clock is 7 minutes ahead, numbered by that clock.
    const seq = Date.now() + 7 * 60000;
    appendFileSync(join(dir, "bus.log"),
      "v2|Aid9|" + seq + "|102|i|Tent Aid9|" + Math.floor(seq / 1000) + "||10:00:00|\n");
    for (const page of [pageA, pageB]) {
      await until("the clock warning", async () => await page.locator("#clock").isVisible());
      assert.match(await page.locator("#clock").textContent(),
        /^Clock trouble: the clock of Aid9 is 7 min ahead of this station's\./);
    }
    assert.match(await a.printed("warning: Clock trouble"), /Aid9 is 7 min ahead/);
  });
});

describe("a station that is reloaded, killed and started again", () => {
  test("keeps every entry confirmed on the page", async () => {
    const dir = scratch();
    let station = await Station.start(dir, "Aid1");
    let page = await openPage(browser, station.url);
    for (const bib of ["101", "102", "103"]) await key(page, bib, "Enter");
    await page.reload();
    await until("3 here after reload", async () => (await bibsIn(page, "here")).length === 3);
    await station.kill();
    // An entry typed while the station is down does not read as done, and its bib stays.
    assert.equal(await key(page, "104", "Enter"), "not sent: the station does not answer");
    assert.equal(await page.locator("#bib").inputValue(), "104");
    station = await Station.start(dir, "Aid1");
    page = await openPage(browser, station.url);
    await until("3 here after restart", async () => (await bibsIn(page, "here")).length === 3);
    assert.deepEqual(await bibsIn(page, "here"), ["101", "102", "103"]);
    assert.match(await key(page, "102", "Enter"), /already in at/);
    await station.stop();
  });
});

describe("the board for crews", () => {
  test("shows the board and refuses every change", async () => {
    const dir = scratch();
    const station = await Station.start(dir, "Aid1", ["--web", "0", "--board", "0"]);
    const page = await openPage(browser, station.url);
    await key(page, "101", "Enter");
    const board = await openPage(browser, station.board);
    await until("101 on the board", async () => (await bibsIn(board, "here")).includes("101"));
    assert.equal(await board.locator("#entry").isVisible(), false);
    const answers = await board.evaluate(async () => {
      const bodies = {
        "/api/entry": { bib: "102", action: "in" }, "/api/undo": { id: 1 },
        "/api/drop": { bib: "101", reason: "quit" }, "/api/correct": { bib: "101", in: "" },
        "/api/swap": { a: "101", b: "102" },
      };
      const statuses = [];
      for (const [path, body] of Object.entries(bodies)) {
        const answer = await fetch(path, { method: "POST", body: JSON.stringify(body),
                                           headers: { "Content-Type": "application/json" } });
        statuses.push(answer.status);
      }
      return statuses;
    });
    assert.deepEqual(answers, [403, 403, 403, 403, 403]);
    assert.deepEqual(await bibsIn(page, "here"), ["101"]);
    await station.stop();
  });

  test("asks for its PIN when it has one", async () => {
    const dir = scratch();
    const station = await Station.start(dir, "Aid1", ["--board", "0", "--pin", "4711"]);
    const state = (pin) => fetch(station.board + "api/state", { headers: pin ? { "X-Station-Pin": pin } : {} });
    assert.equal((await state()).status, 401);
    assert.equal((await state("4712")).status, 401);
    assert.equal((await state("4711")).status, 200);
    const board = await browser.newPage();
    await board.goto(station.board);
    await board.locator("#pin").fill("4711");
    await board.keyboard.press("Enter");
    await board.locator("#count-roster").filter({ hasText: "4" }).waitFor();
    await station.stop();
  });
});

async function clock(page) {
  const text = await page.locator("#result").textContent();
  return text.slice(-5);
}
