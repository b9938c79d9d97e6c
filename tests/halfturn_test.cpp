// halfturn as a host sees it: its one-row catalogue byte for byte, and Rot13
// called through the export the catalogue names, against a table built from
// the alphabet.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "addin/addin.h"
#include "addin/host/library.h"
#include "tests/support/latin1.h"
#include "tests/support/rot13_reference.h"

namespace {

using testing_support::Latin1;
using testing_support::Rot13Reference;
using testing_support::Rot13Table;

// kSentinel fills kind arrays and kUnwritten fills char buffers, so any slot still holding one of
// them afterwards was not written by the add-in.
constexpr ParamKind kSentinel = 0xA5;
constexpr char kUnwritten = '\x7F';

// Member order matters: library is declared before rot13, so it is built first and Resolve, called
// from rot13's initializer, can already search its catalogue.
struct Halfturn {
  addin::host::Library library{HALFTURN_LIBRARY};
  // A missing entry throws out of construction, so every fixture holding a Halfturn fails before
  // its test body runs.
  AddinTextFunction1 rot13 = Resolve("Rot13");

  // Looks the function up by its display name, not its export name, and throws a runtime_error
  // naming it when absent; EntryPoint turns the catalogue's entry into the callable type.
  AddinTextFunction1 Resolve(const char* displayName) const {
    const addin::host::Function* f = library.find(displayName);
    if (f == nullptr) throw std::runtime_error(std::string("not listed: ") + displayName);
    return addin::host::EntryPoint<AddinTextFunction1>(f->entry);
  }

  // The result buffer has one byte more than the text, all kUnwritten, and the add-in must put the
  // NUL exactly at the text's length. For "abc" the buffer has 4 bytes and byte 3 must be NUL,
  // else this throws; a NUL written earlier stays inside the returned string and fails the
  // comparison.
  std::string Rot13(const std::string& text) const {
    std::string result(text.size() + 1, kUnwritten);
    rot13(result.data(), text.c_str());
    if (result.back() != '\0') throw std::runtime_error("no NUL after the text's length");
    result.pop_back();
    return result;
  }
};

// h is declared first, so the two catalogue entry points below are fetched from an already loaded
// library.
class HalfturnCatalogue : public ::testing::Test {
 protected:
  Halfturn h;
  AddinGetFunctionData getFunctionData = h.library.getFunctionData();
  AddinGetParameterDescription describe = h.library.getParameterDescription();
};

TEST_F(HalfturnCatalogue, ListsRot13WithTwoTextParameters) {
  std::uint16_t count = 0;
  // getFunctionCount returns an entry point, which is then called with the count's address as its
  // out parameter.
  h.library.getFunctionCount()(&count);
  EXPECT_EQ(count, 1);
  // ASSERT rather than EXPECT, because the rest of the test reads row 0.
  ASSERT_EQ(h.library.functions().size(), 1U);

  const std::uint16_t index = 0;
  std::array<char, 64> exportName{}, displayName{};
  std::array<ParamKind, 8> kinds{};
  // With every slot preset to kSentinel, the comparison below proves that exactly two kinds are
  // written and slots 2 to 7 are left alone.
  kinds.fill(kSentinel);
  // Preset to 99 so that a call which never writes the count fails the check.
  std::uint16_t paramCount = 99;
  getFunctionData(&index, exportName.data(), &paramCount, kinds.data(), displayName.data());
  EXPECT_STREQ(exportName.data(), "Rot13");
  EXPECT_STREQ(displayName.data(), "Rot13");
  EXPECT_EQ(paramCount, 2);
  const std::array<ParamKind, 8> wantKinds = {ParamKind_Text, ParamKind_Text, kSentinel, kSentinel,
                                              kSentinel,      kSentinel,      kSentinel, kSentinel};
  EXPECT_EQ(kinds, wantKinds);
}

// For indices past the single row, the export is expected to write empty names and a count of 0
// but no kinds; 65535 probes the top of the 16-bit range.
TEST_F(HalfturnCatalogue, FunctionIndexOutOfRangeLeavesKindsUntouched) {
  for (std::uint16_t i : {1, 2, 255, 65535}) {
    std::array<char, 64> exportName{}, displayName{};
    // Filled with kUnwritten so that a NUL in the first byte proves the export wrote it.
    exportName.fill(kUnwritten);
    displayName.fill(kUnwritten);
    std::array<ParamKind, 8> kinds{};
    kinds.fill(kSentinel);
    std::uint16_t paramCount = 99;
    getFunctionData(&i, exportName.data(), &paramCount, kinds.data(), displayName.data());
    EXPECT_EQ(paramCount, 0) << i;
    EXPECT_EQ(exportName[0], '\0') << i;
    EXPECT_EQ(displayName[0], '\0') << i;
    for (ParamKind k : kinds) EXPECT_EQ(k, kSentinel) << i;
  }
}

// Parameter 0 carries the function's own description under an empty name, parameter 1 the text
// argument; any function or parameter index out of range gives two empty texts.
TEST_F(HalfturnCatalogue, DescriptionsByteForByte) {
  const struct {
    std::uint16_t function, param;
    const char* name;
    const char* description;
  } cases[] = {
      {0, 0, "",
       "ROT13 Algorithmus, jedes alphabetische Zeichen des Textes wird um 13 im Alphabet "
       "rotiert."},
      {0, 1, "Text", "Der Text der rotiert werden soll"},
      // Out of range: both texts empty.
      {0, 2, "", ""},
      {0, 65535, "", ""},
      {1, 0, "", ""},
      {1, 1, "", ""},
      {65535, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.function << "/" << c.param);
    std::array<char, 256> name{}, description{};
    name.fill(kUnwritten);
    description.fill(kUnwritten);
    describe(&c.function, &c.param, name.data(), description.data());
    EXPECT_EQ(std::string(name.data()), c.name);
    EXPECT_EQ(std::string(description.data()), c.description);
    // The byte just after the terminator must still be kUnwritten, so the export writes nothing
    // beyond its NUL; for "Text" that is index 5.
    EXPECT_EQ(name[std::strlen(name.data()) + 1], kUnwritten) << "wrote past the NUL";
    EXPECT_EQ(description[std::strlen(description.data()) + 1], kUnwritten) << "wrote past the NUL";
  }
  // The longest text the catalogue writes.
  const std::uint16_t f = 0, p = 0;
  // Zero-filled buffers, so strlen stops even if the call writes nothing.
  std::array<char, 256> name{}, description{};
  describe(&f, &p, name.data(), description.data());
  EXPECT_EQ(std::strlen(description.data()), 89U);
}

// The generator is seeded with 13, so RandomText gives the same texts on every run and a failure
// repeats.
class HalfturnRot13 : public ::testing::Test {
 protected:
  Halfturn h;
  std::mt19937 rng{13};

