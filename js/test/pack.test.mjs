// The package a user takes: `npm pack` makes a tarball that installs offline
// into an empty folder, where its types and its code load a module.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { modules } from "./modules.mjs";

const packageDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

test("npm pack, then npm install --offline into an empty folder, then a call", () => {
  const work = mkdtempSync(path.join(tmpdir(), "addin-pack-"));
  try {
    const npm = (args, cwd) => execFileSync("npm", [...args, "--no-audit", "--no-fund", "--loglevel=error"], { cwd, encoding: "utf8" });
    const tarball = npm(["pack", "--pack-destination", work], packageDir).trim().split("\n").pop();
    const user = path.join(work, "user");
    execFileSync("mkdir", [user]);
    npm(["install", "--offline", path.join(work, tarball)], user);
    const installed = readdirSync(path.join(user, "node_modules/addin-wasm")).sort();
    assert.deepEqual(installed, ["addin.d.ts", "addin.js", "package.json"]);
    writeFileSync(
      path.join(user, "use.mjs"),
      `import { loadAddin } from "addin-wasm";
const dates = await loadAddin(process.argv[2]);
console.log(dates.call("Monate", new Date("2000-01-31"), new Date("2000-02-29"), 1));`,
    );
    assert.equal(execFileSync("node", ["use.mjs", modules.chronal], { cwd: user, encoding: "utf8" }), "1\n");
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});
