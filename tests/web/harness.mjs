// What the browser tests and the browser benchmark share: the real server on
// loopback, Debian's Chromium through puppeteer-core, the page's screen read
// from screenshots at canvas points, and a bot speaking the game's line
// protocol over plain TCP as the desktop game does.

import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { PNG } from "pngjs";
import puppeteer from "puppeteer-core";

export const CHROMIUM = "/usr/bin/chromium";
// Half the canvas: Chromium's software WebGL draws it about three times as
// fast as at full size, and screenshots take a third of the time.
export const VIEWPORT = { width: 640, height: 360 };
// Generous: a loaded two-core machine drawing WebGL in software.
export const SCREEN_TIMEOUT = 20000;
const START_TIMEOUT = 30000;

// --server BIN --site DIR --assets DIR [--output DIR]
export function browserOptions(argv) {
  const options = {};
  for (let i = 0; i + 1 < argv.length; i += 2) options[argv[i].replace(/^--/, "")] = argv[i + 1];
  for (const name of ["server", "site", "assets"])
    if (!options[name]) throw new Error(`--${name} is missing`);
  return options;
}

//------------------------------------------------------------------------------
// Pictures
//------------------------------------------------------------------------------

export function near(a, b, tolerance = 40) {
  return Math.abs(a.r - b.r) <= tolerance && Math.abs(a.g - b.g) <= tolerance && Math.abs(a.b - b.b) <= tolerance;
}

// The colour a screenshot shows at a canvas point: the 1280 by 720 canvas
// fills the page, which is smaller (VIEWPORT) so that software WebGL keeps up.
export function pixel(shot, x, y) {
  const scale = shot.width / 1280;
  const i = (shot.width * Math.floor(y * scale) + Math.floor(x * scale)) * 4;
  return { r: shot.data[i], g: shot.data[i + 1], b: shot.data[i + 2] };
}

export function shows(shot, x, y, colour, tolerance = 40) {
  return near(pixel(shot, x, y), colour, tolerance);
}

export function describe(colour) {
  return "#" + [colour.r, colour.g, colour.b].map((c) => c.toString(16).padStart(2, "0")).join("");
}

// Width and height from a PNG file's header.
function pngSize(file) {
  const header = Buffer.alloc(24);
  const fd = fs.openSync(file, "r");
  try {
    fs.readSync(fd, header, 0, 24, 0);
  } finally {
    fs.closeSync(fd);
  }
  return { width: header.readUInt32BE(16), height: header.readUInt32BE(20) };
}

// The main menu's buttons stand below the title pictures: the top of the first.
export function menuButtonsTop(assetDir) {
  const heightAt = (name, width) => {
    const size = pngSize(path.join(assetDir, "pics", name));
    return (size.height * width) / size.width;
  };
  return 60 + heightAt("title.png", 320) + 12 + heightAt("titlebottom.png", 240) + 28;
}

// The board: a cell's centre is bright where a block is drawn.
export const SOLO_CELLS_LEFT = (1280 - 431) / 2 + 145 + 3;
const CELLS_TOP = 129, CELL = 26, ROWS = 20, COLUMNS = 10;

export function readBoard(shot, cellsLeft = SOLO_CELLS_LEFT) {
  const view = { filled: [], count: 0, top: ROWS, left: COLUMNS, right: -1 };
  for (let row = 0; row < ROWS; ++row) {
    view.filled.push([]);
    for (let col = 0; col < COLUMNS; ++col) {
      const c = pixel(shot, cellsLeft + CELL * col + CELL / 2, CELLS_TOP + CELL * row + CELL / 2);
      const filled = Math.max(c.r, c.g, c.b) > 120;
      view.filled[row].push(filled);
      if (!filled) continue;
      ++view.count;
      view.top = Math.min(view.top, row);
      view.left = Math.min(view.left, col);
      view.right = Math.max(view.right, col);
    }
  }
  return view;
}

function orangePixels(shot, left, top, width, height) {
  let orange = 0;
  for (let y = top; y <= top + height; y += 2) {
    for (let x = left; x <= left + width; x += 2) {
      const c = pixel(shot, x, y);
      if (c.r > 120 && c.g > 60 && c.g < c.r && c.b < 60) ++orange;
    }
  }
  return orange;
}

// The orange numeral in the middle of the boards, or the header's orange "STARTE IN n...".
export function countdownShows(shot) {
  return orangePixels(shot, 640 - 40, 106 + 283 - 50, 80, 100) > 20 || orangePixels(shot, 160, 12, 200, 34) > 20;
}

