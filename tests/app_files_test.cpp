// The program's files in its private temporary directory against a hostile
// neighbour: entries planted under the names it downloads to, and a base
// folder in which others could swap the directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fixtures/app_harness.h"
#include "tests/support/fixtures/ftp_script_server.h"
#include "tests/support/fixtures/test_env.h"

namespace {

using apptest::Build;
using ftptest::FtpScriptServer;

const std::string kMirror = "127.0.0.4";

class AppFiles : public apptest::AppRun {
 protected:
  void MakePrivateDir() {
    std::filesystem::create_directory(privateDir_);
    std::filesystem::permissions(privateDir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  }
};

bool EndsWith(const std::vector<std::string>& lines, const std::vector<std::string>& tail) {
  return lines.size() >= tail.size() && std::equal(tail.begin(), tail.end(), lines.end() - tail.size());
}

// Links and a FIFO planted under both names: the list and the installer
// are fetched into files of the program's own, the installer runs, and
// nothing outside the directory is touched or created.
TEST_F(AppFiles, PlantedEntriesAreReplacedNotFollowed) {
  MakePrivateDir();
  const std::string outside = scratch_ / "victim";
  const std::string nowhere = scratch_ / "nowhere";
  testenv::WriteFile(outside, "the victim's own bytes");
  ::chmod(outside.c_str(), 0644);
  struct Case {
    const char* name;
    void (*plant)(const std::string& entry, const std::string& outside, const std::string& nowhere);
  };
  const Case cases[] = {
      {"symbolic links to a file outside",
       [](const std::string& e, const std::string& o, const std::string&) { ::symlink(o.c_str(), e.c_str()); }},
      {"dangling symbolic links",
       [](const std::string& e, const std::string&, const std::string& n) { ::symlink(n.c_str(), e.c_str()); }},
      {"hard links to a file outside",
       [](const std::string& e, const std::string& o, const std::string&) { ::link(o.c_str(), e.c_str()); }},
      // Nothing writes into them; a program that followed them would wait
      // for a reader for ever (the test's hang guard ends it).
      {"FIFOs", [](const std::string& e, const std::string&, const std::string&) { ::mkfifo(e.c_str(), 0666); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log_);
    for (const char* name : {"dlList.txt", "px_cab.exe"}) c.plant(privateDir_ + name, outside, nowhere);
    FtpScriptServer server(
        {{Build().primary, Primary("127.0.0.4 setup.exe\n")}, {kMirror, Serving("setup.exe", installer_)}}, Build().port);
    apptest::Program program(Options());
    ASSERT_TRUE(apptest::Eventually([&] { return !program.Running(); })) << "the run hangs";
    EXPECT_EQ(program.Wait(), 0);
    program.Finish();
    EXPECT_EQ(InstallerLog(), Installed());
    EXPECT_EQ(server.Sessions(kMirror), 1) << "the mirror of the list was used";
    EXPECT_EQ(PrivateFiles(), std::set<std::string>{});
    EXPECT_EQ(testenv::ReadFile(outside), "the victim's own bytes");
    struct stat info{};
    ASSERT_EQ(::stat(outside.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_FALSE(std::filesystem::exists(nowhere)) << "nothing created outside";
  }
}

// A base folder that others may write to without the sticky bit: they
// could rename the private directory away and put their own in its place,
// so it is refused before any connection, as a directory that cannot be
// used is.
TEST_F(AppFiles, BaseWritableByOthersIsRefusedBeforeAnyConnection) {
  {
    ::chmod(tmp_.c_str(), 0777);
    FtpScriptServer server({{Build().primary, Primary("127.0.0.4 setup.exe\n")}}, Build().port);
    apptest::RunResult run = Run();
    EXPECT_EQ(run.exitCode, apptest::Seen(apptest::NothingInstalledCode()));
    EXPECT_TRUE(EndsWith(apptest::Shown(run.output), apptest::FailureLines())) << run.output;
    EXPECT_EQ(server.Sessions(Build().primary), 0);
    EXPECT_FALSE(std::filesystem::exists(privateDir_)) << "nothing made in the base";
  }
  // With the sticky bit, as /tmp has it, the same folder serves.
  ::chmod(tmp_.c_str(), 01777);
  FtpScriptServer server({{Build().primary, Primary("")}, {Build().fallback, Serving("px_cab120.exe", installer_)}},
                         Build().port);
  apptest::RunResult run = Run();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(InstallerLog(), Installed());
}

}  // namespace
