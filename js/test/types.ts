// Compiled (never run) by types.test.mjs with tsc --strict: the declarations
// describe the package as a user calls it.
import { loadAddin, dateToSerial, serialToDate, latin1Decode, type Addin, type AddinFunction } from "addin-wasm";

async function use(bytes: Uint8Array): Promise<number> {
  const dates: Addin = await loadAddin(bytes);
  const monate: AddinFunction = dates.function("Monate");
  const n = monate.call(new Date(2000, 0, 31), 36585, null);
  const column: Float64Array = dates.column("Monate", new Float64Array([1]), [2, new Date(), null], 0);
  const names: string[] = dates.functions.map((f) => `${f.displayName}(${f.parameters.map((p) => p.name).join("; ")})`);
  const text: string = latin1Decode(new Uint8Array([0xe4])) + serialToDate(dateToSerial(new Date())).toISOString();
  return (typeof n === "number" ? n : 0) + column[0] + names.length + text.length;
}

// @ts-expect-error a Text or Number takes no object
loadAddin("chronal.wasm").then((a) => a.call("Rot13", { text: "x" }));

export { use };