//------------------------------------------------------------------------------
// The server
//------------------------------------------------------------------------------

// Starts stapix-server on 127.0.0.1 with a free game port and web port and a
// database in `folder`; resolves once it says where it listens.
export function startServer(binary, folder, extra = []) {
  const log = fs.openSync(path.join(folder, "server.log"), "a");
  const child = spawn(binary, ["--bind", "127.0.0.1", "--port", "0", "--web-port", "0", "--db",
    path.join(folder, "server.db"), ...extra], { stdio: ["ignore", "pipe", log] });
  fs.closeSync(log);
  return new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error("the server did not start: " + text)), START_TIMEOUT);
    child.on("exit", (code) => reject(new Error(`the server ended with ${code}: ${text}`)));
    child.stdout.on("data", (chunk) => {
      text += chunk;
      const game = /listening on [^\n]*:(\d+)\n/.exec(text);
      const web = /web on [^\n]*:(\d+)\n/.exec(text);
      if (!game || !web) return;
      clearTimeout(timer);
      child.removeAllListeners("exit");
      const server = {
        port: Number(game[1]),
        webPort: Number(web[1]),
        webUrl: `http://127.0.0.1:${web[1]}/`,
        log: () => fs.readFileSync(path.join(folder, "server.log"), "utf8"),
        stop: () => new Promise((done) => {
          if (child.exitCode !== null) return done();
          child.on("exit", () => done());
          child.kill("SIGTERM");
        }),
      };
      resolve(server);
    });
  });
}

// A player speaking the line protocol over plain TCP, as the desktop game does.
export class Bot {
  static connect(port) {
    return new Promise((resolve, reject) => {
      const socket = net.connect(port, "127.0.0.1", () => resolve(new Bot(socket)));
      socket.once("error", reject);
    });
  }

  constructor(socket) {
    this.socket = socket;
    this.pinging = null;
    this.lines = [];
    this.seen = 0;
    this.waiters = [];
    let rest = "";
    socket.setEncoding("utf8");
    socket.on("data", (chunk) => {
      rest += chunk;
      let end;
      while ((end = rest.indexOf("\n")) >= 0) {
        const line = rest.slice(0, end);
        this.lines.push(line);
        rest = rest.slice(end + 1);
        // Signed in, it pings every 5 s as the game does, or the server ends the silent connection.
        if (line.startsWith("ME ") && !this.pinging) {
          let ping = 0;
          this.pinging = setInterval(() => this.line(`PING ${++ping}`), 5000);
        }
      }
      this.waiters.forEach((wake) => wake());
    });
    socket.on("error", () => {});
  }

  line(text) {
    if (!this.socket.destroyed) this.socket.write(text + "\n");
  }

  // The next line (after the last one waited for) that matches.
  waitFor(pattern, timeout = SCREEN_TIMEOUT) {
    return new Promise((resolve, reject) => {
      const look = () => {
        while (this.seen < this.lines.length) {
          const line = this.lines[this.seen++];
          if (pattern.test(line)) {
            done();
            return resolve(line);
          }
        }
      };
      const timer = setTimeout(() => {
        done();
        reject(new Error(`the bot got no line like ${pattern}; it got: ${this.lines.join(" | ")}`));
      }, timeout);
      const done = () => {
        clearTimeout(timer);
        this.waiters = this.waiters.filter((w) => w !== look);
      };
      this.waiters.push(look);
      look();
    });
  }

  close() {
    clearInterval(this.pinging);
    this.socket.destroy();
  }
}

//------------------------------------------------------------------------------
// The browser
//------------------------------------------------------------------------------

// One page of the game in its own browser context (a fresh storage each).
export class Game {
  // Debian's Chromium, headless, with a new empty profile in `folder`. It draws
  // WebGL in software (SwiftShader), which it now does only when asked.
  static launchBrowser(folder) {
    const profile = fs.mkdtempSync(path.join(folder, "chromium-"));
    return puppeteer.launch({
      executablePath: CHROMIUM,
      headless: true,
      userDataDir: profile,
      args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--enable-unsafe-swiftshader", "--autoplay-policy=no-user-gesture-required"],
    });
  }

  static open(browser, url) {
    return Game.openAt(browser, url, VIEWPORT);
  }

