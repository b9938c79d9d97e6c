// addin.js - any add-in of the protocol, built as a WebAssembly module, in
// JavaScript: loadAddin reads its catalogue and returns its functions.
//
// A call places every pointer in the area the module's AddinScratch gives
// (addin/addin.h, version 2): the result slot first, then each argument; a
// missing argument (null or undefined) is a null pointer. Numbers are
// 64-bit doubles, Dates become serials (days since 30 December 1899, UTC,
// the time of day as the fraction), texts are NUL-terminated ISO 8859-1.
// Runs unchanged in Node and in browsers.

export const CATALOGUE_BUFFER_SIZE = 256;
export const KINDS_BUFFER_SIZE = 256;
export const TEXT_RESULT_SIZE = 256;
export const MAX_CALL_PARAMS = 8;

const KIND_NAMES = ["Number", "Text"];
const MS_PER_DAY = 86400000;
const SERIAL_ZERO_MS = Date.UTC(1899, 11, 30);
// Rows of a column call placed in the area at a time.
const COLUMN_BLOCK = 4096;

/** The serial of a Date: days since 30 December 1899 UTC; NaN for an invalid Date. */
export function dateToSerial(date) {
  return (date.getTime() - SERIAL_ZERO_MS) / MS_PER_DAY;
}

/** The Date of a serial, at UTC midnight for a whole serial. */
export function serialToDate(serial) {
  return new Date(SERIAL_ZERO_MS + serial * MS_PER_DAY);
}

