// addinhost finds add-ins by name: a name that is no file here is looked up
// in the folders of ADDIN_PATH, then in the plugin folder of the tool's own
// installation; a name with a folder in it stays a path. Run through the
// built tool, and through a copy of it in an install tree of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "tests/support/run_tool.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using testing_support::ToolRun;

#ifdef _WIN32
constexpr char kListSeparator = ';';
#else
constexpr char kListSeparator = ':';
#endif

std::string Shown(const ToolRun& r) {
  return "status " + std::to_string(r.status) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
}

std::string Utf8(const fs::path& path) {
  const std::u8string s = path.u8string();
  return {s.begin(), s.end()};
}

// Runs the tool (or a copy of it) with a time limit that no call reaches on a slow,
// loaded or emulated machine.
ToolRun RunCopy(const fs::path& tool, std::vector<std::string> args) {
  args.insert(args.begin() + 1, {"--timeout", "600000"});
  return testing_support::RunTool(Utf8(tool), args);
}

// Sets ADDIN_PATH (unset for nullptr) for the tool runs of one test.
class AddinPath {
 public:
  explicit AddinPath(const char* value) { Set(value); }
  ~AddinPath() { Set(nullptr); }
  AddinPath(const AddinPath&) = delete;
  AddinPath& operator=(const AddinPath&) = delete;

 private:
  static void Set(const char* value) {
#ifdef _WIN32
    _putenv_s("ADDIN_PATH", value == nullptr ? "" : value);
#else
    if (value == nullptr) {
      unsetenv("ADDIN_PATH");
    } else {
      setenv("ADDIN_PATH", value, 1);
    }
#endif
  }
};

std::string Folders(const std::vector<fs::path>& folders) {
  std::string list;
  for (const fs::path& f : folders) {
    if (!list.empty()) {
      list.push_back(kListSeparator);
    }
    list.append(Utf8(f));
  }
  return list;
}

const fs::path kChronal = CHRONAL_LIBRARY;
const fs::path kHalfturn = HALFTURN_LIBRARY;
const fs::path kTool = ADDINHOST_TOOL;

// A scratch folder of its own (other builds may run these tests at the same
// time), removed with everything in it.
class Scratch {
 public:
  Scratch()
      : root_(fs::temp_directory_path() /
              ("addinhost_search_" + std::to_string(std::random_device{}()))) {
    fs::create_directories(root_);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& root() const { return root_; }
  // Copies file to root/folder/name, creating the folder.
  fs::path Put(const fs::path& file, const fs::path& folder, const fs::path& name) const {
    fs::create_directories(root_ / folder);
    fs::copy_file(file, root_ / folder / name, fs::copy_options::overwrite_existing);
    return root_ / folder / name;
  }

 private:
  fs::path root_;
};

TEST(AddinhostSearch, FindsNamesInTheFoldersOfAddinPathInOrder) {
  Scratch scratch;
  // The first folder that has a match wins: halfturn under chronal's file
  // name in the second folder, chronal itself in the third.
  scratch.Put(kHalfturn, "second", kChronal.filename());
  const AddinPath path(Folders({scratch.root() / "missing", "", scratch.root() / "second",
                                kChronal.parent_path(), kHalfturn.parent_path()})
                           .c_str());
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"call", "chronal", "Rot13", "abc"}, "nop\n"},  // libchronal.so in "second"
      {{"call", Utf8(kChronal.filename()), "Rot13", "abc"}, "nop\n"},
      {{"call", "halfturn", "Rot13", "Hallo"}, "Unyyb\n"},
  };
  for (const Case& c : cases) {
    const ToolRun r = RunCopy(kTool, c.args);
    EXPECT_EQ(r.status, 0) << c.args[1] << '\n' << Shown(r);
    EXPECT_EQ(r.out, c.out) << c.args[1];
  }
  // What was loaded is named in the output, as found.
  const ToolRun listed = RunCopy(kTool, {"list", "--json", "halfturn"});
  ASSERT_EQ(listed.status, 0) << Shown(listed);
  const nlohmann::json doc = nlohmann::json::parse(listed.out);
  EXPECT_TRUE(fs::equivalent(fs::path(doc.at(0).at("library").get<std::string>()), kHalfturn))
      << listed.out;
}

