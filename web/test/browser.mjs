// browser.mjs - the page in headless Chromium for the tests: dist/ served
// by a static server and Debian's chromium driven by puppeteer-core.
import { createServer } from "node:http";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";

export const dist = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../dist");

// The page served as the README says, by Python's static server, on a free port.
export async function serve() {
  const port = await new Promise((resolve) => {
    const probe = createServer().listen(0, "127.0.0.1", () => {
      const { port: free } = probe.address();
      probe.close(() => resolve(free));
    });
  });
  const server = spawn("python3", ["-m", "http.server", "--bind", "127.0.0.1", "-d", dist, String(port)], {
    stdio: "ignore",
  });
  const url = `http://127.0.0.1:${port}/`;
  for (let tries = 0; ; ++tries) {
    try {
      if ((await fetch(url)).ok) break;
    } catch (e) {
      if (tries > 100) throw new Error(`python3 -m http.server did not answer on ${url}: ${e.message}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return { url, close: () => server.kill() };
}

export async function launch() {
  const profile = mkdtempSync(path.join(tmpdir(), "addin-chromium-"));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      `--user-data-dir=${profile}`, "--window-size=1200,800"],
    defaultViewport: { width: 1200, height: 800 },
  });
  return { browser, close: async () => { await browser.close(); rmSync(profile, { recursive: true, force: true }); } };
}
