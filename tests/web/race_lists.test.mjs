// Who is expected and who is overdue at a tent, and headquarters' view of the whole race, in
// Debian's Chromium: three tents and headquarters, real stations on a bus file with one course.
// Tent B and headquarters run on a clock the test turns (libfaketime reading its offset from a
// file), so a runner becomes overdue at a known minute.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Station, launchBrowser, openPage, scratch, until as untilWithin } from "./station.mjs";

const FAKETIME = process.env.FAKETIME_LIB || "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
const MIN = 60000;
const COURSE = "Tent,Km\r\nTent A,0\r\nTent B,10\r\nTent C,20\r\n";

const two = (n) => String(n).padStart(2, "0");
// Stations under faketime answer more slowly: ten seconds, looked at every 100 ms.
const until = (what, check, ms = 10000) => untilWithin(what, check, ms, 100);
const hhmm = (ms) => { const d = new Date(ms); return two(d.getHours()) + ":" + two(d.getMinutes()); };


async function checkIn(station, bib, time) {
  const answer = await fetch(station.url + "api/entry", {
    method: "POST", headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ bib, action: "in", time }),
  });
  assert.equal(answer.status, 200, bib + " at " + station.id + ": " + await answer.text());
}

describe("expected and overdue on a clock the test turns", () => {
  let browser, dir, clock, a, b, c, hq, page, hqPage, t0;
  // Station B's clock reads `at` (real milliseconds) from now on.
  const setClock = (at) => {
    const offset = Math.round((at - Date.now()) / 1000);
    writeFileSync(clock, (offset < 0 ? "" : "+") + offset);
  };
  const list = async (id) => {
    await page.evaluate(() => refresh());
    return page.locator("#" + id + " li").allTextContents();
  };

  before(async () => {
    browser = await launchBrowser();
    dir = scratch();
    writeFileSync(join(dir, "course.csv"), COURSE);
    clock = join(dir, "clock");
    writeFileSync(clock, "+0");
    const course = ["--web", "0", "--course", join(dir, "course.csv")];
    const turned = {
      LD_PRELOAD: FAKETIME, FAKETIME_TIMESTAMP_FILE: clock, FAKETIME_NO_CACHE: "1",
      FAKETIME_DONT_FAKE_MONOTONIC: "1",
      // Under AddressSanitizer the preloaded library comes before its runtime, which it allows.
      ASAN_OPTIONS: [process.env.ASAN_OPTIONS, "verify_asan_link_order=0"].filter(Boolean).join(":"),
    };
    [a, b, c, hq] = await Promise.all([
      Station.start(dir, "A", course),
      Station.start(dir, "B", course, turned),
      Station.start(dir, "C", course),
      Station.start(dir, "HQ", [...course, "--observe"], turned, false),
    ]);
    // Two runners took 60 min from A to B; runner 103 left A 70 min ago: due at B 10 min
    // ago, overdue once the 15-minute margin has passed as well.
    t0 = Math.floor(Date.now() / MIN) * MIN;
    for (const bib of ["101", "102"]) await checkIn(a, bib, hhmm(t0 - 120 * MIN));
    await checkIn(a, "103", hhmm(t0 - 70 * MIN));
    for (const bib of ["101", "102"]) await checkIn(b, bib, hhmm(t0 - 60 * MIN));
    page = await openPage(browser, b.url);
    await until("B hears A", async () => (await list("expected")).length === 1);
    hqPage = await openPage(browser, hq.url);
  });
  after(async () => {
    await browser?.close();
    await Promise.all([a?.stop(), b?.stop(), c?.stop(), hq?.stop()]);
  });

  const tentRow = async (tent) => {
    await hqPage.evaluate(() => refresh());
    const cells = await hqPage.locator("#tents tbody tr", { hasText: tent }).locator("td")
      .allTextContents();
    return cells.slice(1).map(Number); // here, through, dropped, to come, passed
  };

  test("a runner is expected until the margin has passed, then overdue", async () => {
    setClock(t0 + 4 * MIN + 50000);
    const expected = await list("expected");
    assert.equal(expected.length, 1);
    assert.match(expected[0], new RegExp("^103.*due " + hhmm(t0 - 10 * MIN)));
    assert.deepEqual(await list("overdue"), []);

    setClock(t0 + 5 * MIN + 10000);
    const overdue = await until("103 overdue", async () => {
      const now = await list("overdue");
      return now.length ? now : null;
    });
    assert.match(overdue[0], new RegExp("^103.*last seen Tent A " + hhmm(t0 - 70 * MIN)));
    assert.deepEqual(await list("expected"), []);
    assert.equal(await page.locator("#count-to-come").textContent(), "1");
  });

  test("headquarters sees the overdue runner on the whole course and checks nobody in",
    async () => {
      await hqPage.evaluate(() => refresh());
      const overdue = await hqPage.locator("#race-overdue li").allTextContents();
      assert.equal(overdue.length, 1);
      assert.match(overdue[0], new RegExp("^103.*due at Tent B " + hhmm(t0 - 10 * MIN)));
      assert.deepEqual(await tentRow("Tent B"), [2, 0, 0, 1, 0]);
      assert.equal(await hqPage.locator("#entry").isHidden(), true);
      const answer = await fetch(hq.url + "api/entry", {
        method: "POST", headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ bib: "104", action: "in" }),
      });
      assert.equal(answer.status, 422);
      assert.match((await answer.json()).message, /only observes/);
      // Headquarters has no tent, so none is missing from the course.
      assert.equal(hq.lines.filter((line) => line.startsWith("warning:")).join("\n"), "");
    });

  test("a check-in further on clears it: passed without check-in", async () => {
    await checkIn(c, "103", hhmm(t0 + 4 * MIN));
    await until("103 passed", async () => (await list("passed")).some((l) => l.startsWith("103")));
    assert.deepEqual(await list("overdue"), []);
    assert.equal(await page.locator("#count-to-come").textContent(), "0");
    await until("HQ hears C", async () => (await tentRow("Tent C"))[0] === 1);
    assert.deepEqual(await tentRow("Tent B"), [2, 0, 0, 0, 1]);
    assert.equal(await hqPage.locator("#race-overdue li").count(), 0);
  });

  test("headquarters' CSV holds every tent's times on one line per runner", async () => {
    const csv = (await (await fetch(hq.url + "export.csv")).text()).split("\r\n");
    assert.equal(csv[0], "Bib,Name,Club,Tent A In,Tent A Out,Tent B In,Tent B Out,Tent C In," +
      "Tent C Out,Comment,Drop");
    const line = csv.find((l) => l.startsWith("103,"));
    assert.equal(line, "103,Ruth,," + hhmm(t0 - 70 * MIN) + ":00,,,," + hhmm(t0 + 4 * MIN) +
      ":00,,,");
  });
});