TEST(AddinhostSearch, ANameWithAFolderInItStaysAPath) {
  const AddinPath path(Utf8(kChronal.parent_path()).c_str());
  std::vector<std::string> operands = {"./" + Utf8(kChronal.filename()), "no/chronal"};
#ifdef _WIN32
  operands.push_back(".\\" + Utf8(kChronal.filename()));
#endif
  for (const std::string& operand : operands) {
    const ToolRun r = RunCopy(kTool, {"call", operand, "WochenImJahr", "2020-06-01"});
    EXPECT_EQ(r.status, 1) << operand << '\n' << Shown(r);
    EXPECT_THAT(r.err, HasSubstr(operand + ": cannot load: ")) << operand;
    EXPECT_THAT(r.err, Not(HasSubstr("tried"))) << operand;
  }
}

TEST(AddinhostSearch, ANameFoundNowhereFailsNamingEveryFileTried) {
  Scratch scratch;
  const fs::path a = scratch.root() / "a";
  const fs::path b = scratch.root() / "b";
  fs::create_directories(a);
  const AddinPath path(Folders({a, b}).c_str());
#ifdef _WIN32
  const std::string decorated = "nosuch.dll";
#else
  const std::string decorated = "libnosuch.so";
#endif
  std::string tried = Utf8(fs::path(".") / "nosuch");
  for (const fs::path& folder : {a, b}) {
    tried += ", " + Utf8(folder / "nosuch") + ", " + Utf8(folder / decorated);
  }
  // Then the installed plugin folder, as the system names the tool's own
  // folder (Wine names it on a drive of its own).
  const fs::path installed = (kTool.parent_path() / ADDINHOST_PLUGIN_DIR).lexically_normal();
#ifdef _WIN32
  const std::string expected =
      "nosuch: cannot load: no such file or installed add-in; tried " + tried + ", ";
  const std::string last = Utf8(fs::path(decorated)) + " (ADDIN_PATH names more folders";
#else
  const std::string expected = "nosuch: cannot load: no such file or installed add-in; tried " +
                               tried + ", " + Utf8(installed / "nosuch") + ", " +
                               Utf8(installed / decorated);
  const std::string last = " (ADDIN_PATH names more folders";
#endif

  const std::vector<std::vector<std::string>> commands = {
      {"call", "nosuch", "Monate", "1", "2", "3"}, {"list", "nosuch"}, {"check", "nosuch"}};
  for (const std::vector<std::string>& command : commands) {
    const ToolRun r = RunCopy(kTool, command);
    EXPECT_EQ(r.status, 1) << command[0] << '\n' << Shown(r);
    EXPECT_THAT(r.out + r.err, HasSubstr(expected)) << command[0];
    EXPECT_THAT(r.out + r.err, HasSubstr(last)) << command[0];
  }
}

// A copy of the tool in an install tree of its own finds the add-ins of that
// tree; ADDIN_PATH comes first, and a file in the current folder before both.
TEST(AddinhostSearch, FindsAddinsInThePluginFolderOfItsOwnInstallTree) {
  Scratch scratch;
  const fs::path tool = scratch.Put(kTool, "bin", kTool.filename());
  scratch.Put(kChronal, fs::path("bin") / ADDINHOST_PLUGIN_DIR, kChronal.filename());
  scratch.Put(kHalfturn, "first", kChronal.filename());
  scratch.Put(kHalfturn, "work", kChronal.filename());
  const std::vector<std::string> weeks = {"call", "chronal", "WochenImJahr", "2020-06-01"};
  const std::vector<std::string> rot13 = {"call", "chronal", "Rot13", "abc"};

  {
    const AddinPath unset(nullptr);
    const ToolRun r = RunCopy(tool, weeks);
    EXPECT_EQ(r.status, 0) << Shown(r);
    EXPECT_EQ(r.out, "53\n");
  }
  {
    const AddinPath first(Utf8(scratch.root() / "first").c_str());
    const ToolRun r = RunCopy(tool, rot13);
    EXPECT_EQ(r.status, 0) << Shown(r);
    EXPECT_EQ(r.out, "nop\n");
  }
  {
    const AddinPath unset(nullptr);
    const fs::path before = fs::current_path();
    fs::current_path(scratch.root() / "work");
    const ToolRun here = RunCopy(tool, {"call", Utf8(kChronal.filename()), "Rot13", "abc"});
    const ToolRun installed = RunCopy(tool, weeks);
    fs::current_path(before);
    EXPECT_EQ(here.status, 0) << Shown(here);
    EXPECT_EQ(here.out, "nop\n");
    EXPECT_EQ(installed.status, 0) << Shown(installed);
    EXPECT_EQ(installed.out, "53\n");
  }
}

}  // namespace
