// addin_python.cpp - the Python module addin._addin: Python values in,
// the host library's load, catalogue and call, Python values out.
//
// Values cross the boundary as follows. A Number takes int, float, numpy's
// numbers, datetime.date and datetime.datetime (the serial of the day: days
// since 1899-12-30, the time of day dropped) and numpy.datetime64 (likewise).
// A Text takes str, encoded to ISO 8859-1. None is a null argument. NaN, NaT
// and, inside a column, None are missing values: the row is not called and
// its result is NaN (or None for a Text result), as numpy and pandas treat
// them. A list, a tuple or anything numpy reads as an array is a column; the
// columns broadcast as numpy's do and the result is a float64 array, or a
// list of str. numpy is imported only once a column is passed: Gnumeric runs
// each Python plugin in a sub-interpreter, and numpy loads in one only.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
// After Python.h (pybind11): the datetime C API, for PyDate_Check.
#include <datetime.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// The plugin folder relative to the module's own folder, set by the build
// from the install layout.
#ifndef ADDIN_PYTHON_PLUGIN_DIR
#error "ADDIN_PYTHON_PLUGIN_DIR must name the installed plugin folder relative to the module's"
#endif

#include "addin/host/arguments.h"
#include "addin/host/call.h"
#include "addin/host/describe.h"
#include "addin/host/find_addin.h"
#include "addin/host/kinds.h"
#include "addin/host/library.h"
#include "addin/host/messages.h"

namespace py = pybind11;
using namespace pybind11::literals;  // NOLINT: "dtype"_a

namespace {

using addin::host::Argument;
using addin::host::FunctionDescription;

// date(1899, 12, 30).toordinal(): serial 0 as Python counts days.
constexpr long kSerialZeroOrdinal = 693594;
// The serial of 1970-01-01, day 0 of numpy's datetime64.
constexpr double kSerialOfEpoch = 25569;
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// A loaded library with its catalogue as hosts show it; shared by the Library
// object and every Function taken from it, so it lives as long as any.
struct Loaded {
  std::string path;
  addin::host::Library library;
  std::vector<FunctionDescription> listed;

  explicit Loaded(const std::string& p)
      : path(p), library(p), listed(addin::host::Describe(library)) {}
};

struct Parameter {
  std::string name;         // UTF-8
  std::string description;  // UTF-8
  std::string kind;         // "Number" or "Text"
};

struct Function {
  std::shared_ptr<const Loaded> loaded;
  std::size_t index = 0;

  const FunctionDescription& listed() const { return loaded->listed[index]; }
  const addin::host::Function& function() const { return loaded->library.functions()[index]; }
};

struct Library {
  std::shared_ptr<const Loaded> loaded;
};

std::string Utf8(const std::string& latin1) { return addin::host::Latin1ToUtf8(latin1); }

// numpy, if something has imported it already; never imports it.
py::object LoadedNumpy() {
  PyObject* modules = PyImport_GetModuleDict();
  PyObject* numpy = PyDict_GetItemString(modules, "numpy");
  return numpy == nullptr ? py::object() : py::reinterpret_borrow<py::object>(numpy);
}

bool IsNumpyScalar(const py::handle& value, const py::object& np) {
  return np && py::isinstance(value, np.attr("generic"));
}

// A column: a list, a tuple, or an array or anything numpy reads as one
// (a pandas Series); numpy's own scalars are not.
bool IsColumn(const py::handle& value, const py::object& np) {
  if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
    return true;
  }
  return np && !IsNumpyScalar(value, np) && py::hasattr(value, "__array__");
}

// What a scalar becomes: an argument, or a missing value.
struct Scalar {
  Argument argument;
  bool missing = false;
};

// Python's messages are C strings: a NUL of a quoted text would end them.
std::string ShowNul(const std::string& message) {
  std::string shown;
  for (const char c : message) {
    shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  }
  return shown;
}

