"""Writes a Gnumeric plugin that offers the functions of add-in libraries.

    python3 -m addin.gnumeric LIB... --output DIR [--prefix PREFIX] [--id ID]

DIR receives plugin.xml, which lists every function (Gnumeric reads the list
without running Python), and a Python module that loads the add-ins through
addin and serves the calls. Each function appears under its display name
(after PREFIX), in a category named after its library, with the catalogue's
help texts. Gnumeric finds the plugin when GNUMERIC_PLUGIN_PATH names the
folder that holds DIR, or when DIR is in the user's plugin folder,
~/.gnumeric/<version>/plugins/.

A plugin whose id Gnumeric would also find in another folder (the user's
plugin folder, or one of GNUMERIC_PLUGIN_PATH's) is not written: Gnumeric
1.12.55 crashes on exit when it finds a plugin twice.

The add-ins' paths are written into the plugin as absolute paths: write it
again when an add-in moves or changes its catalogue. A display name that is
also one of Gnumeric's own functions stops the generator; --prefix gives
every name a prefix. That check asks Gnumeric itself: ssconvert recalculates
a sheet that calls each name, with a scratch HOME so that only Gnumeric's own
plugins load.
"""

import argparse
import csv
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape, quoteattr

import addin

PROG = "python3 -m addin.gnumeric"
# Gnumeric's argument type of each kind.
ARGUMENT_TYPES = {"Number": "f", "Text": "s"}
# A name Gnumeric's formula parser reads as a function name.
NAME = re.compile(r"[^\W\d]\w*\Z")

MODULE = '''\
# Written by {prog}: the Gnumeric functions of the add-ins below, listed
# once from their catalogues. Write the plugin again when an add-in changes.
#
# Gnumeric 1.12 crashes on exit unless a plugin module imports Gnumeric.
from Gnumeric import *  # noqa: F401,F403
from Gnumeric import GnumericErrorVALUE
import sys

try:
    import addin
except ImportError:
    sys.path.insert(0, {package_parent!r})
    import addin


def _text(value):
    """A number where a function takes text becomes its text as Gnumeric's
    own text functions write it: whole numbers below 1E+21 in full, others
    in the fewest digits that give the number back, 1E-05 in exponent form.
    The number arrives as a double, so no more digits than a double holds."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return value
    value = float(value)
    if value.is_integer() and abs(value) < 1e21:
        return str(int(value))
    text = repr(value)
    if "e" in text:
        mantissa, exponent = text.split("e")
        text = mantissa + "E" + exponent[0] + exponent[1:].zfill(2)
    return text


def _cell(function, help_text):
    """The function as a cell calls it: a number into a Text parameter is
    its text, as Gnumeric's own functions take it; any error is #VALUE!,
    never a traceback in the cell (a text outside ISO 8859-1, an add-in's
    fault)."""
    texts = [p.kind == "Text" for p in function.parameters]

    def call(*args):
        try:
            return function(*(_text(a) if text else a for text, a in zip(texts, args)))
        except Exception:
            return GnumericErrorVALUE

    call.__doc__ = help_text
    return call


def _keep_until_exit(plugin_id):
    """Gnumeric 1.12.55 shuts its plugins down one by one at exit, and the
    first Python plugin to go unloads the Python loader that the next one
    still calls: ssconvert crashes (SIGSEGV) after writing its output. A
    reference of this module's own keeps the plugin to the end of the
    process, so its shutdown never runs; the process's end frees it."""
    try:
        import ctypes
        process = ctypes.CDLL(None)
        find = process.go_plugins_get_plugin_by_id
        keep = process.g_object_ref
    except (OSError, TypeError, AttributeError):
        return  # not Gnumeric's process, or not one that shows its symbols
    find.restype, find.argtypes = ctypes.c_void_p, [ctypes.c_char_p]
    keep.restype, keep.argtypes = ctypes.c_void_p, [ctypes.c_void_p]
    plugin = find(plugin_id.encode())
    if plugin:
        keep(plugin)


_keep_until_exit({plugin_id!r})


def _functions(path, rows):
    library = addin.load(path)
    return {{name: (types, names, _cell(library[export], help_text))
            for name, export, types, names, help_text in rows}}

'''


