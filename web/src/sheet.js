// sheet.js - add-in functions as formula functions of a Univer workbook.
//
// Univer looks function names up in upper case, so each function is
// registered under its display name in upper case, and a formula may spell it
// in any letter case. Arguments are Univer's cell values: numbers (dates are
// their serials), texts, booleans, null for an empty cell or a left-out
// argument. What the add-in cannot take becomes an error value of the grid,
// never a number: a wrong count of arguments #N/A, an argument of the wrong
// sort #VALUE!, an error in an argument that error, a result that is no
// finite number #NUM!.

const ERRORS = new Set(["#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#SPILL!", "#CALC!"]);

/** The grid name of a catalogue function: its display name in upper case. */
export function gridName(fn) {
  return fn.displayName.toUpperCase();
}

// The argument value of a cell value for a parameter of that kind, or an
// error value of the grid.
function argumentOf(kind, value) {
  if (Array.isArray(value)) {
    // A range: one cell only.
    if (value.length !== 1 || value[0].length !== 1) return { error: "#VALUE!" };
    value = value[0][0];
  }
  if (value === null || value === undefined || value === "") return { value: null };
  if (typeof value === "string" && ERRORS.has(value)) return { error: value };
  if (typeof value === "boolean") value = kind === "Number" ? Number(value) : value ? "TRUE" : "FALSE";
  if (kind === "Number") {
    return typeof value === "number" ? { value } : { error: "#VALUE!" };
  }
  const text = String(value);
  for (let i = 0; i < text.length; ++i) {
    const c = text.charCodeAt(i);
    if (c === 0 || c > 0xff) return { error: "#VALUE!" };
  }
  return { value: text };
}

/** The formula function of a catalogue function. */
export function formulaFunction(fn) {
  const arity = fn.kinds.length - 1;
  return (...cells) => {
    if (cells.length > arity) return "#N/A";
    const args = [];
    for (let k = 0; k < arity; ++k) {
      const a = argumentOf(fn.kinds[k + 1], cells[k]);
      if (a.error) return a.error;
      args.push(a.value);
    }
    const result = fn.call(...args);
    if (typeof result === "number") return Number.isFinite(result) ? result : "#NUM!";
    return result;
  };
}

/** Univer's description of a catalogue function: the German help. */
export function functionInfo(fn) {
  return {
    functionName: gridName(fn),
    functionType: 15, // user-defined
    description: fn.description,
    abstract: fn.description,
    functionParameter: fn.parameters.map((p) => ({
      name: p.name,
      detail: p.description,
      example: fn.kinds[fn.parameters.indexOf(p) + 1] === "Number" ? "A1" : '"Text"',
      require: 1,
      repeat: 0,
    })),
  };
}

/** Registers every callable function of the add-in; the names registered. */
export function registerAddin(univerAPI, addin) {
  const formula = univerAPI.getFormula();
  const names = [];
  for (const fn of addin.functions) {
    if (!fn.callable) continue;
    formula.registerFunction(gridName(fn), formulaFunction(fn), { description: functionInfo(fn) });
    names.push(gridName(fn));
  }
  return names;
}
