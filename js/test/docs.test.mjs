// The JavaScript examples of docs/web.md, run as printed: each ```js block
// that a ```text block follows runs in Node from the repository root, with
// "addin-wasm" resolving to this package, and prints exactly that text.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { sourceRoot } from "./modules.mjs";

const page = readFileSync(path.join(sourceRoot, "docs/web.md"), "utf8");
const examples = [...page.matchAll(/```js\n([\s\S]*?)```\n\n```text\n([\s\S]*?)```/g)];

test("docs/web.md: every JavaScript example prints what the page shows", () => {
  assert.ok(examples.length >= 1, "no example found");
  const work = mkdtempSync(path.join(tmpdir(), "addin-docs-"));
  try {
    mkdirSync(path.join(work, "node_modules"));
    symlinkSync(path.join(sourceRoot, "js"), path.join(work, "node_modules/addin-wasm"), "dir");
    for (const [i, [, code, expected]] of examples.entries()) {
      const file = path.join(work, `example${i}.mjs`);
      writeFileSync(file, code);
      assert.equal(execFileSync("node", [file], { cwd: sourceRoot, encoding: "utf8" }), expected);
    }
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});