// A Python exception raised through pybind11's translation of C++
// exceptions. Never py::error_already_set on a path a spreadsheet cell
// takes: pybind11 2.10 takes the GIL through PyGILState to drop one, which
// deadlocks in a sub-interpreter, and Gnumeric runs each plugin in one.
class PythonError : public py::builtin_exception {
 public:
  PythonError(PyObject* type, const std::string& message)
      : py::builtin_exception(ShowNul(message)), type_(type) {}
  void set_error() const override { PyErr_SetString(type_, what()); }

 private:
  PyObject* type_;
};

[[noreturn]] void Fail(PyObject* type, const std::string& message) {
  throw PythonError(type, message);
}

std::string TypeName(const py::handle& value) {
  return py::str(py::type::handle_of(value).attr("__qualname__")).cast<std::string>();
}

// pandas' missing value, pd.NA, without importing pandas.
bool IsPandasNa(const py::handle& value) {
  const py::handle type = py::type::handle_of(value);
  return TypeName(value) == "NAType" &&
         py::str(type.attr("__module__")).cast<std::string>().starts_with("pandas");
}

// A missing value wherever it stands: NaN, pd.NA (NaT is a date, below).
bool IsMissingObject(const py::handle& value) {
  return (PyFloat_Check(value.ptr()) && std::isnan(PyFloat_AS_DOUBLE(value.ptr()))) ||
         IsPandasNa(value);
}

Scalar NumberOf(const FunctionDescription& f, std::size_t k, const py::handle& value,
                const py::object& np) {
  double x = 0;
  if (IsPandasNa(value)) {
    return {{}, true};
  }
  if (PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr())) {
    x = PyFloat_AsDouble(value.ptr());
    if (x == -1 && PyErr_Occurred() != nullptr) {
      PyErr_Clear();
      Fail(PyExc_OverflowError,
           addin::host::ArgumentName(f, k) + ": the int is beyond the range of a float");
    }
  } else if (PyDate_Check(value.ptr())) {
    // pandas' NaT is a datetime that is not equal to itself (no identity
    // shortcut here, as PyObject_RichCompareBool would take).
    const auto same =
        py::reinterpret_steal<py::object>(PyObject_RichCompare(value.ptr(), value.ptr(), Py_EQ));
    if (!same) {
      PyErr_Clear();
      Fail(PyExc_TypeError, addin::host::ArgumentName(f, k) + ": a date that cannot be compared");
    }
    if (!same.cast<bool>()) {
      return {{}, true};
    }
    const auto ordinal = value.attr("toordinal")().cast<long>();
    x = static_cast<double>(ordinal - kSerialZeroOrdinal);
  } else if (IsNumpyScalar(value, np) && py::isinstance(value, np.attr("datetime64"))) {
    const py::object day = value.attr("astype")("datetime64[D]");
    if (np.attr("isnat")(day).cast<bool>()) {
      return {{}, true};
    }
    x = static_cast<double>(day.attr("astype")("int64").cast<std::int64_t>()) + kSerialOfEpoch;
  } else if (IsNumpyScalar(value, np) && py::isinstance(value, np.attr("number"))) {
    x = PyFloat_AsDouble(value.ptr());
    if (x == -1 && PyErr_Occurred() != nullptr) {
      PyErr_Clear();
      Fail(PyExc_OverflowError,
           addin::host::ArgumentName(f, k) + ": the number is beyond the range of a float");
    }
  } else {
    Fail(PyExc_TypeError, addin::host::ArgumentName(f, k) +
                              ": a Number takes int, float, datetime.date, datetime.datetime or "
                              "numpy.datetime64, not " +
                              TypeName(value));
  }
  return {x, std::isnan(x)};
}