  static async openAt(browser, url, viewport) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    const game = new Game(context, page, viewport.width / 1280);
    await page.setViewport(viewport);
    // The page in front: headless Chromium may hold back the animation
    // frames of a page it counts as hidden behind another.
    await page.bringToFront();
    game.response = await page.goto(url, { waitUntil: "load" });
    await game.waitForStart();
    return game;
  }

  constructor(context, page, scale) {
    this.context = context;
    this.page = page;
    this.scale = scale;  // page pixels per canvas unit
    this.errors = [];
    this.responses = [];
    this.lastShot = null;
    page.on("pageerror", (error) => this.errors.push("page error: " + error.message));
    page.on("console", (message) => {
      if (message.type() === "error") this.errors.push("console: " + message.text());
    });
    page.on("response", (response) =>
      this.responses.push({ url: response.url(), status: response.status(), headers: response.headers() }));
  }

  // Asks the page until `question(arg)` holds; between two questions a short
  // pause of the test's own (puppeteer's waitForFunction was seen to miss the
  // answer on a loaded machine while the page went on).
  async poll(question, arg, what, timeout = SCREEN_TIMEOUT) {
    const deadline = Date.now() + timeout;
    while (!(await this.page.evaluate(question, arg))) {
      if (Date.now() > deadline) throw new Error(`no ${what} within ${timeout} ms (${this.errors.join("; ")})`);
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
  }

  async waitForStart() {
    await this.poll(() => Boolean(window.Module && Module.calledRun && Module._framesDrawn() > 0), 0,
      "first frame of the game", START_TIMEOUT);
  }

  async reload() {
    await this.page.reload({ waitUntil: "load" });
    await this.waitForStart();
  }

  drawn() {
    return this.page.evaluate(() => Module._framesDrawn());
  }

  // Waits until the game has drawn `count` more frames.
  async frames(count = 1) {
    const from = await this.drawn();
    await this.poll((until) => Module._framesDrawn() >= until, from + count, `${count} frames`);
  }

  async screenshot() {
    this.lastShot = PNG.sync.read(await this.page.screenshot({ type: "png", optimizeForSpeed: true }));
    return this.lastShot;
  }

  // Polls `condition` (an async function) until it holds, a frame apart.
  async waitFor(condition, what, timeout = SCREEN_TIMEOUT) {
    const deadline = Date.now() + timeout;
    while (Date.now() < deadline) {
      if (await condition()) return;
      await this.frames(1);
    }
    throw new Error(`no ${what} within ${timeout} ms`);
  }

  // Takes screenshots until check(shot) holds; on failure the last one is kept.
  async waitForScreen(check, what, timeout = SCREEN_TIMEOUT) {
    const deadline = Date.now() + timeout;
    while (Date.now() < deadline) {
      const shot = await this.screenshot();
      if (check(shot)) return shot;
      await this.frames(1);
    }
    const kept = this.keepScreenshot(what);
    throw new Error(`no ${what} on the screen within ${timeout} ms (last screenshot: ${kept})`);
  }

  async waitForBoard(check, what, cellsLeft = SOLO_CELLS_LEFT) {
    let view;
    await this.waitForScreen((shot) => check((view = readBoard(shot, cellsLeft)), shot), what);
    return view;
  }

  keepScreenshot(what) {
    if (!this.lastShot) return "none";
    const file = path.join(process.env.STAPIX_WEB_TEST_OUTPUT || ".", `browser-${what.replace(/\W+/g, "-")}.png`);
    fs.writeFileSync(file, PNG.sync.write(this.lastShot));
    return file;
  }

  // The mouse to a canvas point.
  async move(x, y, steps = 1) {
    await this.page.mouse.move(x * this.scale, y * this.scale, { steps });
  }

  // A click at a canvas point as a player makes it: the button held until a
  // frame has seen it, then the mouse out of the way so no hover colour stays
  // in the next screenshots.
  async click(x, y) {
    await this.move(x, y);
    await this.frames(1);
    await this.page.mouse.down();
    await this.frames(1);
    await this.page.mouse.up();
    await this.frames(1);
    await this.page.mouse.move(2, 2);
  }

  // A key held until a frame has seen it (longer, and slow frames would
  // count as the auto-repeat's).
  async key(code) {
    await this.page.keyboard.down(code);
    await this.frames(1);
    await this.page.keyboard.up(code);
    await this.frames(1);
  }

  async type(text) {
    for (const character of text) {
      await this.page.keyboard.type(character);
      await this.frames(1);
    }
  }

  assertNoErrors() {
    if (this.errors.length) throw new Error("the page reported:\n" + this.errors.join("\n"));
  }

  async close() {
    await this.context.close();
  }
}
