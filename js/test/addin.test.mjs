// The package on the modules of the wasm build: catalogue, calls, errors in
// the native host's words, texts, column calls.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";

import { loadAddin, latin1Decode, dateToSerial, serialToDate } from "../addin.js";
import { modules } from "./modules.mjs";

const chronal = await loadAddin(modules.chronal);
const halfturn = await loadAddin(await readFile(modules.halfturn));

// yyyy-mm-dd as a Date at UTC midnight.
const day = (iso) => new Date(`${iso}T00:00:00Z`);

test("the catalogue: names, kinds and the German help, decoded from ISO 8859-1", () => {
  // The README's function table.
  const table = [
    ["Wochen", "VyDate_GetDiffWeeks", 3],
    ["Monate", "VyDate_GetDiffMonths", 3],
    ["Jahre", "VyDate_GetDiffYears", 3],
    ["IstSchaltJahr", "VyDate_IsLeapYear", 1],
    ["TageImMonat", "VyDate_DaysInMonth", 1],
    ["TageImJahr", "VyDate_DaysInYear", 1],
    ["WochenImJahr", "VyDate_WeeksInYear", 1],
  ];
  assert.deepEqual(
    chronal.functions.map((f) => [f.displayName, f.exportName, f.parameters.length]),
    table,
  );
  for (const f of chronal.functions) {
    assert.deepEqual(f.kinds, Array(f.parameters.length + 1).fill("Number"));
    assert.ok(f.callable);
  }
  assert.deepEqual(
    chronal.function("Monate").parameters.map((p) => p.name),
    ["Datum 1", "Datum 2", "Art"],
  );
  assert.equal(chronal.function("Wochen").parameters[0].description, "J\u00fcngeres Datum f\u00fcr die Wochendifferenz");
  const [rot13] = halfturn.functions;
  assert.deepEqual(
    [rot13.displayName, rot13.exportName, rot13.kinds, rot13.parameters],
    ["Rot13", "Rot13", ["Text", "Text"], [{ name: "Text", description: "Der Text der rotiert werden soll" }]],
  );
  assert.equal(
    rot13.description,
    "ROT13 Algorithmus, jedes alphabetische Zeichen des Textes wird um 13 im Alphabet rotiert.",
  );
});

test("the README's examples, dates as Dates and as serials, on a freshly loaded module", async () => {
  // GetFunctionCount links serials to the library's day numbers: a module
  // whose catalogue was read out of order would put serial 0 in year 0.
  const fresh = await loadAddin(modules.chronal);
  const rows = [
    ["Wochen", "2021-01-14", "2021-01-04", 0, -1],
    ["Wochen", "2021-01-10", "2021-01-11", 1, 1],
    ["Monate", "2000-01-31", "2000-02-29", 0, 0],
    ["Monate", "2000-01-31", "2000-02-29", 1, 1],
    ["Jahre", "1999-06-15", "2001-06-14", 0, 1],
    ["Jahre", "1999-06-15", "2001-06-14", 1, 2],
    ["IstSchaltJahr", "2000-02-15", 1],
    ["TageImMonat", "1900-02-01", 28],
    ["TageImJahr", "2100-07-01", 365],
    ["WochenImJahr", "2020-06-01", 53],
  ];
  for (const [name, ...rest] of rows) {
    const expected = rest.pop();
    const args = rest.map((a) => (typeof a === "string" ? day(a) : a));
    assert.equal(fresh.call(name, ...args), expected, `${name}(${rest.join("; ")})`);
    const serials = args.map((a) => (a instanceof Date ? dateToSerial(a) : a));
    assert.equal(fresh.function(name).call(...serials), expected, `${name} on serials ${serials}`);
  }
  assert.equal(dateToSerial(day("2000-01-01")), 36526);
  assert.equal(serialToDate(36526).toISOString(), "2000-01-01T00:00:00.000Z");
  // The README's ranges: beyond 31 December 65535 counts as that day.
  assert.equal(fresh.call("Wochen", 0, 30000000, 0), 4285714);
  // Display names in any letter case, export names as they are.
  assert.equal(fresh.call("MONATE", 36556, 36585, 1), 1);
  assert.equal(fresh.call("wochenimjahr", 43983), 53);
  assert.equal(fresh.call("VyDate_DaysInYear", 36526), 366);
  assert.equal(fresh.call("Monate", 0, 30000000, 0), 763632);
  assert.equal(fresh.call("Monate", 0, 23242572, 0), 763632);
});