// A str's UTF-8; a lone surrogate, which UTF-8 cannot hold, raises
// ValueError naming it.
std::string Utf8Of(const FunctionDescription& f, std::size_t k, const py::handle& value) {
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
  if (utf8 != nullptr) {
    return {utf8, static_cast<std::size_t>(size)};
  }
  PyErr_Clear();
  Py_UCS4 surrogate = 0;
  for (Py_ssize_t i = 0; i < PyUnicode_GET_LENGTH(value.ptr()) && surrogate == 0; ++i) {
    const Py_UCS4 c = PyUnicode_READ_CHAR(value.ptr(), i);
    surrogate = c >= 0xD800 && c <= 0xDFFF ? c : 0;
  }
  std::array<char, 8> code{};
  std::snprintf(code.data(), code.size(), "%04X", static_cast<unsigned>(surrogate));
  Fail(PyExc_ValueError, addin::host::ArgumentName(f, k) + ": " +
                             py::repr(value).cast<std::string>() + " holds U+" + code.data() +
                             ", a lone surrogate, which is no character");
}

// A Text: NaN and pd.NA are missing, as in a column; None is a null argument.
Scalar TextOf(const FunctionDescription& f, std::size_t k, const py::handle& value) {
  if (IsMissingObject(value)) {
    return {{}, true};
  }
  if (!PyUnicode_Check(value.ptr())) {
    Fail(PyExc_TypeError,
         addin::host::ArgumentName(f, k) + ": a Text takes str, not " + TypeName(value));
  }
  const std::string utf8 = Utf8Of(f, k, value);
  addin::host::Parsed<std::string> latin1 = addin::host::Utf8ToLatin1(utf8);
  if (!latin1) {
    Fail(PyExc_ValueError,
         addin::host::ArgumentName(f, k) + ": " + addin::host::BadText(utf8, latin1.error));
  }
  return {std::move(latin1.value), false};
}

// A scalar of argument k; None is the protocol's null argument.
Scalar ScalarOf(const FunctionDescription& f, std::size_t k, const py::handle& value,
                const py::object& np) {
  if (value.is_none()) {
    return {};
  }
  return f.kinds[k + 1] == ParamKind_Number ? NumberOf(f, k, value, np) : TextOf(f, k, value);
}

py::object ResultObject(const addin::host::Result& r) {
  if (const auto* number = std::get_if<double>(&r)) {
    return py::float_(*number);
  }
  return py::str(Utf8(std::get<std::string>(r)));
}

py::object CallScalars(const Function& fn, const py::args& args, const py::object& np) {
  const FunctionDescription& f = fn.listed();
  std::vector<Argument> values;
  bool missing = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    Scalar s = ScalarOf(f, k, args[k], np);
    missing = missing || s.missing;
    values.push_back(std::move(s.argument));
  }
  if (missing) {
    return f.kinds[0] == ParamKind_Number ? py::object(py::float_(kMissing)) : py::none();
  }
  return ResultObject(fn.loaded->library.call(fn.function(), values));
}

// One argument of a column call, flattened to the broadcast shape, or a
// single value that every row reads (step 0).
struct Column {
  enum class Kind { kNull, kNumber, kDays, kText } kind = Kind::kNull;
  py::array keep;  // owns the memory below
  std::size_t step = 1;
  const double* numbers = nullptr;
  const std::int64_t* ticks = nullptr;  // of a datetime64 column
  std::int64_t ticksPerDay = 1;
  std::vector<std::optional<std::string>> texts;  // nullopt: missing
};

// Ticks of each datetime64 unit of a day or less in a day; coarser units
// (weeks, months, years) are converted to days by numpy.
std::int64_t TicksPerDay(const std::string& unit) {
  const std::pair<const char*, std::int64_t> units[] = {
      {"D", 1},         {"h", 24},           {"m", 1440},           {"s", 86400},
      {"ms", 86400000}, {"us", 86400000000}, {"ns", 86400000000000}};
  for (const auto& [name, ticks] : units) {
    if (unit == name) {
      return ticks;
    }
  }
  return 0;
}

