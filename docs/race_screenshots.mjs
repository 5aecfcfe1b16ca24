// The pictures of the expected and overdue lists and of headquarters' view in docs/img: three
// tents and headquarters on a bus file, twelve runners checked in with times over the last
// two and a half hours.
//   cd tests/web && MESH_SYNC_BIN=../../build/tools/mesh-sync/mesh-sync node ../../docs/race_screenshots.mjs
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { Station, launchBrowser, openPage, scratch } from "../tests/web/station.mjs";

const img = join(import.meta.dirname, "img");
const dir = scratch();
const names = ["Åsa Berg", "Zoë Ng", "Ruth Olsen", "Tom Hale", "Ines Roy", "Piet Smit", "Lia Kern",
               "Omar Diaz", "Jo Park", "Mia Lund", "Ken Ito", "Eva Brun"];
writeFileSync(join(dir, "roster.csv"),
  "Bib,Name\r\n" + names.map((name, i) => (201 + i) + "," + name + "\r\n").join(""));
writeFileSync(join(dir, "course.csv"), "Tent,Km\r\nTent A,0\r\nTent B,11.5\r\nTent C,24\r\n");
const course = ["--web", "0", "--course", join(dir, "course.csv")];
const [a, b, c, hq] = await Promise.all([
  Station.start(dir, "A", course), Station.start(dir, "B", course), Station.start(dir, "C", course),
  Station.start(dir, "HQ", [...course, "--observe"], {}, false),
]);

const MIN = 60000;
const now = Math.floor(Date.now() / MIN) * MIN;
const two = (n) => String(n).padStart(2, "0");
const at = (minutes) => { const d = new Date(now - minutes * MIN); return two(d.getHours()) + ":" + two(d.getMinutes()); };
async function post(station, path, body) {
  await fetch(station.url + path, { method: "POST", headers: { "Content-Type": "application/json" },
                                    body: JSON.stringify(body) });
}
const enter = (station, bib, ago, action = "in") => post(station, "api/entry", { bib: String(bib), action, time: at(ago) });

// Left Tent A between 150 and 40 minutes ago.
const leftA = [150, 148, 146, 145, 143, 141, 140, 138, 140, 75, 60, 40];
for (let i = 0; i < 12; ++i) await enter(a, 201 + i, leftA[i], "through");
// At Tent B after about 65 to 90 minutes; 206 never checked in at B but reached C.
const atB = { 201: 85, 202: 80, 203: 78, 204: 70, 205: 66, 207: 52, 208: 45 };
for (const [bib, ago] of Object.entries(atB)) await enter(b, bib, ago, ago > 60 ? "through" : "in");
await enter(c, 201, 5);
await enter(c, 206, 12);
await post(b, "api/drop", { bib: "208", reason: "medical", where: "to Tent C by car" });
await new Promise((r) => setTimeout(r, 1500));

const browser = await launchBrowser();
const page = await openPage(browser, b.url, { width: 1024, height: 1000 });
await page.waitForTimeout(500);
await page.screenshot({ path: join(img, "race-tent-lists.png"), fullPage: true });
const hqPage = await openPage(browser, hq.url, { width: 1024, height: 900 });
await hqPage.locator("#theme").click();
await hqPage.waitForTimeout(500);
await hqPage.screenshot({ path: join(img, "race-headquarters.png"), fullPage: true });
await browser.close();
await Promise.all([a.stop(), b.stop(), c.stop(), hq.stop()]);
