// The page in headless Chromium: formulas typed into cells give what the
// native libraries give, dependent cells recalculate, a dropped .wasm file
// adds its functions, and errors are the grid's error values. The native
// results come from native_calls of the native build (NATIVE_BUILD, else
// build/ of the source tree). Saves a screenshot into dist/, and into
// docs/web-sheet.png, the one the docs show, only with SCREENSHOT_TO_DOCS=1.
//
// Needs dist/ (node build.mjs) and Debian's chromium (CHROMIUM to override).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { serve, launch, dist } from "./browser.mjs";
import { EXAMPLES, serial } from "../src/examples.js";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const nativeBuild = path.resolve(process.env.NATIVE_BUILD ?? path.join(root, "build"));
// A test run leaves the source tree as it was, unless asked to renew the docs' picture.
const screenshot = process.env.SCREENSHOT_TO_DOCS === "1"
  ? path.join(root, "docs/web-sheet.png")
  : path.join(dist, "web-sheet.png");

// Results of the native library for calls given as [export or display name, ...args].
function native(library, calls) {
  const word = (a) => {
    if (a === null) return "-";
    if (typeof a === "number") {
      const v = new DataView(new ArrayBuffer(8));
      v.setFloat64(0, a);
      return "n" + v.getBigUint64(0).toString(16).padStart(16, "0");
    }
    return "t" + [...a].map((c) => c.charCodeAt(0).toString(16).padStart(2, "0")).join("");
  };
  const out = execFileSync(path.join(nativeBuild, "tests/native_calls"), [path.join(nativeBuild, library)], {
    input: calls.map((c) => [c[0], ...c.slice(1).map(word)].join(" ")).join("\n") + "\n",
    encoding: "latin1",
  }).trim().split("\n");
  return out.map((line) => {
    if (line[0] === "n") {
      const v = new DataView(new ArrayBuffer(8));
      v.setBigUint64(0, BigInt("0x" + line.slice(1)));
      return v.getFloat64(0);
    }
    if (line[0] === "t") return String.fromCharCode(...(line.slice(1).match(/../g) ?? []).map((h) => parseInt(h, 16)));
    throw new Error(`native_calls: ${line}`);
  });
}
const LIBRARIES = { Rot13: "halfturn/libhalfturn.so" };
const libraryOf = (name) => LIBRARIES[name] ?? "chronal/libchronal.so";

let server;
let chromium;
let page;

// Types a formula or value into a cell as a user does: select it, type,
// Enter; then waits until the cell holds what was typed.
async function typeInto(cell, text) {
  await page.evaluate((c) => window.addinPage.univerAPI.getActiveWorkbook().getActiveSheet().getRange(c).activate(), cell);
  await page.keyboard.type(text, { delay: 10 });
  await page.keyboard.press("Enter");
  const held = (c) => {
    const data = window.addinPage.univerAPI.getActiveWorkbook().getActiveSheet().getRange(c).getCellData();
    return data?.f ?? (data?.v === undefined ? null : String(data.v));
  };
  await page.waitForFunction((c, t, f) => new Function(`return (${f})`)()(c) !== null, { timeout: 10000 }, cell, text,
    held.toString()).catch(() => {});
  const got = await page.evaluate((c, f) => new Function(`return (${f})`)()(c), cell, held.toString());
  // Univer writes function names and references in upper case.
  if (text.startsWith("=")) assert.equal(got?.toUpperCase(), text.toUpperCase(), `${cell} holds what was typed`);
}

// The value of a cell once the formula engine has settled: the same twice,
// 200 ms apart.
async function valueOf(cell) {
  const read = () => page.evaluate((c) => window.addinPage.univerAPI.getActiveWorkbook().getActiveSheet().getRange(c).getValue(), cell);
  let last = await read();
  for (let tries = 0; tries < 50; ++tries) {
    await new Promise((resolve) => setTimeout(resolve, 200));
    const now = await read();
    if (Object.is(now, last) && now !== null && now !== undefined) return now;
    last = now;
  }
  return last;
}

before(async () => {
  readFileSync(path.join(dist, "index.html")); // built?
  server = await serve();
  chromium = await launch();
  page = await chromium.browser.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => window.addinPage !== undefined, { timeout: 120000 });
  await page.evaluate(() => window.addinPage.ready);
});

after(async () => {
  await chromium?.close();
  server?.close();
});

test("the example sheet: every function on the README's dates, as README and native say", async () => {
  const expectedNative = EXAMPLES.map(([name, args]) =>
    native(libraryOf(name), [[name, ...args.map((a) => (typeof a === "string" && name !== "Rot13" ? serial(a) : a))]])[0]);
  for (let i = 0; i < EXAMPLES.length; ++i) {
    const [name, args, readme] = EXAMPLES[i];
    const got = await valueOf(`E${i + 2}`);
    assert.equal(got, readme, `${name}(${args.join("; ")})`);
    assert.equal(got, expectedNative[i], `${name}(${args.join("; ")}) native`);
  }
});

test("formulas typed in any letter case give the native results", async () => {
  // Column H: one formula per example row, spelled in lower or mixed case.
  const typed = EXAMPLES.map(([name, args], i) => {
    const refs = args.map((_, k) => `${"BCD"[k]}${i + 2}`).join(",");
    const spelled = i % 2 === 0 ? name.toLowerCase() : name.toUpperCase();
    return { cell: `H${i + 2}`, formula: `=${spelled}(${refs})`, name, args };
  });
  for (const t of typed) await typeInto(t.cell, t.formula);
  for (const t of typed) {
    const args = t.args.map((a) => (typeof a === "string" && t.name !== "Rot13" ? serial(a) : a));
    const [expected] = native(libraryOf(t.name), [[t.name, ...args]]);
    assert.equal(await valueOf(t.cell), expected, t.formula);
  }
});