// The serials of n datetime64 ticks, ticks[j * step], NaT (the smallest
// int64) as missing: each day the quotient rounded down. One loop for each
// common unit, so that the division is by a constant, which the compiler
// turns into a multiplication. The column streams from memory once, so it is
// asked for a page ahead, up to its last tick, ticks[(available - 1) * step].
void SerialsOf(const std::int64_t* ticks, std::size_t step, std::int64_t ticksPerDay, std::size_t n,
               std::size_t available, double* out) {
  constexpr std::size_t kAhead = 512;
  const auto convert = [&](auto perDay) {
    for (std::size_t j = 0; j < n; ++j) {
      __builtin_prefetch(ticks + std::min(j + kAhead, available - 1) * step);
      const std::int64_t t = ticks[j * step];
      const std::int64_t day = t / perDay - (t % perDay < 0 ? 1 : 0);
      out[j] = t == std::numeric_limits<std::int64_t>::min()
                   ? kMissing
                   : static_cast<double>(day) + kSerialOfEpoch;
    }
  };
  switch (ticksPerDay) {
    case 1:
      return convert(std::integral_constant<std::int64_t, 1>{});
    case 86400:  // seconds
      return convert(std::integral_constant<std::int64_t, 86400>{});
    case 86400000000000:  // nanoseconds, pandas' unit
      return convert(std::integral_constant<std::int64_t, 86400000000000>{});
    default:
      return convert(ticksPerDay);
  }
}

// Argument k as an array numpy can broadcast: float64 serials, datetime64
// ticks, or objects (Text, and Number columns of Python objects).
py::array Prepared(const FunctionDescription& f, std::size_t k, const py::handle& value,
                   const py::object& np, Column& column) {
  Column::Kind& kind = column.kind;
  if (f.kinds[k + 1] == ParamKind_Text) {
    // Straight to objects: numpy would turn the NaN of ["a", nan] into "nan".
    kind = Column::Kind::kText;
    return np.attr("asarray")(value, "dtype"_a = "object");
  }
  py::array a = np.attr("asarray")(value);
  const char dtype = a.dtype().kind();
  if (dtype == 'M') {
    kind = Column::Kind::kDays;
    const py::tuple unit = np.attr("datetime_data")(a.dtype());
    const std::int64_t ticks = TicksPerDay(unit[0].cast<std::string>());
    const auto count = unit[1].cast<std::int64_t>();
    if (ticks > 0 && count > 0 && ticks % count == 0) {
      column.ticksPerDay = ticks / count;
      return a.attr("view")("int64");
    }
    return a.attr("astype")("datetime64[D]").attr("view")("int64");
  }
  kind = Column::Kind::kNumber;
  if (dtype == 'b' || dtype == 'i' || dtype == 'u' || dtype == 'f') {
    return a.attr("astype")("float64", "copy"_a = false);
  }
  if (dtype != 'O') {
    Fail(PyExc_TypeError, addin::host::ArgumentName(f, k) +
                              ": a Number column holds numbers or dates, not numpy dtype " +
                              py::str(a.dtype()).cast<std::string>());
  }
  // Python objects, one at a time: dates, numbers, None as missing.
  py::array_t<double> out = np.attr("empty")(a.attr("shape"), "dtype"_a = "float64");
  double* o = out.mutable_data();
  py::ssize_t i = 0;
  for (const py::handle item : a.attr("ravel")()) {
    const Scalar s = item.is_none() ? Scalar{{}, true} : NumberOf(f, k, item, np);
    o[i++] = s.missing ? kMissing : std::get<double>(s.argument);
  }
  return out;
}

// The arguments of a column call, broadcast to one shape: each column reads
// its own memory (kept in `keep`), Text columns as ISO 8859-1 strings.
struct Broadcast {
  std::vector<Column> columns;
  py::tuple shape;
  std::size_t rows = 0;
};

