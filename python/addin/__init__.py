"""Spreadsheet add-ins in Python.

    import addin
    dates = addin.load("libchronal.so")
    dates.Monate(datetime.date(2000, 1, 31), datetime.date(2000, 2, 29), 1)  # 1.0

addin.load(path) loads an add-in library and reads its catalogue; a name
("chronal") is looked up as addinhost looks it up, in ADDIN_PATH and then in
the add-ins' folder of this installation. A Library
lists its Functions; lib["Monate"] or lib.Monate finds one by display name
(ignoring case) or export name. A call takes one value per argument, or
whole columns (numpy arrays, pandas Series, lists) that broadcast as numpy's
do. Library and Function pickle by path and name.

The add-in's code runs in this process: a faulty add-in can crash the
interpreter. Check an add-in first with `addinhost check`.
"""

from addin._addin import Function, Library, LoadError, Parameter, load

__all__ = ["Function", "Library", "LoadError", "Parameter", "load"]