  // Random non-NUL bytes, with letters as common as all other bytes.
  std::string RandomText(std::size_t length) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // byte starts at 1 because a NUL would end the C string the add-in reads.
    std::uniform_int_distribution<int> byte(1, 255), letter(0, 51), coin(0, 1);
    std::string s(length, ' ');
    // A coin flip picks a letter half the time, otherwise any byte from 1 to 255, which can itself
    // be a letter.
    for (char& c : s) c = coin(rng) != 0 ? kLetters[letter(rng)] : static_cast<char>(byte(rng));
    return s;
  }
};

TEST_F(HalfturnRot13, KnownTexts) {
  const struct {
    const char* text;  // UTF-8 here; the add-in sees ISO 8859-1
    const char* rotated;
  } cases[] = {
      {"Hello, World!", "Uryyb, Jbeyq!"},
      {"Zz", "Mm"},
      {"Mm", "Zz"},
      {"Nn", "Aa"},
      {"", ""},
      {"Grüße 2000", "Teüßr 2000"},
      {"ÄÖÜäöüß ÀÉÎõøÿ", "ÄÖÜäöüß ÀÉÎõøÿ"},
      {"@AMNZ[`amnz{", "@NZAM[`nzam{"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(h.Rot13(Latin1(c.text)), Latin1(c.rotated)) << c.text;
  }
}

// Each of the 255 non-NUL bytes alone, then all of them in one text at each
// start alignment.
TEST_F(HalfturnRot13, EveryByteValue) {
  std::string all;
  // all ends up holding bytes 1 to 255 in ascending order.
  for (int b = 1; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    // b is an int from 1 to 255, so it indexes the table without going through a possibly negative
    // char.
    EXPECT_EQ(h.Rot13(one), std::string(1, Rot13Table()[b])) << "byte " << b;
    all += one;
  }
  for (std::size_t start = 0; start < 64; ++start) {
    // A rotation of all; for example start 3 gives bytes 4 to 255 followed by 1 to 3.
    const std::string text = all.substr(start) + all.substr(0, start);
    EXPECT_EQ(h.Rot13(text), Rot13Reference(text)) << "start " << start;
  }
}

// Texts of many lengths at every offset of text and result within 64 bytes:
// the result matches the table, is followed by nothing written, leaves the
// text alone, and rotating it again gives the text back.
TEST_F(HalfturnRot13, RandomTextsAgainstTable) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 600; ++n) lengths.push_back(n);
  // Lengths around 4096 and one well past 65536 are added after every length up to 600.
  for (std::size_t n : {4095, 4096, 4097, 65536 + 13}) lengths.push_back(n);
  for (const std::size_t length : lengths) {
    const std::string s = RandomText(length);
    const std::string want = Rot13Reference(s);
    // Text and result start at different offsets within 64 bytes; for length 70, textAt is 6 and
    // resultAt is 490 % 64 = 42.
    const std::size_t textAt = length % 64, resultAt = (length * 7) % 64;
    // The text buffer fits the largest offset (63), the text and its NUL; the result buffer has
    // one spare kUnwritten byte after the NUL, which the check below reads.
    std::vector<char> text(64 + length + 1), result(64 + length + 2, kUnwritten);
    std::memcpy(text.data() + textAt, s.c_str(), length + 1);
    // Calls the raw entry point rather than Halfturn::Rot13, so the offsets chosen above are kept.
    h.rot13(result.data() + resultAt, text.data() + textAt);
    ASSERT_EQ(std::string(result.data() + resultAt), want) << "length " << length;
    ASSERT_EQ(result[resultAt + length + 1], kUnwritten) << "length " << length;
    ASSERT_EQ(std::string(text.data() + textAt), s) << "length " << length;
    // Result and text are the same pointer here; since Rot13 is its own inverse, rotating again
    // must give s back.
    h.rot13(result.data() + resultAt, result.data() + resultAt);
    ASSERT_EQ(std::string(result.data() + resultAt), s) << "length " << length;
  }
}