// Text items of a column, each missing (None, NaN) or encoded for the add-in.
void TextsOf(const FunctionDescription& f, std::size_t k, Column& c) {
  c.texts.reserve(static_cast<std::size_t>(c.keep.size()));
  for (const py::handle item : c.keep) {
    Scalar s = item.is_none() ? Scalar{{}, true} : TextOf(f, k, item);
    c.texts.push_back(s.missing ? std::nullopt
                                : std::optional(std::move(std::get<std::string>(s.argument))));
  }
}

Broadcast BroadcastColumns(const FunctionDescription& f, const py::args& args,
                           const py::object& np) {
  Broadcast b;
  b.columns.resize(args.size());
  py::list prepared;
  std::vector<std::size_t> broadcast;  // the argument of each prepared array
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (args[k].is_none()) {
      continue;  // a null argument in every row
    }
    prepared.append(Prepared(f, k, args[k], np, b.columns[k]));
    broadcast.push_back(k);
  }
  const py::list shaped(np.attr("broadcast_arrays")(*prepared));
  b.shape = py::tuple(shaped[0].attr("shape"));
  b.rows = static_cast<std::size_t>(py::array(shaped[0]).size());
  for (std::size_t j = 0; j < broadcast.size(); ++j) {
    Column& c = b.columns[broadcast[j]];
    // A single value is read by every row where it stands, not copied.
    const auto original = prepared[j].cast<py::array>();
    c.step = original.size() == 1 ? 0 : 1;
    c.keep = np.attr("ascontiguousarray")(c.step == 0 ? original : py::array(shaped[j]))
                 .attr("reshape")(-1);
    if (c.kind == Column::Kind::kNumber) {
      c.numbers = static_cast<const double*>(c.keep.data());
    } else if (c.kind == Column::Kind::kDays) {
      c.ticks = static_cast<const std::int64_t*>(c.keep.data());
    } else {
      TextsOf(f, broadcast[j], c);
    }
  }
  return b;
}

constexpr std::size_t kMaxColumns = addin::host::kMaxInvokeParams - 1;
// Rows go in blocks: the serials of a block's datetime64 values first, in a
// loop of their own, then the calls.
constexpr std::size_t kBlock = 512;

// Where each Number argument of the block of rows from `first` on starts:
// numbers[k], read with steps[k] (0 for a single value). datetime64 columns
// are converted into serials[k] first.
struct Block {
  std::vector<std::array<double, kBlock>> serials;
  std::array<const double*, kMaxColumns> numbers{};
  std::array<std::size_t, kMaxColumns> steps{};

  explicit Block(std::size_t columns) : serials(columns) {}

  void Start(const std::vector<Column>& columns, std::size_t first, std::size_t rows) {
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const Column& c = columns[k];
      steps[k] = c.step;
      if (c.kind == Column::Kind::kDays) {
        SerialsOf(c.ticks + first * c.step, c.step, c.ticksPerDay, std::min(kBlock, rows - first),
                  rows - first, serials[k].data());
        numbers[k] = serials[k].data();
        steps[k] = 1;
      } else if (c.kind == Column::Kind::kNumber) {
        numbers[k] = c.numbers + first * c.step;
      }
    }
  }
};

// Where a column call's results go: numbers (NaN where a row is missing), or
// texts (nullopt where missing) for a Text result.
struct Results {
  double* numbers = nullptr;
  std::vector<std::optional<std::string>>* texts = nullptr;
};