/** ISO 8859-1 bytes as a string: each byte is the code point of its character. */
export function latin1Decode(bytes) {
  let s = "";
  for (let i = 0; i < bytes.length; i += 8192) {
    s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return s;
}

function typeName(value) {
  if (value === null) return "null";
  if (typeof value === "object") return value.constructor?.name ?? "object";
  return typeof value;
}

function codePointName(cp) {
  return "U+" + cp.toString(16).toUpperCase().padStart(4, "0");
}

// The text as the native host shows it in a message: its first 80 bytes of
// UTF-8, a character cut there shown byte by byte as \xNN.
function quoted(text) {
  const utf8 = new TextEncoder().encode(text);
  if (utf8.length <= 80) return `"${text}"`;
  const head = utf8.subarray(0, 80);
  let shown = "";
  let i = 0;
  const strict = new TextDecoder("utf-8", { fatal: true });
  while (i < head.length) {
    let n = 0;
    for (let k = 1; k <= 4 && i + k <= head.length && n === 0; ++k) {
      try {
        shown += strict.decode(head.subarray(i, i + k));
        n = k;
      } catch {
        // not a whole character yet
      }
    }
    if (n === 0) {
      shown += "\\x" + head[i].toString(16).toUpperCase().padStart(2, "0");
      n = 1;
    }
    i += n;
  }
  return `"${shown}..."`;
}

// The ISO 8859-1 bytes of a string, NUL-terminated, or the reason it has none.
function latin1Encode(text) {
  const bytes = new Uint8Array(text.length + 1);
  for (let i = 0; i < text.length; ++i) {
    const c = text.charCodeAt(i);
    if (c === 0) return { error: "holds a NUL character, which a text cannot carry" };
    if (c > 0xff) {
      const cp = text.codePointAt(i);
      const ch = String.fromCodePoint(cp);
      return {
        error: `holds "${ch}" (${codePointName(cp)}), which ISO 8859-1 cannot hold (only U+0001 to U+00FF)`,
      };
    }
    bytes[i] = c;
  }
  return { bytes };
}

class AddinError extends Error {
  constructor(message) {
    super(message);
    this.name = "AddinError";
  }
}

// Every WASI function a module imports answers ENOSYS (52): an add-in reads
// no files and keeps no settings, so only a C library's unused paths call them.
function wasiStubs(module) {
  const stubs = {};
  for (const i of WebAssembly.Module.imports(module)) {
    if (i.module !== "wasi_snapshot_preview1") {
      throw new AddinError(`the module imports ${i.module}.${i.name}; an add-in imports from WASI only`);
    }
    if (i.kind !== "function") {
      throw new AddinError(`the module imports the ${i.kind} ${i.module}.${i.name}`);
    }
    stubs[i.name] =
      i.name === "proc_exit"
        ? (code) => {
            throw new AddinError(`the add-in exited with status ${code}`);
          }
        : () => 52;
  }
  return { wasi_snapshot_preview1: stubs };
}

async function moduleOf(source) {
  if (source instanceof WebAssembly.Module) return source;
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return WebAssembly.compile(source);
  if (typeof source === "string" || source instanceof URL) {
    const url = source instanceof URL ? source : new URL(source, globalThis.location?.href ?? `file://${process.cwd()}/`);
    if (url.protocol === "file:") {
      const { readFile } = await import("node:fs/promises");
      return WebAssembly.compile(await readFile(url));
    }
    const response = await fetch(url);
    if (!response.ok) throw new AddinError(`${url}: ${response.status} ${response.statusText}`);
    return WebAssembly.compile(await response.arrayBuffer());
  }
  if (typeof Response !== "undefined" && source instanceof Response) {
    return WebAssembly.compile(await source.arrayBuffer());
  }
  throw new AddinError(`loadAddin takes bytes, a URL or a WebAssembly.Module, not ${typeName(source)}`);
}

// The module's memory and AddinScratch: views of the area, made again
// whenever the memory has grown.
class Scratch {
  constructor(exports) {
    this.memory = exports.memory;
    this.scratch = exports.AddinScratch;
    this.base = 0;
    this.size = 0;
  }

  // The area of at least n bytes; its address.
  reserve(n) {
    if (n > this.size || this.u8 === undefined || this.u8.buffer !== this.memory.buffer) {
      const base = this.scratch(n) >>> 0;
      if (base === 0) throw new AddinError(`the add-in's memory cannot grow to ${n} bytes more`);
      this.base = base;
      this.size = n;
      this.remake();
    }
    return this.base;
  }

  remake() {
    this.u8 = new Uint8Array(this.memory.buffer);
    this.f64 = new Float64Array(this.memory.buffer);
    this.u16 = new Uint16Array(this.memory.buffer);
  }

  // The views, made again if the memory has grown since they were made: a
  // function the host calls may grow it too.
  get live() {
    if (this.u8.buffer !== this.memory.buffer) this.remake();
    return this;
  }

  // The NUL-terminated text at address p, at most limit bytes read.
  text(p, limit) {
    const bytes = this.live.u8.subarray(p, p + limit);
    const nul = bytes.indexOf(0);
    return latin1Decode(nul < 0 ? bytes : bytes.subarray(0, nul));
  }
}

function readCatalogue(exports, scratch) {
  const B = CATALOGUE_BUFFER_SIZE;
  // [count u16][index u16][paramIndex u16][paramCount u16] then the buffers.
  const base = scratch.reserve(8 + 4 * B + KINDS_BUFFER_SIZE);
  const exportName = base + 8;
  const displayName = exportName + B;
  const kinds = displayName + B;
  const paramName = kinds + KINDS_BUFFER_SIZE;
  const description = paramName + B;
  exports.GetFunctionCount(base);
  const count = scratch.live.u16[base >> 1];
  const functions = [];
  for (let index = 0; index < count; ++index) {
    scratch.u16[(base >> 1) + 1] = index;
    scratch.u16[(base >> 1) + 3] = 0;
    scratch.u8.fill(0, exportName, exportName + B);
    scratch.u8.fill(0, displayName, displayName + B);
    exports.GetFunctionData(base + 2, exportName, base + 6, kinds, displayName);
    const paramCount = scratch.live.u16[(base >> 1) + 3];
    const row = {
      index,
      exportName: scratch.text(exportName, B),
      displayName: scratch.text(displayName, B),
      kinds: Array.from(scratch.u8.subarray(kinds, kinds + paramCount), (k) => KIND_NAMES[k] ?? `kind ${k}`),
      description: "",
      parameters: [],
    };
    for (let p = 0; p < paramCount; ++p) {
      scratch.u16[(base >> 1) + 2] = p;
      exports.GetParameterDescription(base + 2, base + 4, paramName, description);
      if (p === 0) {
        row.description = scratch.text(description, B);
      } else {
        row.parameters.push({ name: scratch.text(paramName, B), description: scratch.text(description, B) });
      }
    }
    functions.push(row);
  }
  return functions;
}

// Why the row cannot be called, or "".
function notCallable(row, entry) {
  if (typeof entry !== "function") return `the module does not export ${row.exportName}`;
  if (row.kinds.length === 0) return "it has no result";
  if (row.kinds.length > MAX_CALL_PARAMS) {
    return `it has ${row.kinds.length} parameters, more than the ${MAX_CALL_PARAMS} a host calls`;
  }
  const unknown = row.kinds.find((k) => !KIND_NAMES.includes(k));
  return unknown ? `its ${unknown} is neither Number nor Text` : "";
}

const asciiLower = (s) => s.replace(/[A-Z]/g, (c) => String.fromCharCode(c.charCodeAt(0) + 32));

function argumentName(row, k) {
  return `argument ${k + 1} of ${row.displayName} (${row.parameters[k].name})`;
}

function signature(row) {
  return `${row.displayName}(${row.parameters.map((p) => p.name).join("; ")})`;
}

function countError(row, given) {
  const wanted = row.kinds.length - 1;
  return `${row.displayName} takes ${wanted} ${wanted === 1 ? "argument" : "arguments"}, not ${given}: ${signature(row)}`;
}

// The value argument k of row passes: a number, a Uint8Array of text with
// its NUL, or null.
function argumentOf(row, k, value) {
  if (value === null || value === undefined) return null;
  if (row.kinds[k + 1] === "Number") {
    if (typeof value === "number") return value;
    if (value instanceof Date) return dateToSerial(value);
    throw new TypeError(`${argumentName(row, k)}: a Number takes a number or a Date, not ${typeName(value)}`);
  }
  if (typeof value !== "string") {
    throw new TypeError(`${argumentName(row, k)}: a Text takes a string, not ${typeName(value)}`);
  }
  const latin1 = latin1Encode(value);
  if (latin1.error) throw new RangeError(`${argumentName(row, k)}: ${quoted(value)} ${latin1.error}`);
  return latin1.bytes;
}

const align8 = (n) => (n + 7) & ~7;

// A call of a function of Numbers only: each argument straight into its
// slot after the result's, nothing allocated.
function makeNumberCall(row, entry, scratch) {
  const arity = row.kinds.length - 1;
  const pointers = new Array(arity + 1).fill(0);
  const slot = (k, v) => {
    if (typeof v === "number") return v;
    return argumentOf(row, k, v);
  };
  // Place argument k, v, for a result at base; its pointer.
  const place = (base, k, v) => {
    const x = typeof v === "number" ? v : argumentOf(row, k, v);
    if (x === null) return 0;
    scratch.f64[(base >> 3) + k + 1] = x;
    return base + 8 * (k + 1);
  };
  if (arity === 1 || arity === 3) {
    const bytes = 8 * (arity + 1);
    const result = (base) => scratch.live.f64[base >> 3];
    const prepare = () => {
      const base = scratch.reserve(bytes);
      scratch.f64[base >> 3] = NaN;
      return base;
    };
    return arity === 1
      ? function call(a) {
          if (arguments.length !== 1) throw new TypeError(countError(row, arguments.length));
          const base = prepare();
          entry(base, place(base, 0, a));
          return result(base);
        }
      : function call(a, b, c) {
          if (arguments.length !== 3) throw new TypeError(countError(row, arguments.length));
          const base = prepare();
          entry(base, place(base, 0, a), place(base, 1, b), place(base, 2, c));
          return result(base);
        };
  }
  return function call(...args) {
    if (args.length !== arity) throw new TypeError(countError(row, args.length));
    const base = scratch.reserve(8 * (arity + 1));
    const f64 = scratch.f64;
    const first = base >> 3;
    for (let k = 0; k < arity; ++k) {
      const v = slot(k, args[k]);
      if (v === null) {
        pointers[k + 1] = 0;
      } else {
        f64[first + k + 1] = v;
        pointers[k + 1] = base + 8 * (k + 1);
      }
    }
    pointers[0] = base;
    f64[first] = NaN;
    entry(...pointers);
    return scratch.live.f64[first];
  };
}

function makeCall(row, entry, scratch) {
  if (row.kinds.every((k) => k === "Number")) return makeNumberCall(row, entry, scratch);
  const textResult = row.kinds[0] === "Text";
  const arity = row.kinds.length - 1;
  const pointers = new Array(row.kinds.length).fill(0);
  return function call(...args) {
    if (args.length !== arity) throw new TypeError(countError(row, args.length));
    const values = args.map((a, k) => argumentOf(row, k, a));
    // The result slot, then each argument, every one 8-byte aligned.
    let resultSize = textResult ? TEXT_RESULT_SIZE : 8;
    let bytes = 0;
    for (const v of values) {
      if (v instanceof Uint8Array) {
        if (textResult) resultSize = Math.max(resultSize, v.length);
        bytes += align8(v.length);
      } else if (v !== null) {
        bytes += 8;
      }
    }
    const base = scratch.reserve(align8(resultSize) + bytes);
    let at = base + align8(resultSize);
    pointers[0] = base;
    for (let k = 0; k < arity; ++k) {
      const v = values[k];
      if (v === null) {
        pointers[k + 1] = 0;
      } else if (typeof v === "number") {
        scratch.f64[at >> 3] = v;
        pointers[k + 1] = at;
        at += 8;
      } else {
        scratch.u8.set(v, at);
        pointers[k + 1] = at;
        at += align8(v.length);
      }
    }
    if (textResult) {
      scratch.u8[base] = 0;
    } else {
      scratch.f64[base >> 3] = NaN;
    }
    entry(...pointers);
    return textResult ? scratch.text(base, resultSize) : scratch.live.f64[base >> 3];
  };
}

// A loop over n rows of a block: entry(result, arg 1, ...) for row i with
// the result at base + 8 i and argument k at pointer(k, i); unrolled for the
// common arities.
function callerOf(entry, arity, pointer) {
  const p = Array.from({ length: arity }, (_, k) => [pointer(k, 0), pointer(k, 1) - pointer(k, 0)]);
  if (arity === 1) {
    const [[a, da]] = p;
    return (base, n) => {
      for (let i = 0; i < n; ++i) entry(base + 8 * i, a + da * i);
    };
  }
  if (arity === 2) {
    const [[a, da], [b, db]] = p;
    return (base, n) => {
      for (let i = 0; i < n; ++i) entry(base + 8 * i, a + da * i, b + db * i);
    };
  }
  if (arity === 3) {
    const [[a, da], [b, db], [c, dc]] = p;
    return (base, n) => {
      for (let i = 0; i < n; ++i) entry(base + 8 * i, a + da * i, b + db * i, c + dc * i);
    };
  }
  const args = new Array(arity + 1);
  return (base, n) => {
    for (let i = 0; i < n; ++i) {
      args[0] = base + 8 * i;
      for (let k = 0; k < arity; ++k) args[k + 1] = p[k][0] + p[k][1] * i;
      entry(...args);
    }
  };
}

// A call over columns of Numbers: one Float64Array (or array of numbers,
// Dates and nulls) per argument, all of one length, or a single value that
// holds for every row; NaN in a row gives NaN for that row.
function makeColumn(row, entry, scratch) {
  const arity = row.kinds.length - 1;
  return function column(...args) {
    if (args.length !== arity) throw new TypeError(countError(row, args.length));
    if (row.kinds.some((k) => k !== "Number")) {
      throw new TypeError(`${row.displayName} takes or gives a Text: a column call takes Numbers only`);
    }
    let length = -1;
    const columns = args.map((a, k) => {
      if (a instanceof Float64Array || Array.isArray(a)) {
        if (length >= 0 && a.length !== length) {
          throw new RangeError(`${argumentName(row, k)}: a column of ${a.length} rows, not ${length}`);
        }
        length = a.length;
        return a instanceof Float64Array ? a : Float64Array.from(a, (v) => argumentOf(row, k, v) ?? NaN);
      }
      return argumentOf(row, k, a);
    });
    if (length < 0) throw new TypeError(`${row.displayName}: a column call takes at least one column`);
    const out = new Float64Array(length);
    // [result][arg 1]...[arg n], a block of rows each; a single value once,
    // at the start of its block, its pointer the same for every row.
    const block = Math.min(COLUMN_BLOCK, Math.max(length, 1));
    const base = scratch.reserve(8 * block * (arity + 1));
    const first = columns.map((_, k) => base + 8 * (k + 1) * block);
    const step = columns.map((c) => (c instanceof Float64Array ? 8 : 0));
    for (let k = 0; k < arity; ++k) {
      if (!(columns[k] instanceof Float64Array)) scratch.f64[first[k] >> 3] = columns[k] ?? NaN;
    }
    const pointer = (k, i) => (columns[k] === null ? 0 : first[k] + step[k] * i);
    const call = callerOf(entry, arity, pointer);
    for (let start = 0; start < length; start += block) {
      const n = Math.min(block, length - start);
      const f64 = scratch.live.f64;
      for (let k = 0; k < arity; ++k) {
        if (step[k] !== 0) f64.set(columns[k].subarray(start, start + n), first[k] >> 3);
      }
      call(base, n);
      out.set(scratch.live.f64.subarray(base >> 3, (base >> 3) + n), start);
      // NaN in a row gives NaN, whatever the function made of it.
      for (let k = 0; k < arity; ++k) {
        const c = columns[k];
        if (step[k] !== 0) {
          for (let i = 0; i < n; ++i) if (c[start + i] !== c[start + i]) out[start + i] = NaN;
        } else if (c !== null && Number.isNaN(c)) {
          out.fill(NaN, start, start + n);
        }
      }
    }
    return out;
  };
}

/**
 * Loads an add-in module: bytes (ArrayBuffer, a typed array), a URL or path,
 * a fetch Response or a compiled WebAssembly.Module. Calls GetFunctionCount
 * first, then reads every catalogue row.
 */
export async function loadAddin(source) {
  const module = await moduleOf(source);
  const instance = await WebAssembly.instantiate(module, wasiStubs(module));
  const exports = instance.exports;
  for (const name of ["memory", "AddinScratch", "GetFunctionCount", "GetFunctionData", "GetParameterDescription"]) {
    if (exports[name] === undefined) throw new AddinError(`the module does not export ${name}`);
  }
  const scratch = new Scratch(exports);
  const functions = readCatalogue(exports, scratch).map((row) => {
    const entry = exports[row.exportName];
    const reason = notCallable(row, entry);
    const fn = { ...row, callable: reason === "" };
    const refuse = () => {
      throw new AddinError(`${row.displayName} cannot be called: ${reason}`);
    };
    fn.call = reason === "" ? makeCall(row, entry, scratch) : refuse;
    fn.column = reason === "" ? makeColumn(row, entry, scratch) : refuse;
    return Object.freeze(fn);
  });
  // By export name, else by display name in any letter case, as the native host finds them.
  const byExport = new Map(functions.map((f) => [f.exportName, f]));
  const byDisplay = new Map();
  for (const f of functions) {
    if (!byDisplay.has(asciiLower(f.displayName))) byDisplay.set(asciiLower(f.displayName), f);
  }
  const find = (name) => {
    const f = byExport.get(name) ?? byDisplay.get(asciiLower(name));
    if (f === undefined) {
      const names = functions.map((g) => g.displayName).join(", ");
      throw new AddinError(`no function "${name}" in the add-in; ${names ? `there are: ${names}` : "it lists none"}`);
    }
    return f;
  };
  return Object.freeze({
    functions: Object.freeze(functions),
    function: find,
    call: (name, ...args) => find(name).call(...args),
    column: (name, ...args) => find(name).column(...args),
  });
}
