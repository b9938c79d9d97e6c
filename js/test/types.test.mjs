// The TypeScript declarations compile, strict, against a use of the package
// as a user writes it (test/types.ts), and reject a wrong argument.
import { test } from "node:test";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, copyFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const packageDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

test("addin.d.ts: tsc --strict compiles a user's code", () => {
  const work = mkdtempSync(path.join(tmpdir(), "addin-types-"));
  try {
    mkdirSync(path.join(work, "node_modules"));
    symlinkSync(packageDir, path.join(work, "node_modules/addin-wasm"), "dir");
    copyFileSync(path.join(packageDir, "test/types.ts"), path.join(work, "types.ts"));
    execFileSync(path.join(packageDir, "node_modules/.bin/tsc"),
      ["--strict", "--noEmit", "--target", "es2022", "--module", "nodenext", "--moduleResolution", "nodenext",
        "--lib", "es2022,dom", "types.ts"],
      { cwd: work, encoding: "utf8" });
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});
