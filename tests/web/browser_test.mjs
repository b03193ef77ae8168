// The game in a real browser: Debian's Chromium, headless, driven with
// puppeteer-core, the page served by the real stapix-server on its web port
// (127.0.0.1, a database in a temporary folder). The canvas fills the 1280 by
// 720 viewport, so a canvas point is a page pixel; the screen is read from
// screenshots at known canvas points, as the window tests do.
//
//   node browser_test.mjs --server BIN --site DIR --assets DIR
// Exits with 77 (skipped) when the web build is missing.
//
// Every wait polls with a deadline. Between two polls the test waits for the
// game to draw another frame (the page counts them), never for a fixed time.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { browserOptions, countdownShows, menuButtonsTop, shows, startServer, Bot, Game, VIEWPORT } from "./harness.mjs";

const options = browserOptions(process.argv.slice(2));
if (!fs.existsSync(path.join(options.site, "index.html"))) {
  console.log(`no web build in ${options.site} (tools/web/build.sh makes it): skipped`);
  process.exit(77);
}

const SOLO = { r: 0xff, g: 0xc6, b: 0x19 };
const TOURNAMENT = { r: 0x1f, g: 0xa2, b: 0xff };
const ONLINE = { r: 0x00, g: 0xff, b: 0x88 };
const CONTROLS = { r: 0xb0, g: 0xb0, b: 0xb0 };
const OPEN_ROOM = { r: 0xff, g: 0xc6, b: 0x19 };
const READY = { r: 0x00, g: 0xff, b: 0x88 };
const TRACK = { r: 0x2a, g: 0x2e, b: 0x45 };
const TRACK_FILLED = { r: 0x00, g: 0xaa, b: 0xff };

let server;
let browser;
let menuTop;
let temp;

before(async () => {
  temp = fs.mkdtempSync(path.join(os.tmpdir(), "stapix-browser-test-"));
  menuTop = menuButtonsTop(options.assets);
  server = await startServer(options.server, temp, ["--web-root", options.site]);
  browser = await Game.launchBrowser(temp);
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
  if (temp) fs.rmSync(temp, { recursive: true, force: true });
});

function menuShows(shot) {
  return [SOLO, TOURNAMENT, ONLINE, CONTROLS].every((colour, row) => shows(shot, 470, menuTop + 8 + 70 * row, colour));
}

test("the page loads with its security headers and draws the main menu", async () => {
  const game = await Game.open(browser, server.webUrl);
  try {
    const page = game.response.headers();
    assert.equal(game.response.status(), 200);
    assert.match(page["content-type"], /^text\/html/);
    assert.equal(page["cache-control"], "no-store", "index.html must never come from a cache");
    assert.equal(page["x-content-type-options"], "nosniff");
    const policy = page["content-security-policy"] || "";
    assert.match(policy, /default-src 'none'/);
    assert.match(policy, /script-src 'self' 'wasm-unsafe-eval'/);
    assert.ok(policy.includes(`connect-src 'self' ws://127.0.0.1:${server.webPort}`), policy);

    await game.waitForScreen(menuShows, "main menu");
    // The game's own files: hashed names, cached for good, compressed where that helps.
    const files = game.responses.filter((r) => /\/velbrin_stapix\.[0-9a-f]{16}\.(js|wasm|data)$/.test(r.url));
    assert.deepEqual(files.map((r) => r.url.split(".").pop()).sort(), ["data", "js", "wasm"]);
    for (const file of files) {
      assert.equal(file.status, 200, file.url);
      assert.match(file.headers["cache-control"], /immutable/, file.url);
    }
    for (const kind of ["js", "wasm"])
      assert.equal(files.find((r) => r.url.endsWith(kind)).headers["content-encoding"], "gzip", kind);
    const size = await game.page.evaluate(() => [Module.canvas.width, Module.canvas.height]);
    assert.deepEqual(size, [VIEWPORT.width, VIEWPORT.height], "the canvas fills the page");
    game.assertNoErrors();
  } finally {
    await game.close();
  }
});

test("a solo game starts, and the piece follows the keys", async () => {
  const game = await Game.open(browser, server.webUrl);
  try {
    await game.waitForScreen(menuShows, "main menu");
    await game.click(640, menuTop + 27);  // "Solo (Score & Speedup)"
    await game.click(340 + 56, 348 + 33);  // "Lvl 1"
    await game.waitForScreen(countdownShows, "countdown");

    let view = await game.waitForBoard((v, shot) => v.count === 4 && !countdownShows(shot), "first piece");
    let left = view.left;
    await game.key("KeyA");
    view = await game.waitForBoard((v) => v.count === 4 && v.left < left, "moved left");
    left = view.left;
    await game.key("KeyD");
    view = await game.waitForBoard((v) => v.count === 4 && v.left > left, "moved right");
    // W drops it: it lies on the floor, and the next piece comes in at the top.
    await game.key("KeyW");
    await game.waitForBoard((v) => v.filled[19].some(Boolean) && v.top <= 1, "dropped");
    game.assertNoErrors();
  } finally {
    await game.close();
  }
});