test("errors are the grid's error values, never a number", async () => {
  const cases = [
    ["=Monate(B5;C5;1)", /^#/], // the German separator: Univer's separator is the comma
    ["=Monate(B5,C5,1,2)", /^#N\/A$/],
    ['=Rot13("5 €")', /^#VALUE!$/],
    ['=Monate("x",1,1)', /^#VALUE!$/],
    ["=TageImMonat(1/0)", /^#DIV\/0!$/],
    ["=WochenImJahr(B2:B3)", /^#VALUE!$/],
    // A text result that spells an error value is read as that error value.
    ['=Rot13("#INYHR!")', /^#VALUE!$/],
  ];
  for (const [i, [formula]] of cases.entries()) await typeInto(`J${i + 2}`, formula);
  for (const [i, [formula, error]] of cases.entries()) {
    const got = await valueOf(`J${i + 2}`);
    assert.match(String(got), error, `${formula} gave ${got}`);
  }
});

test("a changed input recalculates the cells that depend on it", async () => {
  // Monate(B5; C5; 1) in E5; a new first date: 1999-11-30.
  await typeInto("B5", "1999-11-30");
  const entered = await valueOf("B5");
  assert.equal(typeof entered, "number");
  const [expected] = native("chronal/libchronal.so", [["Monate", entered, serial("2000-02-29"), 1]]);
  assert.equal(expected, 3);
  assert.equal(await valueOf("E5"), expected);
  assert.equal(await valueOf("H5"), expected);
  // Back to the README's date, and its result, before the screenshot.
  await typeInto("B5", "2000-01-31");
  assert.equal(await valueOf("E5"), 1);
});

test("examples/greeting dropped on the page: its functions join the workbook", async () => {
  await page.evaluate(async () => {
    const bytes = await (await fetch("greeting.wasm")).arrayBuffer();
    const drop = new DataTransfer();
    drop.items.add(new File([bytes], "greeting.wasm", { type: "application/wasm" }));
    document.dispatchEvent(new DragEvent("drop", { dataTransfer: drop, bubbles: true, cancelable: true }));
  });
  await page.waitForFunction(() => window.addinPage.loaded.some((a) => a.name === "greeting.wasm"));
  await typeInto("A16", "Jürgen");
  await typeInto("B16", "=hallo(A16)");
  await typeInto("C16", "=Zweimal(21)");
  assert.equal(await valueOf("B16"), "Hallo, Jürgen!");
  assert.equal(await valueOf("C16"), 42);
});

test("docs/web.md's table of dates: Univer's DATE serials and the add-ins' serials", async () => {
  const page_ = readFileSync(path.join(root, "docs/web.md"), "utf8");
  const table = page_.slice(page_.indexOf("### Dates"));
  const months = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
    "October", "November", "December"];
  const rows = [...table.matchAll(/^\| (\d+) (\w+) (\d{4}) \| (\d+)[^|]* \| (\d+|none) \|$/gm)];
  assert.ok(rows.length >= 5, "the table of dates");
  for (const [i, [, d, month, y]] of rows.entries()) {
    await typeInto(`T${i + 2}`, `=DATE(${y},${months.indexOf(month) + 1},${d})`);
  }
  for (const [i, [line, d, month, y, univer, ours]] of rows.entries()) {
    assert.equal(await valueOf(`T${i + 2}`), Number(univer), line);
    if (ours !== "none") {
      const iso = `${y}-${String(months.indexOf(month) + 1).padStart(2, "0")}-${d.padStart(2, "0")}`;
      assert.equal(serial(iso), Number(ours), line);
    }
  }
});

test("a .wasm file picked with the button: its functions join a fresh workbook", async () => {
  const picked = await chromium.browser.newPage();
  try {
    await picked.goto(server.url);
    await picked.waitForFunction(() => window.addinPage !== undefined, { timeout: 120000 });
    await picked.evaluate(() => window.addinPage.ready);
    const input = await picked.$("#pick");
    await input.uploadFile(path.join(dist, "greeting.wasm"));
    await picked.waitForFunction(() => window.addinPage.loaded.some((a) => a.name === "greeting.wasm"));
    const value = await picked.evaluate(async () => {
      const sheet = window.addinPage.univerAPI.getActiveWorkbook().getActiveSheet();
      sheet.getRange("A30").setValue({ f: "=ZWEIMAL(2.5)" });
      await new Promise((resolve) => setTimeout(resolve, 500));
      return sheet.getRange("A30").getValue();
    });
    assert.equal(value, 5);
  } finally {
    await picked.close();
  }
});

test("the German help: the catalogue's description and parameters where the grid shows help", async () => {
  await page.evaluate(() => window.addinPage.univerAPI.getActiveWorkbook().getActiveSheet().getRange("A20").activate());
  await page.keyboard.type("=Monate(");
  await page.waitForFunction(() => document.body.innerText.includes("Bestimmt die Monatsdifferenz zweier Daten"), { timeout: 10000 });
  const help = await page.evaluate(() => document.body.innerText);
  assert.match(help, /Datum 1/);
  await page.screenshot({ path: screenshot });
  await page.keyboard.press("Escape");
});
