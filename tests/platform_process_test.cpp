// Starting a program and reading its exit code.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "platform/application.h"
#include "platform/system.h"
#include "tests/support/test_env.h"

namespace {

using px::DWORD;

std::string Script(const testenv::ScratchDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir / name;
  testenv::WriteFile(path, "#!/bin/sh\n" + body + "\n");
  EXPECT_TRUE(px::MakeOwnerExecutable(path));
  return path;
}

DWORD AwaitExit(std::intptr_t process) {
  DWORD code = px::STILL_ACTIVE;
  while (code == px::STILL_ACTIVE) {
    EXPECT_TRUE(px::GetExitCodeProcess(process, code));
    if (code == px::STILL_ACTIVE) px::Sleep(5);
  }
  return code;
}

TEST(ProcessTest, ExitCodesOfFinishedPrograms) {
  testenv::ScratchDir dir;
  const std::pair<const char*, DWORD> cases[] = {{"exit 0", 0}, {"exit 7", 7}, {"kill -TERM $$", 128 + SIGTERM}};
  for (const auto& [body, expected] : cases) {
    SCOPED_TRACE(body);
    px::PROCESS_INFORMATION info;
    ASSERT_TRUE(px::CreateProcess(Script(dir, "run.sh", body), px::NORMAL_PRIORITY_CLASS, info));
    EXPECT_GT(info.hProcess, 0);
    EXPECT_EQ(info.dwProcessId, static_cast<DWORD>(info.hProcess));
    EXPECT_EQ(AwaitExit(info.hProcess), expected);
    DWORD again = 12345;
    EXPECT_TRUE(px::GetExitCodeProcess(info.hProcess, again)) << "the code can be read again";
    EXPECT_EQ(again, expected);
  }
}

TEST(ProcessTest, RunningProgramIsStillActiveUntilKilled) {
  testenv::ScratchDir dir;
  px::PROCESS_INFORMATION info;
  ASSERT_TRUE(px::CreateProcess(Script(dir, "wait.sh", "exec sleep 60"), 0, info));
  DWORD code = 0;
  ASSERT_TRUE(px::GetExitCodeProcess(info.hProcess, code));
  EXPECT_EQ(code, px::STILL_ACTIVE);
  ASSERT_EQ(::kill(static_cast<pid_t>(info.hProcess), SIGKILL), 0);
  EXPECT_EQ(AwaitExit(info.hProcess), 128u + SIGKILL);
}

TEST(ProcessTest, ProgramGetsItsPathAloneAndNoShell) {
  testenv::ScratchDir dir;
  // A name a shell would split and expand.
  const std::string out = dir / "out";
  const std::string path = Script(dir, "my $HOME;x.sh", "printf '%s|%s' \"$0\" \"$#\" > '" + out + "'");
  px::PROCESS_INFORMATION info;
  ASSERT_TRUE(px::CreateProcess(path, 0, info));
  ASSERT_EQ(AwaitExit(info.hProcess), 0u);
  EXPECT_EQ(testenv::ReadFile(out), path + "|0");
}

TEST(ProcessTest, WhatCannotStartIsRefused) {
  testenv::ScratchDir dir;
  px::PROCESS_INFORMATION info;
  EXPECT_FALSE(px::CreateProcess(dir / "missing", 0, info));
  const std::string notExecutable = dir / "plain.sh";
  testenv::WriteFile(notExecutable, "#!/bin/sh\nexit 0\n");
  ::chmod(notExecutable.c_str(), 0600);
  EXPECT_FALSE(px::CreateProcess(notExecutable, 0, info)) << "no execute right at all, not even for root";
  DWORD code = 0;
  EXPECT_FALSE(px::GetExitCodeProcess(0, code));
  EXPECT_FALSE(px::GetExitCodeProcess(::getpid(), code)) << "not a child";
  EXPECT_FALSE(px::MakeOwnerExecutable(dir / "missing"));
}

TEST(ProcessTest, MakeOwnerExecutableGivesRightsToTheOwnerOnly) {
  testenv::ScratchDir dir;
  const std::string path = dir / "setup";
  testenv::WriteFile(path, "x");
  ::chmod(path.c_str(), 0666);
  ASSERT_TRUE(px::MakeOwnerExecutable(path));
  struct stat info{};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

}  // namespace