test("settings survive a reload of the page", async () => {
  const game = await Game.open(browser, server.webUrl);
  try {
    const TRACK_LEFT = 325 + 180, TRACK_WIDTH = 680 - 301, TRACK_MIDDLE = 102 + 10;
    const between = [TRACK_LEFT + 0.15 * TRACK_WIDTH, TRACK_MIDDLE];  // left of the default 30 %
    const openControls = async () => {
      await game.waitForScreen(menuShows, "main menu");
      await game.click(640, menuTop + 70 * 3 + 27);  // "Steuerung & Musik"
    };
    await openControls();
    await game.waitForScreen((s) => shows(s, ...between, TRACK_FILLED), "the default volume");
    // The knob dragged past the left end: no music.
    await game.move(TRACK_LEFT + 0.3 * TRACK_WIDTH, TRACK_MIDDLE);
    await game.frames(1);
    await game.page.mouse.down();
    await game.frames(2);
    await game.move(TRACK_LEFT - 60, TRACK_MIDDLE, 4);
    await game.frames(2);
    await game.page.mouse.up();
    await game.waitForScreen((s) => shows(s, ...between, TRACK), "volume 0");
    const stored = await game.page.evaluate(() => Module.filesStored);
    await game.click(980 - 145 + 60, 660 + 20);  // "Fertig" saves
    await game.waitFor(() => game.page.evaluate((before) => Module.filesStored > before && !Module.storingFiles(), stored),
      "the settings stored in the browser");

    await game.reload();
    await openControls();
    await game.waitForScreen((s) => shows(s, ...between, TRACK), "volume 0 after the reload");
    game.assertNoErrors();
  } finally {
    await game.close();
  }
});

test("a browser player joins a desktop bot's room by code and plays to a result", async () => {
  const bot = await Bot.connect(server.port);
  const game = await Game.open(browser, server.webUrl);
  try {
    await bot.line("HELLO 2");
    await bot.line("GUEST Robo");
    await bot.waitFor(/^ME /);
    await bot.line("CREATE");
    const code = (await bot.waitFor(/^ROOM [A-Z0-9]{5} 1$/)).split(" ")[1];

    await game.waitForScreen(menuShows, "main menu");
    await game.click(640, menuTop + 70 * 2 + 27);  // "Online spielen"
    await game.click(637 + 173, 178);  // the "Als Gast" tab; its name field takes the focus
    await game.frames(3);
    await game.type("Webby");
    await game.key("Enter");
    await game.waitForScreen((s) => shows(s, 200, 240, OPEN_ROOM), "lobby");
    await game.click(275, 328);  // the code field
    await game.type(code);
    await game.click(376 + 147, 328);  // "Raum beitreten"
    await game.waitForScreen((s) => shows(s, 200, 428, READY) && !shows(s, 200, 240, OPEN_ROOM), "room");
    await bot.waitFor(/^PLAYER 2 0 g Webby$/);

    await bot.line("READY 1");
    await game.click(430, 446);  // "Bereit"
    await bot.waitFor(/^GO$/, 15000);
    // The browser's key goes through the server: its own board, on the left, follows.
    const OWN_CELLS_LEFT = 209 + 20 + 125 + 3;
    const view = await game.waitForBoard((v, shot) => v.count >= 4 && !countdownShows(shot), "first piece",
      OWN_CELLS_LEFT);
    const left = view.left;
    await game.key("KeyA");
    await game.waitForBoard((v) => v.left < left, "moved left online", OWN_CELLS_LEFT);

    // The bot drops its pieces until its stack reaches the top.
    let sequence = 1;
    const end = bot.waitFor(/^END /, 30000);
    const dropping = setInterval(() => bot.line(`IN ${sequence++} 3`), 120);
    try {
      assert.equal((await end).split(" ")[1], "2", "the browser player wins");
    } finally {
      clearInterval(dropping);
    }
    // The end panel offers the winner's green "Revanche".
    await game.waitForScreen((s) => shows(s, 520, 401, READY), "won");
    game.assertNoErrors();
  } finally {
    bot.close();
    await game.close();
  }
});