// Calls the function on every row, without the GIL: the columns' memory is
// kept by `columns`, the library by `fn`. Throws CallError on a result the
// add-in did not store.
void CallRows(const Function& fn, const std::vector<Column>& columns, std::size_t rows,
              Results out) {
  const std::shared_ptr<const Loaded> loaded = fn.loaded;
  const addin::host::Function& function = fn.function();
  const addin::host::PreparedCall call(function.entry, function.kinds);
  // No guard pages: a million calls would map a million pages.
  addin::host::CallOptions options;
  options.guardResult = false;
  options.guardArguments = false;
  const auto fail = [&function](const std::string& problem) {
    throw addin::host::CallError(addin::host::Latin1ToUtf8(function.exportName) + " " + problem);
  };
  py::gil_scoped_release release;
  std::array<const void*, kMaxColumns> pointers{};  // null: kNull
  const std::span<const void* const> row(pointers.data(), columns.size());
  Block block(columns.size());
  const bool anyText = std::any_of(columns.begin(), columns.end(),
                                   [](const Column& c) { return c.kind == Column::Kind::kText; });
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t inBlock = i % kBlock;
    if (inBlock == 0) {
      block.Start(columns, i, rows);
    }
    bool missing = false;
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (block.numbers[k] != nullptr) {
        const double* number = block.numbers[k] + inBlock * block.steps[k];
        pointers[k] = number;
        missing = missing || std::isnan(*number);
      }
    }
    for (std::size_t k = 0; anyText && k < columns.size(); ++k) {
      const Column& c = columns[k];
      if (c.kind == Column::Kind::kText) {
        const std::optional<std::string>& text = c.texts[i * c.step];
        missing = missing || !text;
        pointers[k] = text ? text->c_str() : nullptr;
      }
    }
    if (missing) {
      if (out.numbers != nullptr) {
        out.numbers[i] = kMissing;
      }
      continue;
    }
    if (out.numbers != nullptr) {
      const std::optional<double> number = call.Number(row);
      if (!number) {
        fail(addin::host::kStoresNoResult);
      }
      out.numbers[i] = *number;
      continue;
    }
    addin::host::CallResult r = call.InPlace(row, options);
    if (const std::string problem = addin::host::ResultProblem(r); !problem.empty()) {
      fail(problem);
    }
    (*out.texts)[i] = std::move(r.text.text);
  }
}

// A Text result: a list of str (None where missing), nested lists for more
// than one dimension.
py::object TextResult(const std::vector<std::optional<std::string>>& texts, const py::tuple& shape,
                      const py::object& np) {
  py::list result;
  for (const auto& t : texts) {
    result.append(t ? py::object(py::str(Utf8(*t))) : py::none());
  }
  return py::len(shape) == 1 ? py::object(result)
                             : np.attr("array")(result, "dtype"_a = "object")
                                   .attr("reshape")(shape)
                                   .attr("tolist")();
}

py::object CallColumns(const Function& fn, const py::args& args) {
  const FunctionDescription& f = fn.listed();
  const py::object np = py::module_::import("numpy");
  const Broadcast b = BroadcastColumns(f, args, np);
  if (f.kinds[0] == ParamKind_Number) {
    py::array_t<double> numbers = np.attr("empty")(b.shape, "dtype"_a = "float64");
    CallRows(fn, b.columns, b.rows, {numbers.mutable_data(), nullptr});
    return numbers;
  }
  std::vector<std::optional<std::string>> texts(b.rows);
  CallRows(fn, b.columns, b.rows, {nullptr, &texts});
  return TextResult(texts, b.shape, np);
}

py::object Call(const Function& fn, const py::args& args) {
  const FunctionDescription& f = fn.listed();
  if (args.size() + 1 != f.kinds.size()) {
    Fail(PyExc_TypeError, addin::host::ArgumentCountError(f, args.size()));
  }
  const py::object np = LoadedNumpy();
  for (const py::handle a : args) {
    if (IsColumn(a, np)) {
      return CallColumns(fn, args);
    }
  }
  return CallScalars(fn, args, np);
}

// The plugin folder of this module's installation, found from the module's
// own file as addinhost finds its own from the program's.
std::string InstalledPluginFolder() {
  const py::module_ self = py::module_::import("addin._addin");
  if (!py::hasattr(self, "__file__")) {
    return {};
  }
  return addin::host::FolderBeside(py::str(self.attr("__file__")).cast<std::string>(),
                                   ADDIN_PYTHON_PLUGIN_DIR);
}

