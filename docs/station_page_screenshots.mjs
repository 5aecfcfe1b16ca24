// The pictures of the station's page in docs/img: two stations on a bus file with a few
// entries, a drop and a duplicate, at 1024x600 (night and day) and on a 390x844 phone.
//   cd tests/web && MESH_SYNC_BIN=../../build/tools/mesh-sync/mesh-sync node ../../docs/station_page_screenshots.mjs
import { join } from "node:path";
import { Station, key, launchBrowser, openPage, scratch } from "../tests/web/station.mjs";

const img = join(import.meta.dirname, "img");
const dir = scratch();
const [a, b] = await Promise.all([Station.start(dir, "Aid1"), Station.start(dir, "Aid2")]);
const browser = await launchBrowser();
const pageB = await openPage(browser, b.url);
await key(pageB, "102", "NumpadMultiply");
const page = await openPage(browser, a.url);
await key(page, "101", "NumpadAdd");
await key(page, "103", "NumpadAdd");
await page.locator("#bib").fill("104");
await page.keyboard.press("NumpadDivide");
await page.locator("input[value=medical]").check();
await page.locator("#drop-where").fill("to Aid 3 by car");
await page.locator("#drop-yes").click();
await key(page, "101", "NumpadAdd");  // the duplicate, shown in the result line
await page.waitForTimeout(300);
await page.screenshot({ path: join(img, "station-page-night.png") });
await page.locator("#theme").click();
await page.screenshot({ path: join(img, "station-page-day.png") });
const phone = await openPage(browser, a.url, { width: 390, height: 844 });
await phone.locator("#bib").fill("103");
await phone.keyboard.press("NumpadSubtract");
await phone.waitForTimeout(300);
await phone.screenshot({ path: join(img, "station-page-phone.png") });
await browser.close();
await a.stop();
await b.stop();