def fail(message):
    print(f"{PROG}: {message}", file=sys.stderr)
    sys.exit(1)


def stem(path):
    """The library's name: libchronal.so and chronal.dll give chronal."""
    name = pathlib.Path(path).name.split(".")[0]
    return name[3:] if name.startswith("lib") and len(name) > 3 else name


def identifier(text):
    return re.sub(r"\W", "_", text, flags=re.ASCII)


def help_text(name, function):
    """Gnumeric's help markup: the name with the description, then each
    argument with its description."""
    lines = [f"@GNM_FUNC_HELP_NAME@{name.upper()}:{function.description}"]
    lines += [f"@GNM_FUNC_HELP_ARG@{p.name}:{p.description}" for p in function.parameters]
    return "\n".join(lines)


def argument_names(function):
    # Gnumeric splits the names at commas.
    return ", ".join(p.name.replace(",", " ") for p in function.parameters)


def gnumeric_knows(names):
    """The names that Gnumeric's own functions already use, by asking
    ssconvert: an unknown function gives #NAME?."""
    ssconvert = shutil.which(os.environ.get("SSCONVERT", "ssconvert"))
    if ssconvert is None:
        fail("cannot check the names against Gnumeric's own functions: ssconvert not found "
             "(apt-get install gnumeric)")
    with tempfile.TemporaryDirectory() as scratch:
        sheet = os.path.join(scratch, "names.csv")
        result = os.path.join(scratch, "result.csv")
        with open(sheet, "w", encoding="utf-8", newline="") as f:
            csv.writer(f).writerows([[f"={name}()"] for name in names])
        environment = {k: v for k, v in os.environ.items() if k != "GNUMERIC_PLUGIN_PATH"}
        environment["HOME"] = scratch
        run = subprocess.run([ssconvert, "--recalc", "--import-encoding=UTF-8", sheet, result],
                             env=environment, capture_output=True, text=True)
        if run.returncode != 0 or not os.path.exists(result):
            fail(f"cannot check the names against Gnumeric's own functions: ssconvert ended "
                 f"with status {run.returncode}: {run.stderr.strip()}")
        with open(result, encoding="utf-8", newline="") as f:
            cells = [row[0] if row else "" for row in csv.reader(f)]
    if len(cells) != len(names):
        fail(f"cannot check the names: ssconvert gave {len(cells)} cells for {len(names)}")
    return [name for name, cell in zip(names, cells) if cell != "#NAME?"]


def plugin_xml(plugin_id, module, groups):
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           f"<plugin id={quoteattr(plugin_id)}>",
           "  <information>",
           f"    <name>{escape('Add-ins: ' + ', '.join(g['category'] for g in groups))}</name>",
           f"    <description>{escape('Functions of the add-ins ' + ', '.join(g['path'] for g in groups))}</description>",
           "  </information>",
           '  <loader type="Gnumeric_PythonLoader:python">',
           f'    <attribute name="module_name" value={quoteattr(module)}/>',
           "  </loader>",
           "  <services>"]
    for g in groups:
        out += [f'    <service type="function_group" id={quoteattr(g["service"])}>',
                f"      <category>{escape(g['category'])}</category>",
                "      <functions>"]
        out += [f"        <function name={quoteattr(row[0])}/>" for row in g["rows"]]
        out += ["      </functions>", "    </service>"]
    out += ["  </services>", "</plugin>", ""]
    return "\n".join(out)


def plugin_module(plugin_id, groups):
    package_parent = str(pathlib.Path(addin.__file__).resolve().parent.parent)
    out = [MODULE.format(prog=PROG, package_parent=package_parent, plugin_id=plugin_id)]
    for g in groups:
        out.append(f"{g['service']}_functions = _functions({g['path']!r}, [")
        out += [f"    {row!r}," for row in g["rows"]]
        out.append("])\n")
    return "\n".join(out)


