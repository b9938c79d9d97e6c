// catalogue_fuzzer.cpp - an add-in's catalogue entry points with any index
// pair, writing into host buffers exactly as large as the longest text the
// add-in names plus its NUL, followed by guard bytes.
//
// Built once per add-in with its figures: ADDIN_LIBRARY, LONGEST_EXPORT_NAME,
// LONGEST_DISPLAY_NAME, LONGEST_PARAM_NAME, LONGEST_DESCRIPTION, MOST_PARAMS.
// Input: function index and parameter index, 2 bytes each, zero-filled.
// Properties: no write past a buffer's limit, every text NUL-terminated
// within it; paramKinds written only up to paramCount and not at all for an
// index out of range, where both names are empty; a listed export resolves;
// a description pair out of range leaves both buffers empty.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "addin/host/library.h"
#include "fuzz/check.h"

namespace {

constexpr std::size_t kGuard = 16;
constexpr unsigned char kFill = 0xA5;

// A host buffer of `limit` bytes followed by guard bytes, all pre-filled.
class Buffer {
 public:
  explicit Buffer(std::size_t limit) : limit_(limit), bytes_(limit + kGuard, kFill) {}
  char* data() { return reinterpret_cast<char*>(bytes_.data()); }
  bool GuardIntact() const {
    return std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(limit_), bytes_.end(),
                       [](unsigned char b) { return b == kFill; });
  }
  bool Terminated() const {
    return std::find(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(limit_), 0) !=
           bytes_.begin() + static_cast<std::ptrdiff_t>(limit_);
  }
  bool Empty() const { return bytes_[0] == 0; }
  bool Untouched() const {
    return std::all_of(bytes_.begin(), bytes_.end(), [](unsigned char b) { return b == kFill; });
  }
  bool UntouchedFrom(std::size_t i) const {
    return std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(i), bytes_.end(),
                       [](unsigned char b) { return b == kFill; });
  }

 private:
  std::size_t limit_;
  std::vector<unsigned char> bytes_;
};

const addin::host::Library* library = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  static const addin::host::Library loaded(ADDIN_LIBRARY);
  library = &loaded;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto check = [&](bool ok, const char* property) { fuzz::Check(ok, property, data, size); };
  std::uint8_t raw[4] = {};
  std::memcpy(raw, data, std::min(size, sizeof raw));
  std::uint16_t functionIndex = 0, paramIndex = 0;
  std::memcpy(&functionIndex, raw, 2);
  std::memcpy(&paramIndex, raw + 2, 2);
  const std::size_t count = library->functions().size();

  Buffer exportName(LONGEST_EXPORT_NAME + 1);
  Buffer displayName(LONGEST_DISPLAY_NAME + 1);
  Buffer kinds(MOST_PARAMS);
  std::uint16_t paramCount = 0xFFFF;
  library->getFunctionData()(&functionIndex, exportName.data(), &paramCount,
                             reinterpret_cast<ParamKind*>(kinds.data()), displayName.data());
  check(exportName.GuardIntact() && exportName.Terminated(), "exportName stays in its buffer");
  check(displayName.GuardIntact() && displayName.Terminated(), "displayName stays in its buffer");
  check(kinds.GuardIntact(), "paramKinds stays in its buffer");
  if (functionIndex < count) {
    check(paramCount >= 1 && paramCount <= MOST_PARAMS, "paramCount within the add-in's most");
    check(kinds.UntouchedFrom(paramCount), "paramKinds written only up to paramCount");
    check(library->symbol(exportName.data()) != nullptr, "the listed export resolves");
  } else {
    check(paramCount == 0, "paramCount 0 out of range");
    check(exportName.Empty() && displayName.Empty(), "empty names out of range");
    check(kinds.Untouched(), "paramKinds untouched out of range");
  }

  Buffer paramName(LONGEST_PARAM_NAME + 1);
  Buffer description(LONGEST_DESCRIPTION + 1);
  library->getParameterDescription()(&functionIndex, &paramIndex, paramName.data(),
                                     description.data());
  check(paramName.GuardIntact() && paramName.Terminated(), "paramName stays in its buffer");
  check(description.GuardIntact() && description.Terminated(), "description stays in its buffer");
  const bool listed =
      functionIndex < count && paramIndex < library->functions()[functionIndex].kinds.size();
  if (!listed) {
    check(paramName.Empty() && description.Empty(), "empty texts out of range");
  } else {
    check(!description.Empty(), "a listed parameter has a description");
    check(paramIndex != 0 || paramName.Empty(), "the function itself has no parameter name");
  }
  return 0;
}
