// main.js - the page: a Univer workbook in German with the add-ins chronal
// and halfturn, an example sheet of every function, and any .wasm add-in
// dropped on the page or picked joins the workbook.
import { createUniver, LocaleType, mergeLocales } from "@univerjs/presets";
import { UniverSheetsCorePreset } from "@univerjs/preset-sheets-core";
import sheetsCoreDeDE from "@univerjs/preset-sheets-core/locales/de-DE";
import "@univerjs/preset-sheets-core/lib/index.css";

import { loadAddin } from "../../js/addin.js";
import { registerAddin } from "./sheet.js";
import { exampleSheet } from "./examples.js";

const status = document.getElementById("status");
const say = (text) => {
  status.textContent = text;
};

const { univerAPI } = createUniver({
  locale: LocaleType.DE_DE,
  locales: { [LocaleType.DE_DE]: mergeLocales(sheetsCoreDeDE) },
  presets: [UniverSheetsCorePreset({ container: "grid" })],
});

const loaded = [];

async function addAddin(name, source) {
  const addin = await loadAddin(source);
  const names = registerAddin(univerAPI, addin);
  loaded.push({ name, addin, names });
  say(`Geladen: ${loaded.map((a) => `${a.name} (${a.names.join(", ")})`).join("; ")}`);
  return addin;
}

async function addFiles(files) {
  for (const file of files) {
    try {
      await addAddin(file.name, await file.arrayBuffer());
    } catch (e) {
      say(`${file.name}: ${e.message}`);
    }
  }
}

document.getElementById("pick").addEventListener("change", (e) => addFiles(e.target.files));
document.addEventListener("dragover", (e) => e.preventDefault());
document.addEventListener("drop", (e) => {
  e.preventDefault();
  addFiles([...e.dataTransfer.files].filter((f) => f.name.endsWith(".wasm")));
});

const ready = (async () => {
  const chronal = await addAddin("chronal.wasm", new URL("chronal.wasm", location.href));
  const halfturn = await addAddin("halfturn.wasm", new URL("halfturn.wasm", location.href));
  univerAPI.createWorkbook(exampleSheet([chronal, halfturn]));
})();

// For the browser test and the console.
window.addinPage = { univerAPI, loaded, ready, addFiles };
