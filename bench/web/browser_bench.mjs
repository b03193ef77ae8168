// The browser game's budgets, measured in Debian's headless Chromium against
// the real stapix-server on loopback (not a test: it prints figures).
//
//   node bench/web/browser_bench.mjs --server BIN --site DIR --assets DIR [--runs N]
//
// - Time to the first drawn frame of the main menu, from the start of the
//   navigation (a fresh browser context each run, so nothing is cached),
//   with when the page's files had arrived.
// - What the page downloads, compressed as served (encoded body sizes).
// - The cost of one frame of a solo game at 1280 by 720: the App's own work
//   in the frame (update and drawing calls up to the buffer swap, as
//   app_bench counts it on the desktop, here as wall time on the page's
//   thread), the page's main thread, and the CPU time of all of Chromium's
//   processes (WebGL is drawn in software, in the GPU process).

import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { browserOptions, menuButtonsTop, Game, startServer } from "../../tests/web/harness.mjs";

const options = browserOptions(process.argv.slice(2));
const runs = Number(options.runs || 5);
const temp = fs.mkdtempSync(path.join(os.tmpdir(), "stapix-browser-bench-"));
const server = await startServer(options.server, temp, ["--web-root", options.site]);
const browser = await Game.launchBrowser(temp);
const FULL = { width: 1280, height: 720 };

// CPU seconds of the browser process and all its descendants.
function browserCpuSeconds() {
  const ticks = os.constants ? 100 : 100;  // USER_HZ on Linux
  const children = new Map();
  const cpu = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
    } catch {
      continue;
    }
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    const parent = Number(fields[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
    cpu.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / ticks);
  }
  let total = 0;
  const walk = (pid) => {
    total += cpu.get(pid) || 0;
    for (const child of children.get(pid) || []) walk(child);
  };
  walk(browser.process().pid);
  return total;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(0)} ms`;

try {
  // 1. First frame
  const firstFrames = [];
  let timing = null;
  let sizes = null;
  for (let run = 0; run < runs; ++run) {
    const game = await Game.openAt(browser, server.webUrl, FULL);
    firstFrames.push(await game.page.evaluate(() => Module._firstFrameDone()));
    if (run === runs - 1) {
      timing = await game.page.evaluate(() => performance.getEntriesByType("resource")
        .concat(performance.getEntriesByType("navigation"))
        .map((e) => ({ name: e.name.split("/").pop() || "index.html", end: e.responseEnd,
          encoded: e.encodedBodySize, decoded: e.decodedBodySize })));
      sizes = timing;
    }
    await game.close();
  }
  console.log(`First drawn main menu frame after the start of the navigation (${runs} runs, nothing cached):`);
  console.log(`  median ${ms(median(firstFrames))}, fastest ${ms(Math.min(...firstFrames))}, ` +
    `slowest ${ms(Math.max(...firstFrames))}   (goal: 3000 ms)`);
  console.log("  files of the last run, arrived at:");
  for (const entry of timing.sort((a, b) => a.end - b.end)) console.log(`    ${ms(entry.end).padStart(8)}  ${entry.name}`);

  // 2. Download
  console.log("\nDownload, compressed as served:");
  let total = 0;
  for (const entry of sizes) {
    total += entry.encoded;
    console.log(`  ${(entry.encoded / 1024).toFixed(0).padStart(6)} KiB  (${(entry.decoded / 1024).toFixed(0)} KiB unpacked)  ${entry.name}`);
  }
  console.log(`  ${(total / 1048576).toFixed(2)} MiB in all   (goal: under 8 MiB)`);

  // 3. A frame of a solo game
  const game = await Game.openAt(browser, server.webUrl, FULL);
  const top = menuButtonsTop(options.assets);
  await game.click(640, top + 27);  // "Solo (Score & Speedup)"
  await game.click(340 + 56, 348 + 33);  // "Lvl 1"
  await game.frames(10);
  await game.waitFor(async () => (await game.page.evaluate(() => Module._framesDrawn())) > 0, "frames");
  // After the countdown (3 s): the piece falls.
  const settle = Date.now() + 3500;
  await game.waitFor(async () => Date.now() > settle, "the countdown's end", 10000);
  const session = await game.page.createCDPSession();
  await session.send("Performance.enable");
  const metric = async (name) => (await session.send("Performance.getMetrics")).metrics.find((m) => m.name === name).value;
  const before = { frames: await game.drawn(), work: await game.page.evaluate(() => Module._frameWork()),
    task: await metric("TaskDuration"), cpu: browserCpuSeconds(), time: Date.now() };
  const until = Date.now() + 5000;
  await game.waitFor(async () => Date.now() > until, "the measuring time", 10000);
  const after = { frames: await game.drawn(), work: await game.page.evaluate(() => Module._frameWork()),
    task: await metric("TaskDuration"), cpu: browserCpuSeconds(), time: Date.now() };
  const frames = after.frames - before.frames;
  console.log(`\nA solo game at 1280x720, ${frames} frames in ${((after.time - before.time) / 1000).toFixed(1)} s ` +
    `(${(frames / ((after.time - before.time) / 1000)).toFixed(1)} per second):`);
  console.log(`  ${((after.work - before.work) / frames).toFixed(2)} ms per frame: the App's own work (wall time on the page's thread)`);
  console.log(`  ${(((after.task - before.task) * 1000) / frames).toFixed(2)} ms per frame: the page's main thread, all its tasks`);
  console.log(`  ${(((after.cpu - before.cpu) * 1000) / frames).toFixed(2)} ms per frame: CPU time of all Chromium processes ` +
    "(software WebGL included)");
  console.log("  The desktop figure beside it: app_bench (see README, Benchmarks).");
  await game.close();
} finally {
  await browser.close();
  await server.stop();
  fs.rmSync(temp, { recursive: true, force: true });
}
