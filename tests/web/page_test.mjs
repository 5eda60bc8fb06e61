// The page of the browser's build in headless Chromium: serves the build
// directory on 127.0.0.1 (a port of its own, closed at the end), then
// checks that the canvas shows the track's first frame as the desktop's
// qvrun draws it, that holding the throttle and steering moves the car,
// that a key the browser keeps for itself does not leave the page, and
// that "Open a recording" replays a desktop recording with the frames
// recorded. Prints the page's frames per second and, with --screenshot FILE, takes
// a picture of the page while driving.
//
// usage: node page_test.mjs WEBDIR FIRSTFRAME.bmp FIRSTHASH RECORDING.qvr [--screenshot FILE]
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

const [webdir, bmpfile, firsthash, recording] = process.argv.slice(2, 6);
const shotAt = process.argv.indexOf("--screenshot");
const screenshot = shotAt > 0 ? process.argv[shotAt + 1] : "";
let passed = 0, failed = 0;

function check(what, ok, detail = "") {
  console.log(`${ok ? "PASS" : "FAIL"}: ${what}${detail ? ` (${detail})` : ""}`);
  if (ok) passed++; else failed++;
}

const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
function serve(dir) {
  const server = http.createServer((req, res) => {
    const name = path.basename(new URL(req.url, "http://x").pathname) || "index.html";
    const file = path.join(dir, name);
    if (!fs.existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": types[path.extname(name)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// The 5-6-5 pixel words of a BMP of 24 or 32 bits per pixel, top row first.
function bmpwords(file) {
  const b = fs.readFileSync(file);
  const offset = b.readUInt32LE(10), w = b.readInt32LE(18), h = b.readInt32LE(22);
  const bytes = b.readUInt16LE(28) / 8, stride = Math.ceil((w * bytes) / 4) * 4;
  const words = new Uint16Array(w * Math.abs(h));
  for (let k = 0; k < Math.abs(h); k++) {
    const row = offset + (h > 0 ? Math.abs(h) - 1 - k : k) * stride;
    for (let j = 0; j < w; j++) {
      const p = row + j * bytes;
      words[k * w + j] = ((b[p + 2] >> 3) << 11) | ((b[p + 1] >> 2) << 5) | (b[p] >> 3);
    }
  }
  return words;
}

// FNV-1a 64 over pixel words, low byte first, as qvrun -H prints it.
function framehash(words) {
  let h = 0xcbf29ce484222325n;
  const prime = 0x100000001b3n, mask = (1n << 64n) - 1n;
  for (const w of words)
    for (const byte of [w & 0xff, w >> 8]) h = ((h ^ BigInt(byte)) * prime) & mask;
  return h.toString(16).padStart(16, "0");
}

function chromium() {
  const found = spawnSync("sh", ["-c", "command -v chromium || command -v chromium-browser"]);
  return process.env.CHROMIUM || found.stdout.toString().trim();
}

const server = await serve(webdir);
const url = `http://127.0.0.1:${server.address().port}/`;
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "quorvex-chromium-"));
const args = ["--headless=new", "--disable-gpu", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--no-first-run", `--user-data-dir=${profile}`,
  "--window-size=1000,800"];
if (process.getuid?.() === 0) args.push("--no-sandbox"); // Chromium refuses root otherwise
const browser = await puppeteer.launch({ executablePath: chromium(), args, headless: true });
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 800 });
  page.on("pageerror", (e) => console.log("page error:", e.message));
  await page.goto("about:blank");
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById("track").options.length > 0);
  const names = await page.$$eval("#track option", (o) => o.map((x) => x.value));
  check("the chooser lists the shipped tracks", names.includes("eight"), names.join(" "));

  // The first frame, read back from the canvas as it is drawn.
  await page.evaluate(() => {
    Module.onframe = () => {
      const c = document.getElementById("canvas");
      window.first = Array.from(c.getContext("2d").getImageData(0, 0, c.width, c.height).data);
      window.frames = 0;
      Module.onframe = () => window.frames++;
    };
  });
  await page.click("#drive");
  await page.waitForFunction(() => window.first !== undefined);
  const rgba = await page.evaluate(() => window.first);
  const words = new Uint16Array(rgba.length / 4);
  for (let i = 0; i < words.length; i++)
    words[i] = ((rgba[4 * i] >> 3) << 11) | ((rgba[4 * i + 1] >> 2) << 5) | (rgba[4 * i + 2] >> 3);
  const desktop = bmpwords(bmpfile);
  let unlike = words.length === desktop.length ? 0 : words.length;
  for (let i = 0; i < Math.min(words.length, desktop.length); i++) if (words[i] !== desktop[i]) unlike++;
  check("the canvas's first frame is the desktop's, pixel for pixel", unlike === 0,
    `${unlike} pixels differ`);
  check("its hash is qvrun's", framehash(words) === firsthash, framehash(words));
  const look = await page.$eval("#canvas", (c) => ({
    rendering: getComputedStyle(c).imageRendering, width: c.getBoundingClientRect().width,
    height: c.getBoundingClientRect().height }));
  check("the picture is scaled by a whole multiple, unsmoothed",
    look.rendering === "pixelated" && look.width % 320 === 0 && look.width / 320 === look.height / 240,
    `${look.width}x${look.height} ${look.rendering}`);

  // Throttle held for eight seconds (the car gains 0.5 m/s each second),
  // steering right for one of them.
  const start = await page.evaluate(() => [performance.now(), window.frames]);
  await page.keyboard.down("ControlLeft");
  await new Promise((r) => setTimeout(r, 6500));
  await page.keyboard.down("ArrowRight");
  await new Promise((r) => setTimeout(r, 1000));
  await page.keyboard.up("ArrowRight");
  await new Promise((r) => setTimeout(r, 500));
  if (screenshot) await page.screenshot({ path: screenshot });
  await page.keyboard.up("ControlLeft");
  const end = await page.evaluate(() => [performance.now(), window.frames]);
  console.log(`page: ${((end[1] - start[1]) * 1000 / (end[0] - start[0])).toFixed(1)} frames a second`);

  // Alt+Left goes back in history unless the page keeps it.
  await page.keyboard.down("AltLeft");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.up("AltLeft");
  await new Promise((r) => setTimeout(r, 500));
  check("Alt+Left does not leave the page", page.url() === url, page.url());

  await page.keyboard.press("Space");
  await page.waitForFunction(() => /Distance/.test(document.getElementById("stats").textContent));
  const stats = await page.$eval("#stats", (s) => s.textContent);
  const km = Number(/Distance: ([0-9.]+) km/.exec(stats)[1]);
  check("the statistics on the page show a distance above 0", km > 0, stats.replace(/\n/g, "; "));
  check("space did not scroll the page", (await page.evaluate(() => window.scrollY)) === 0);
  check("the page offers to drive again", await page.$eval("#again", (b) => !b.hidden));

  const input = await page.$("#recording");
  await input.uploadFile(path.join(webdir, "index.html"));
  await page.waitForFunction(() => /not a recording/.test(document.getElementById("stats").textContent));
  check("a file that is no recording is refused with a message",
    !(await page.evaluate(() => running)), await page.$eval("#stats", (s) => s.textContent));
  await input.uploadFile(recording);
  await page.waitForFunction(() => /Replay:/.test(document.getElementById("stats").textContent),
    { timeout: 60000 });
  const replay = await page.$eval("#stats", (s) => s.textContent);
  check("the page replays a desktop recording with its frames and statistics",
    /, 0 of those hashed unlike the recording; the statistics are those recorded/.test(replay),
    replay.replace(/\n/g, "; "));

  await page.goto(`${url}?track=town`);
  const direct = await page.waitForFunction(
    () => typeof running !== "undefined" && running && document.getElementById("track").value,
    { timeout: 20000 }).then((v) => v.jsonValue(), () => "");
  check("index.html?track=town starts a drive of town", direct === "town", direct);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
