// The host's one call path, PreparedCall, on loaded add-ins: its three ways
// in (Arguments, pointers in place, the inline Number path) agree with each
// other and with hand-computed results, with guard pages and without, for
// Text and Number parameters side by side; and each misuse is refused with
// its message.
#include "addin/host/call.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "addin/host/library.h"

namespace {

using addin::host::Argument;
using addin::host::CallOptions;
using addin::host::PreparedCall;

const addin::host::Function& Find(const addin::host::Library& lib, const char* name) {
  const addin::host::Function* f = lib.find(name);
  if (f == nullptr) {
    throw std::logic_error(std::string("no function ") + name);
  }
  return *f;
}

PreparedCall Prepare(const addin::host::Function& f) { return {f.entry, f.kinds}; }

// Every combination of the two guards.
std::vector<CallOptions> AllGuards() {
  std::vector<CallOptions> all;
  for (const bool result : {false, true}) {
    for (const bool arguments : {false, true}) {
      CallOptions o;
      o.guardResult = result;
      o.guardArguments = arguments;
      all.push_back(o);
    }
  }
  return all;
}

// The pointers of args as InPlace takes them.
std::vector<const void*> PointersOf(const std::vector<Argument>& args) {
  std::vector<const void*> pointers;
  for (const Argument& a : args) {
    if (const auto* n = std::get_if<double>(&a)) {
      pointers.push_back(n);
    } else if (const auto* t = std::get_if<std::string>(&a)) {
      pointers.push_back(t->c_str());
    } else {
      pointers.push_back(nullptr);
    }
  }
  return pointers;
}

TEST(PreparedCall, TextAndNumberParametersSideBySide) {
  const addin::host::Library lib(FIXTURE_MIXED);
  const PreparedCall join = Prepare(Find(lib, "Verbinden"));
  const PreparedCall find = Prepare(Find(lib, "Finden"));
  const std::string longText(300, 'x');
  const struct {
    std::vector<Argument> args;
    std::string joined;
    std::size_t resultSize;  // the longest text's length + 1, at least ADDIN_TEXT_RESULT_SIZE
  } joins[] = {
      {{std::string("ab"), 3.0, std::string("cd")}, "ab   cd", 256},
      {{std::string("Gr\xFC\xDF"), 0.0, std::string("e")},
       "Gr\xFC\xDF"
       "e",
       256},
      {{{}, 2.9, std::string("z")}, "  z", 256},            // null text is empty; n rounds down
      {{std::string("a"), {}, {}}, "a", 256},               // null number is 0
      {{longText, 16.0, std::string("y")}, longText, 301},  // cut where the buffer ends
  };
  for (const auto& c : joins) {
    for (const CallOptions& o : AllGuards()) {
      const auto viaArguments = join(c.args, o);
      EXPECT_EQ(viaArguments.text.text, c.joined);
      EXPECT_TRUE(viaArguments.text.terminated);
      EXPECT_EQ(viaArguments.size, c.resultSize);
      const std::vector<const void*> pointers = PointersOf(c.args);
      EXPECT_TRUE(SameResult(join.InPlace(pointers, o), viaArguments));
    }
  }
  const struct {
    std::vector<Argument> args;
    double position;
  } finds[] = {
      {{std::string("Gr\xFC\xDF"
                    "e aus K\xF6ln"),
        std::string("K\xF6ln"), 1.0},
       11},
      {{std::string("abcabc"), std::string("bc"), 3.0}, 5},
      {{std::string("abcabc"), std::string("bc"), {}}, 2},
      {{std::string("abc"), std::string("d"), 1.0}, 0},
      {{{}, {}, {}}, 1},  // the empty text found at the start of the empty text
  };
  for (const auto& c : finds) {
    for (const CallOptions& o : AllGuards()) {
      const auto viaArguments = find(c.args, o);
      EXPECT_TRUE(viaArguments.stored);
      EXPECT_EQ(viaArguments.number, c.position);
      EXPECT_TRUE(SameResult(find.InPlace(PointersOf(c.args), o), viaArguments));
    }
    EXPECT_EQ(find.Number(PointersOf(c.args)), c.position);
  }
}

TEST(PreparedCall, NumberPathMatchesTheGuardedCall) {
  const addin::host::Library chronal(CHRONAL_LIBRARY);
  const PreparedCall months = Prepare(Find(chronal, "Monate"));
  // 2000-01-31 and 2000-02-29: no whole month by the calendar (mode 0), one by
  // month ends (mode 1).
  const double jan31 = 36556;
  const double feb29 = 36585;
  for (const double mode : {0.0, 1.0}) {
    const std::array<const void*, 3> pointers{&jan31, &feb29, &mode};
    const std::optional<double> lean = months.Number(pointers);
    ASSERT_TRUE(lean.has_value());
    EXPECT_EQ(*lean, mode);
    const addin::host::CallResult guarded = months(std::vector<Argument>{jan31, feb29, mode});
    EXPECT_TRUE(guarded.stored);
    EXPECT_EQ(guarded.number, *lean);
  }
  // Null arguments reach the add-in as null, on every path.
  const std::array<const void*, 3> nulls{};
  EXPECT_EQ(months.Number(nulls), months(std::vector<Argument>(3)).number);
}

TEST(PreparedCall, MisuseIsRefusedWithItsReason) {
  const addin::host::Library lib(FIXTURE_MIXED);
  const addin::host::Function& joinRow = Find(lib, "Verbinden");
  const PreparedCall join = Prepare(joinRow);
  const PreparedCall find = Prepare(Find(lib, "Finden"));
  const auto messageOf = [](const auto& call) -> std::string {
    try {
      call();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no exception";
  };
  const std::array<const void*, 2> two{};
  EXPECT_EQ(messageOf([&] { join(std::vector<Argument>(2)); }), "takes 3 arguments, not 2");
  EXPECT_EQ(messageOf([&] { (void)join.InPlace(two); }), "takes 3 arguments, not 2");
  EXPECT_EQ(messageOf([&] { (void)find.Number(two); }), "takes 3 arguments, not 2");
  EXPECT_EQ(messageOf([&] {
              join(std::vector<Argument>{1.0, 1.0, std::string("b")});
            }),
            "argument 1 must be a Text");
  EXPECT_EQ(messageOf([&] {
              join(std::vector<Argument>{std::string("a"), std::string("1"), {}});
            }),
            "argument 2 must be a Number");
  // The lean path has no buffer for a Text result.
  const std::array<const void*, 3> three{};
  EXPECT_EQ(messageOf([&] { (void)join.Number(three); }),
            "PreparedCall::Number called for a function with a Text result");
  // Call checks the count before the kinds.
  EXPECT_EQ(messageOf([&] {
              addin::host::Call(joinRow.entry,
                                std::vector<ParamKind>{ParamKind_Number, ParamKind_Number, 9},
                                std::vector<Argument>{1.0});
            }),
            "takes 2 arguments, not 1");

  const std::vector<ParamKind> unknown = {ParamKind_Number, 9};
  EXPECT_EQ(messageOf([&] { PreparedCall(joinRow.entry, unknown); }),
            "parameter 1 has unknown kind 9");
  const std::vector<ParamKind> tooMany(ADDIN_MAX_CALL_PARAMS + 1, ParamKind_Number);
  EXPECT_THROW(PreparedCall(joinRow.entry, tooMany), std::length_error);
  EXPECT_THROW(PreparedCall(joinRow.entry, std::vector<ParamKind>{}), std::invalid_argument);
}

}  // namespace