TEST_F(HalfturnRot13, NullArguments) {
  std::array<char, 8> text = {'a', 'b', 'c', '\0', kUnwritten};
  const std::array<char, 8> before = text;
  // A null result with a real text must leave the text unchanged, and the call with both null must
  // return without crashing the test process.
  h.rot13(nullptr, text.data());
  EXPECT_EQ(text, before);
  h.rot13(nullptr, nullptr);

  std::array<char, 8> result{};
  result.fill(kUnwritten);
  // A null text with a real result writes an empty string, that is one NUL at index 0 and nothing
  // after it.
  h.rot13(result.data(), nullptr);
  EXPECT_EQ(result[0], '\0');
  EXPECT_EQ(result[1], kUnwritten);
}

// Result and text in one buffer, the result starting `shift` bytes above the
// text (below when negative): the result is the rotation of the text as it
// was, as memmove gives a copy, and no byte outside it changes.
TEST_F(HalfturnRot13, OverlappingResultAndText) {
  constexpr std::ptrdiff_t kMaxShift = 70;
  for (std::size_t length : {0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 255, 1000, 5000}) {
    for (std::ptrdiff_t shift = -kMaxShift; shift <= kMaxShift; ++shift) {
      // The text sits 2 * kMaxShift bytes into a buffer that also has 2 * kMaxShift bytes after
      // the text, so text + shift plus length + 1 bytes stays inside it for any shift within ±70.
      const std::string noise = RandomText(length + 4 * kMaxShift);
      std::vector<char> buffer(noise.begin(), noise.end());
      char* text = buffer.data() + 2 * kMaxShift;
      // RandomText never yields a NUL, so this is the text's only terminator.
      text[length] = '\0';
      // The reference is taken before the call, since an overlapping result overwrites the text.
      const std::string rotated = Rot13Reference(text);
      std::vector<char> expected = buffer;
      // Only the shifted rotated text and its NUL differ from the buffer; for shift -3 and length
      // 2, bytes 137 to 139 are replaced.
      std::memcpy(expected.data() + 2 * kMaxShift + shift, rotated.c_str(), length + 1);
      h.rot13(text + shift, text);
      // Comparing the whole buffer also catches a write anywhere outside the expected bytes.
      ASSERT_EQ(buffer, expected) << "length " << length << ", shift " << shift;
    }
  }
}

}  // namespace
