// The loader's open and resolve phases on this platform's loader (dlopen and
// dlsym, or LoadLibrary and GetProcAddress): a failure names the file and
// the phase, and a bare file name means the file in the current folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "addin/host/library.h"

namespace {

// The LoadError message of loading path; empty if it loads.
std::string LoadErrorOf(const std::string& path) {
  try {
    const addin::host::Library library(path);
  } catch (const addin::host::LoadError& e) {
    return e.what();
  }
  return "";
}

TEST(LibraryLoading, FailuresNameTheFileAndThePhase) {
  const struct {
    std::string path;
    std::string phase;
  } kCases[] = {
      {"no-such-folder/no-such-addin", ": cannot load: "},
      {NOT_AN_ADDIN_LIBRARY, ": not an add-in: catalogue entry point GetFunctionCount is missing"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const std::string message = LoadErrorOf(c.path);
    EXPECT_EQ(message.rfind(c.path + c.phase, 0), 0u) << message;
  }
}

// Restores the current folder when it goes out of scope.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(previous_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

TEST(LibraryLoading, BareNameMeansTheFileInTheCurrentFolder) {
  const std::filesystem::path chronal = CHRONAL_LIBRARY;
  const InFolder inFolder(chronal.parent_path());
  EXPECT_EQ(addin::host::Library(chronal.filename().string()).functions().size(), 7u);
  // A library that the system's search would find is not found by its bare
  // name: on Windows one in the program's folder, elsewhere the C library.
#ifdef _WIN32
  const std::string elsewhere = std::filesystem::path(NOT_AN_ADDIN_LIBRARY).filename().string();
#else
  const std::string elsewhere = "libc.so.6";
#endif
  const std::string message = LoadErrorOf(elsewhere);
  EXPECT_EQ(message.rfind(elsewhere + ": cannot load: ", 0), 0u) << message;
}

}  // namespace