test("missing arguments are null pointers: the values each function assumes", () => {
  // A missing Art is 0; a missing single date is serial 0 (30 December 1899).
  assert.equal(chronal.call("Monate", 36556, 36585, null), chronal.call("Monate", 36556, 36585, 0));
  assert.equal(chronal.call("Monate", 36556, 36585, undefined), 0);
  assert.equal(chronal.call("TageImMonat", null), 31);
  // A missing difference date is 31 December of year 0, serial -693594.
  assert.equal(chronal.call("Monate", null, 0, 0), chronal.call("Monate", -693594, 0, 0));
  assert.equal(halfturn.call("Rot13", null), "");
});

test("argument errors in the native host's words", () => {
  const cases = [
    [() => chronal.call("Monate", 1, 2), TypeError, "Monate takes 3 arguments, not 2: Monate(Datum 1; Datum 2; Art)"],
    [() => chronal.call("TageImJahr"), TypeError, "TageImJahr takes 1 argument, not 0: TageImJahr(Datum)"],
    [
      () => chronal.call("Jahre", 1, "2000-01-01", 0),
      TypeError,
      "argument 2 of Jahre (Datum 2): a Number takes a number or a Date, not string",
    ],
    [() => halfturn.call("Rot13", 13), TypeError, "argument 1 of Rot13 (Text): a Text takes a string, not number"],
    [
      () => halfturn.call("Rot13", "5 \u20ac"),
      RangeError,
      'argument 1 of Rot13 (Text): "5 \u20ac" holds "\u20ac" (U+20AC), which ISO 8859-1 cannot hold (only U+0001 to U+00FF)',
    ],
    [
      () => halfturn.call("Rot13", "a\u{1F600}"),
      RangeError,
      'argument 1 of Rot13 (Text): "a\u{1F600}" holds "\u{1F600}" (U+1F600), which ISO 8859-1 cannot hold (only U+0001 to U+00FF)',
    ],
    [
      () => halfturn.call("Rot13", "a\0b"),
      RangeError,
      'argument 1 of Rot13 (Text): "a\0b" holds a NUL character, which a text cannot carry',
    ],
    // Shown as its first 80 bytes of UTF-8: the euro sign cut after one byte.
    [
      () => halfturn.call("Rot13", "x".repeat(79) + "\u20ac"),
      RangeError,
      `argument 1 of Rot13 (Text): "${"x".repeat(79)}\\xE2..." holds "\u20ac" (U+20AC), which ISO 8859-1 cannot hold (only U+0001 to U+00FF)`,
    ],
    [() => chronal.call("Monat", 1), Error, 'no function "Monat" in the add-in; there are: Wochen, Monate, Jahre, IstSchaltJahr, TageImMonat, TageImJahr, WochenImJahr'],
  ];
  for (const [call, type, message] of cases) {
    assert.throws(call, (e) => e instanceof type && e.message === message, message);
  }
});

test("texts: every byte value, every length up to 700, far beyond the 256-byte buffer", () => {
  // U+0001..U+00FF are the bytes 0x01..0xFF; only ASCII letters move.
  const all = Array.from({ length: 255 }, (_, i) => String.fromCharCode(i + 1)).join("");
  const rotated = all.replace(/[a-z]/gi, (c) => {
    const base = c <= "Z" ? 65 : 97;
    return String.fromCharCode(((c.charCodeAt(0) - base + 13) % 26) + base);
  });
  assert.equal(halfturn.call("Rot13", all), rotated);
  for (let n = 0; n <= 700; ++n) {
    const text = all.repeat(3).slice(0, n);
    const once = halfturn.call("Rot13", text);
    assert.equal(once.length, n);
    assert.equal(halfturn.call("Rot13", once), text, `length ${n}`);
  }
  const mib = "Grüße, Welt! ".repeat(80660);
  assert.equal(halfturn.call("Rot13", halfturn.call("Rot13", mib)), mib);
});

test("ISO 8859-1 is decoded byte for byte, not as windows-1252", () => {
  const bytes = Uint8Array.from({ length: 256 }, (_, i) => i);
  const text = latin1Decode(bytes);
  assert.equal(text.length, 256);
  for (let i = 0; i < 256; ++i) assert.equal(text.charCodeAt(i), i);
  assert.equal(latin1Decode(new Uint8Array(100000).fill(0xe4)), "\u00e4".repeat(100000));
});

