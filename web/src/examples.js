// examples.js - the example sheet: every function of chronal and halfturn
// on the README's example dates, the dates as date cells (their serials,
// shown as dates), each formula beside the result the README gives.

// yyyy-mm-dd as its serial: days since 30 December 1899.
export function serial(iso) {
  const [y, m, d] = iso.split("-").map(Number);
  const t = new Date(0);
  t.setUTCFullYear(y, m - 1, d);
  return Math.round((t.getTime() - Date.UTC(1899, 11, 30)) / 86400000);
}

// The README's examples: function, arguments (dates as yyyy-mm-dd), result.
export const EXAMPLES = [
  ["Wochen", ["2021-01-14", "2021-01-04", 0], -1],
  ["Wochen", ["2021-01-10", "2021-01-11", 1], 1],
  ["Monate", ["2000-01-31", "2000-02-29", 0], 0],
  ["Monate", ["2000-01-31", "2000-02-29", 1], 1],
  ["Jahre", ["1999-06-15", "2001-06-14", 0], 1],
  ["Jahre", ["1999-06-15", "2001-06-14", 1], 2],
  ["IstSchaltJahr", ["2000-02-15"], 1],
  ["TageImMonat", ["1900-02-01"], 28],
  ["TageImJahr", ["2100-07-01"], 365],
  ["WochenImJahr", ["2020-06-01"], 53],
  ["Rot13", ["Hello, World!"], "Uryyb, Jbeyq!"],
  ["Rot13", ["Grüße 2000"], "Teüßr 2000"],
];

const COLUMNS = "ABCDEF";
const DATE_FORMAT = { n: { pattern: "yyyy-mm-dd" } };
const bold = { bl: 1 };

// The workbook data: row 0 headings, then one example a row: function,
// up to three arguments in B..D, the formula in E, the README's result in F.
export function exampleSheet(addins) {
  const texts = new Set(addins.flatMap((a) => a.functions.filter((f) => f.kinds[1] === "Text").map((f) => f.displayName)));
  const cellData = { 0: {} };
  ["Funktion", "Argument 1", "Argument 2", "Argument 3", "Formel", "README"].forEach((v, c) => {
    cellData[0][c] = { v, s: bold };
  });
  EXAMPLES.forEach(([name, args, result], i) => {
    const r = i + 1;
    const row = { 0: { v: name } };
    args.forEach((a, k) => {
      const isDate = typeof a === "string" && !texts.has(name);
      row[k + 1] = isDate ? { v: serial(a), s: DATE_FORMAT } : { v: a };
    });
    const refs = args.map((_, k) => `${COLUMNS[k + 1]}${r + 1}`).join(",");
    row[4] = { f: `=${name}(${refs})` };
    row[5] = { v: result };
    cellData[r] = row;
  });
  return {
    id: "addins",
    name: "Add-ins",
    locale: "deDE",
    sheetOrder: ["beispiele"],
    sheets: {
      beispiele: {
        id: "beispiele",
        name: "Beispiele",
        rowCount: 200,
        columnCount: 26,
        cellData,
        columnData: { 0: { w: 120 }, 1: { w: 100 }, 2: { w: 100 }, 3: { w: 100 }, 4: { w: 130 }, 5: { w: 110 } },
      },
    },
  };
}