// A path, or a name found as addinhost finds it (addin/host/find_addin.h).
std::shared_ptr<const Loaded> Load(const py::object& path) {
  const auto text = py::module_::import("os").attr("fspath")(path).cast<std::string>();
  const addin::host::Parsed<std::string> found =
      addin::host::FindAddin(text, addin::host::AddinSearchFolders(InstalledPluginFolder()));
  if (!found) {
    throw addin::host::LoadError(found.error);
  }
  return std::make_shared<const Loaded>(found.value);
}

// By export name, or by display name ignoring case as spreadsheets do.
std::optional<Function> Find(const Library& lib, const std::string& name) {
  const addin::host::Parsed<std::string> latin1 = addin::host::Utf8ToLatin1(name);
  const addin::host::Function* f = latin1 ? lib.loaded->library.find(latin1.value) : nullptr;
  if (f == nullptr) {
    return std::nullopt;
  }
  return Function{lib.loaded, static_cast<std::size_t>(f - lib.loaded->library.functions().data())};
}

std::vector<std::string> DisplayNames(const Library& lib) {
  std::vector<std::string> names;
  for (const FunctionDescription& f : lib.loaded->listed) {
    names.push_back(f.displayName);
  }
  return names;
}

Function Item(const Library& lib, const std::string& name) {
  std::optional<Function> f = Find(lib, name);
  if (!f) {
    Fail(PyExc_KeyError, addin::host::NoSuchFunction(lib.loaded->path, name, DisplayNames(lib)));
  }
  return *f;
}

std::vector<Function> Functions(const Library& lib) {
  std::vector<Function> all;
  for (std::size_t i = 0; i < lib.loaded->listed.size(); ++i) {
    all.push_back({lib.loaded, i});
  }
  return all;
}

// The catalogue's help, for help() and __doc__: the signature, the
// description, each parameter with its own.
std::string HelpText(const Function& fn) {
  const FunctionDescription& f = fn.listed();
  std::string text = Utf8(addin::host::Signature(f)) + "\n\n" + Utf8(f.description) + "\n";
  for (std::size_t k = 0; k < f.parameters.size(); ++k) {
    text += "\n" + Utf8(f.parameters[k].name) + " (" + addin::host::KindName(f.kinds[k + 1]) +
            "): " + Utf8(f.parameters[k].description);
  }
  return text;
}

// What dir() lists: the attributes of the class, then the display names
// that are identifiers, for tab completion.
py::list LibraryDir(const py::object& self) {
  py::list names(py::module_::import("builtins").attr("dir")(py::type::of(self)));
  for (const FunctionDescription& f : self.cast<const Library&>().loaded->listed) {
    const py::str name(Utf8(f.displayName));
    if (name.attr("isidentifier")().cast<bool>()) {
      names.append(name);
    }
  }
  return names;
}

// Pickled as Library(absolute path): a worker process loads it again, from
// wherever it started. The host library reads a relative path, a bare file
// name included, from the working directory.
py::tuple ReduceLibrary(const Library& lib) {
  const std::string path = std::filesystem::absolute(lib.loaded->path).string();
  return py::make_tuple(py::type::of<Library>(), py::make_tuple(path));
}

}  // namespace