test("column calls: Float64Array in and out, one call per row, NaN for NaN", () => {
  const n = 10000;
  const d1 = new Float64Array(n);
  const d2 = new Float64Array(n);
  for (let i = 0; i < n; ++i) {
    d1[i] = 36526 + ((i * 7919) % 3000) - 1500.5;
    d2[i] = 36526 + ((i * 104729) % 4000);
  }
  d1[17] = NaN;
  d2[4095] = NaN;
  d2[4096] = Infinity;
  for (const art of [0, 1, null]) {
    const out = chronal.column("Monate", d1, d2, art);
    assert.ok(out instanceof Float64Array);
    assert.equal(out.length, n);
    for (let i = 0; i < n; ++i) {
      const expected = Number.isNaN(d1[i]) || Number.isNaN(d2[i]) ? NaN : chronal.call("Monate", d1[i], d2[i], art);
      assert.equal(out[i], expected, `row ${i}, Art ${art}`);
    }
  }
  // Arrays of numbers, Dates and nulls; a missing row is NaN there.
  assert.deepEqual(
    Array.from(chronal.column("TageImMonat", [day("2024-02-10"), 36526, null])),
    [29, 31, NaN],
  );
  assert.deepEqual(chronal.column("TageImJahr", new Float64Array(0)), new Float64Array(0));
  assert.throws(() => halfturn.column("Rot13", ["a"]), /a column call takes Numbers only/);
  assert.throws(() => chronal.column("Wochen", [1, 2], [1], 0), /a column of 1 rows, not 2/);
});

test("examples/greeting: a module any author builds with the kit", async () => {
  const greeting = await loadAddin(modules.greeting);
  assert.deepEqual(
    greeting.functions.map((f) => [f.displayName, f.kinds, f.description]),
    [
      ["Hallo", ["Text", "Text"], "Begr\u00fc\u00dft jemanden"],
      ["Zweimal", ["Number", "Number"], "Verdoppelt eine Zahl"],
    ],
  );
  assert.equal(greeting.call("Hallo", "Jürgen"), "Hallo, Jürgen!");
  assert.equal(greeting.call("Hallo", null), "Hallo, !");
  assert.equal(greeting.call("Zweimal", 21), 42);
  // Cut short where the promised buffer ends: 255 characters, or the name's length.
  assert.equal(greeting.call("Hallo", "a".repeat(300)), "Hallo, " + "a".repeat(293));
  assert.equal(greeting.call("Hallo", "a".repeat(250)), "Hallo, " + "a".repeat(248));
});

test("loading: bytes, paths, URLs; a module that is no add-in says what it lacks", async () => {
  const bytes = await readFile(modules.chronal);
  for (const source of [bytes, bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length), new URL(`file://${modules.chronal}`), await WebAssembly.compile(bytes)]) {
    assert.equal((await loadAddin(source)).call("WochenImJahr", 43983), 53);
  }
  // The smallest module: the eight-byte header only.
  await assert.rejects(loadAddin(new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0])), /does not export memory/);
  await assert.rejects(loadAddin(42), /loadAddin takes bytes, a URL or a WebAssembly.Module, not number/);
});

test("a function that grows the memory: its result read after the call, the area found again", async () => {
  const growing = await loadAddin(modules.growing);
  for (let n = 0; n < 40; ++n) {
    const text = "\u00e4bc".repeat(n * 300);
    assert.equal(growing.call("Wachsen", text), text, `call ${n}`);
  }
  assert.equal(growing.call("wachsen", null), "");
});

test("the host's fixture add-in as a module: ISO 8859-1 both ways, numbers, nulls", async () => {
  const good = await loadAddin(modules.good);
  assert.deepEqual(good.functions.map((f) => f.displayName), ["Gross", "L\u00e4nge", "Summe"]);
  // Every byte from 0x01 up in upper case as ISO 8859-1 has it: a-z and
  // U+00E0..U+00FE but U+00F7 have their capital 0x20 below.
  const all = Array.from({ length: 255 }, (_, i) => String.fromCharCode(i + 1)).join("");
  const upper = [...all]
    .map((c) => {
      const x = c.charCodeAt(0);
      const lower = (x >= 0x61 && x <= 0x7a) || (x >= 0xe0 && x <= 0xfe && x !== 0xf7);
      return String.fromCharCode(lower ? x - 0x20 : x);
    })
    .join("");
  assert.equal(good.call("gross", all), upper);
  assert.equal(good.call("L\u00e4nge", all), 255);
  assert.equal(good.call("Summe", 0.1, 0.2), 0.1 + 0.2);
  assert.equal(good.call("Summe", null, 2), 2);
});