def plugin_folders():
    """The folders of plugins that Gnumeric reads besides its own: the
    user's, ~/.gnumeric/<version>/plugins/, and GNUMERIC_PLUGIN_PATH's."""
    folders = sorted((pathlib.Path.home() / ".gnumeric").glob("*/plugins"))
    folders += [pathlib.Path(p) for p in os.environ.get("GNUMERIC_PLUGIN_PATH", "").split(":") if p]
    return folders


def found_elsewhere(plugin_id, output):
    """The plugins with this id, other than output, that Gnumeric would read:
    Gnumeric 1.12.55 crashes on exit when it finds one plugin twice."""
    here = output.resolve()
    others = []
    for folder in plugin_folders():
        for xml in sorted(folder.glob("*/plugin.xml")):
            text = xml.read_text(encoding="utf-8", errors="replace")
            if f"<plugin id={quoteattr(plugin_id)}>" in text and xml.parent.resolve() != here:
                others.append(str(xml.parent))
    return others


def where_gnumeric_finds(output):
    """How Gnumeric finds the plugin in output: in the user's plugin folder,
    ~/.gnumeric/<version>/plugins/, by itself; elsewhere through
    GNUMERIC_PLUGIN_PATH."""
    folder = output.resolve().parent
    user = pathlib.Path.home().resolve() / ".gnumeric"
    if folder.name == "plugins" and folder.parent.parent == user:
        return f"Gnumeric {folder.parent.name} finds them in its plugin folder"
    return f"Gnumeric finds them with GNUMERIC_PLUGIN_PATH={folder}"


def main(argv=None):
    parser = argparse.ArgumentParser(prog=PROG, description=__doc__.split("\n\n")[0])
    parser.add_argument("libraries", nargs="+", metavar="LIB", help="add-in libraries")
    parser.add_argument("--output", required=True, metavar="DIR",
                        help="the plugin's folder; created if missing")
    parser.add_argument("--prefix", default="", help="put before every function name")
    parser.add_argument("--id", help="the plugin's id (default: from the libraries' names)")
    args = parser.parse_args(argv)

    groups = []
    seen = {}
    for path in args.libraries:
        try:
            library = addin.load(os.path.abspath(path))
        except addin.LoadError as e:
            fail(str(e))
        category = stem(path)
        rows = []
        for f in library.functions:
            name = args.prefix + f.display_name
            if not NAME.match(name):
                fail(f"{path}: {f.display_name} is no name Gnumeric can call; give a --prefix "
                     f"that starts with a letter" if NAME.match("x" + name) else
                     f"{path}: the display name {f.display_name!r} is no name Gnumeric can call")
            if name.casefold() in seen:
                fail(f"{name} is offered by both {seen[name.casefold()]} and {path}; give each "
                     f"its own plugin with its own --prefix")
            seen[name.casefold()] = path
            types = "".join(ARGUMENT_TYPES[k] for k in f.kinds[1:])
            rows.append((name, f.export_name, types, argument_names(f), help_text(name, f)))
        service = identifier(category)
        if any(g["service"] == service for g in groups):
            service += f"_{len(groups)}"
        groups.append({"path": library.path, "category": category, "service": service,
                       "rows": rows})

    names = [row[0] for g in groups for row in g["rows"]]
    clashes = gnumeric_knows(names)
    if clashes:
        fail(f"Gnumeric has functions of its own named {', '.join(clashes)}; "
             f"give a prefix, for example --prefix=ADDIN_")

    plugin_id = args.id or "addin_" + "_".join(identifier(g["category"]) for g in groups)
    module = identifier(plugin_id) + "_functions"
    output = pathlib.Path(args.output)
    twice = found_elsewhere(plugin_id, output)
    if twice:
        fail(f"Gnumeric would find the plugin {plugin_id} twice, here and in {', '.join(twice)}, "
             f"and crashes on exit then; remove that copy, or give another --id")
    output.mkdir(parents=True, exist_ok=True)
    (output / "plugin.xml").write_text(plugin_xml(plugin_id, module, groups), encoding="utf-8")
    (output / f"{module}.py").write_text(plugin_module(plugin_id, groups), encoding="utf-8")
    print(f"{output}: {len(names)} functions of {len(groups)} add-ins for Gnumeric; "
          f"{where_gnumeric_finds(output)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