namespace {

// addin.Parameter: an argument as the catalogue describes it.
void BindParameter(py::module_& m) {
  py::class_<Parameter>(m, "Parameter", "An argument of a Function, as its catalogue describes it")
      .def_readonly("name", &Parameter::name)
      .def_readonly("description", &Parameter::description)
      .def_readonly("kind", &Parameter::kind, "'Number' or 'Text'")
      .def("__repr__",
           [](const Parameter& p) { return "<Parameter " + p.name + ": " + p.kind + ">"; });
}

// addin.Function: a catalogue row that calls like a Python function.
void BindFunction(py::module_& m) {
  py::class_<Function>(m, "Function", "A function of an add-in library; call it like one")
      .def_property_readonly("display_name",
                             [](const Function& f) { return Utf8(f.listed().displayName); })
      .def_property_readonly("export_name",
                             [](const Function& f) { return Utf8(f.listed().exportName); })
      .def_property_readonly("description",
                             [](const Function& f) { return Utf8(f.listed().description); })
      .def_property_readonly(
          "kinds",
          [](const Function& f) {
            std::vector<std::string> kinds;
            for (const ParamKind k : f.listed().kinds) {
              kinds.push_back(addin::host::KindName(k));
            }
            return kinds;
          },
          "The kinds of the result and of each argument, result first")
      .def_property_readonly(
          "parameters",
          [](const Function& f) {
            std::vector<Parameter> out;
            const FunctionDescription& l = f.listed();
            for (std::size_t k = 0; k < l.parameters.size(); ++k) {
              out.push_back({Utf8(l.parameters[k].name), Utf8(l.parameters[k].description),
                             addin::host::KindName(l.kinds[k + 1])});
            }
            return out;
          })
      .def_property_readonly("library", [](const Function& f) { return Library{f.loaded}; })
      .def("__call__", &Call)
      .def_property_readonly("__doc__", &HelpText)
      .def("__eq__",
           [](const Function& a, const py::object& b) {
             return py::isinstance<Function>(b) && a.loaded == b.cast<const Function&>().loaded &&
                    a.index == b.cast<const Function&>().index;
           })
      .def("__hash__",
           [](const Function& f) {
             return py::hash(
                 py::make_tuple(reinterpret_cast<std::uintptr_t>(f.loaded.get()), f.index));
           })
      .def(
          "__repr__",
          [](const Function& f) { return "<Function " + addin::host::Signature(f.listed()) + ">"; })
      .def("__reduce__", [](const Function& f) {
        return py::make_tuple(py::module_::import("operator").attr("getitem"),
                              py::make_tuple(Library{f.loaded}, Utf8(f.listed().exportName)));
      });
}

// addin.Library: a loaded add-in, its functions by name.
void BindLibrary(py::module_& m) {
  py::class_<Library>(m, "Library", "An add-in library, loaded; see addin.load")
      .def(py::init([](const py::object& path) { return Library{Load(path)}; }), py::arg("path"))
      .def_property_readonly("path", [](const Library& l) { return l.loaded->path; })
      .def_property_readonly("functions", &Functions)
      .def("__getitem__", &Item)
      .def("__dir__", &LibraryDir)
      .def("__getattr__",
           [](const Library& lib, const std::string& name) {
             std::optional<Function> f = name.starts_with("_") ? std::nullopt : Find(lib, name);
             if (!f) {
               Fail(PyExc_AttributeError,
                    addin::host::NoSuchFunction(lib.loaded->path, name, DisplayNames(lib)));
             }
             return *f;
           })
      .def("__contains__",
           [](const Library& lib, const std::string& name) { return Find(lib, name).has_value(); })
      .def("__len__", [](const Library& lib) { return lib.loaded->listed.size(); })
      .def("__iter__", [](const Library& lib) { return py::iter(py::cast(Functions(lib))); })
      .def("__repr__", [](const Library& l) { return "<Library " + l.loaded->path + ">"; })
      .def("__reduce__", &ReduceLibrary);
}

}  // namespace

PYBIND11_MODULE(_addin, m) {
  PyDateTime_IMPORT;
  m.doc() = "Spreadsheet add-ins: load one, read its catalogue, call its functions";
  py::register_exception<addin::host::LoadError>(m, "LoadError", PyExc_OSError);

  BindParameter(m);
  BindFunction(m);
  BindLibrary(m);

  m.def(
      "load", [](const py::object& path) { return Library{Load(path)}; }, py::arg("path"),
      "Loads an add-in library and reads its catalogue. path is a file, or an installed "
      "add-in's name (\"chronal\"), looked up as addinhost looks it up: in the folders of "
      "ADDIN_PATH, then in the add-ins' folder of this installation. Raises LoadError with the "
      "message addinhost prints. The add-in runs in this process: a faulty one can crash it; "
      "check it first with addinhost check.");
}
