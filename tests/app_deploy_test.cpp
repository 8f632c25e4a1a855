// Runs as a deployment tool or a script makes them: the exit code of each
// kind of end, the installer's quiet arguments and the arguments after
// "--", its current directory, the log file, the help and the version, and
// one run at a time. The program runs as a child process against the
// scripted FTP server (under Wine too: tests/win32/suites/app_sequence.sh).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fixtures/app_harness.h"
#include "tests/support/fixtures/ftp_script_server.h"
#include "tests/support/fixtures/test_env.h"

namespace {

using apptest::Build;
using apptest::Lines;
using ftptest::FtpScriptServer;
using ftptest::Site;

const std::string kMirror = "127.0.0.4";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines of `text` that contain `part`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : Lines(text))
    if (Contains(line, part)) found.push_back(line);
  return found;
}

class AppDeploy : public apptest::AppRun {
 protected:
  std::map<std::string, Site> Sites() const {
    return {{Build().primary, Primary("127.0.0.4 setup.exe\n")}, {kMirror, Serving("setup.exe", installer_)}};
  }
  std::string RunLog() const { return testenv::ReadFile(runLog_); }

  std::string runLog_ = scratch_ / "ftpPX.log";
};

// Each kind of end and its exit code: the installer's own code when it ran
// (on POSIX its exit status, 128+N for a signal N), the table's otherwise.
struct EndCase {
  const char* name;
  std::map<std::string, std::string> env;  // for the run and its installer
  int (*code)();                            // the expected exit code
  bool windowsOnly = false;                 // an exit code beyond 255, or a seam of the Windows build
  bool linuxOnly = false;                   // a signal
  bool served = true;                       // the installer is served
  bool tampered = false;                    // the served file is not the installer
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

const EndCase kEnds[] = {
    {"InstallerEndsWith0", {{"APP_INSTALLER_EXIT", "0"}}, [] { return 0; }},
    {"InstallerEndsWith3", {{"APP_INSTALLER_EXIT", "3"}}, [] { return 3; }},
    {"InstallerEndsWith3010", {{"APP_INSTALLER_EXIT", "3010"}}, [] { return 3010; }, true},
    {"InstallerEndsWith1641", {{"APP_INSTALLER_EXIT", "1641"}}, [] { return 1641; }, true},
    // An MSI's own 1603 reaches the tool as it is; the reason line tells it
    // from ftpPX's.
    {"InstallerEndsWith1603", {{"APP_INSTALLER_EXIT", "1603"}}, [] { return 1603; }, true},
    // 259 would read as "still running".
    {"InstallerEndsWith259", {{"APP_INSTALLER_EXIT", "259"}}, apptest::NothingInstalledCode, true},
    {"InstallerEndedBySignal", {{"APP_INSTALLER_SIGNAL", "TERM"}}, [] { return 128 + 15; }, false, true},
    {"EveryHostFails", {}, apptest::NothingInstalledCode, false, false, false},
    {"FileRefused", {}, apptest::NothingInstalledCode, false, false, true, true},
    {"ConsentDeclined", {{"FTPPX_TEST_ELEVATION", "refused"}}, apptest::UserEndedCode, true},
};

class AppEnds : public AppDeploy, public ::testing::WithParamInterface<EndCase> {};

TEST_P(AppEnds, ExitCode) {
  const EndCase& c = GetParam();
  if (c.windowsOnly && !Build().windows) GTEST_SKIP() << "Windows only";
  if (c.linuxOnly) APP_LINUX_ONLY("a signal ends the installer");
  std::map<std::string, Site> sites = Sites();
  if (!c.served) sites.erase(kMirror);
  if (c.tampered) sites[kMirror] = Serving("setup.exe", installer_ + "\n");
  // The fallback serves nothing: a failed mirror ends the run.
  sites[Build().fallback] = Site{};
  FtpScriptServer server(sites, Build().port);

  apptest::RunOptions options = Options(c.env);
  options.args = {"--log", apptest::ProgramPath(runLog_)};
  apptest::RunResult run = apptest::RunProgram(options);

  EXPECT_EQ(run.exitCode, apptest::Seen(c.code()));
  const std::string log = RunLog();
  EXPECT_EQ(LinesWith(log, "outcome: ").size(), 1u) << log;
  // The whole code, also where the test sees only its low bits (Wine).
  EXPECT_TRUE(Contains(log, "exit code " + std::to_string(c.code()) + "\n")) << log;
  // An installer's code other than 0 is named by a reason line, so that it
  // is not taken for one of ftpPX's own.
  const auto code = c.env.find("APP_INSTALLER_EXIT");
  if (code != c.env.end() && code->second != "0" && !c.linuxOnly) {
    EXPECT_TRUE(Contains(run.output, apptest::ReasonLine("the installer ended with ")))
        << run.output;
    EXPECT_TRUE(Contains(log, "the installer ended with exit code " + code->second)) << log;
  }
  EXPECT_EQ(PrivateFiles(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Ends, AppEnds, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// An unknown option (a mistyped /quiet) ends the run at once: nothing is
// fetched, the usage goes to standard error, and the code says why.
TEST_F(AppDeploy, UnknownOptionEndsTheRun) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/qiet"}, {"--unattended", "--bogus"}, {"--log"}, {"extra"}}) {
    SCOPED_TRACE(args.front());
    FtpScriptServer server(Sites(), Build().port);
    apptest::RunOptions options = Options();
    options.args = args;
    apptest::RunResult run = apptest::RunProgram(options);
    EXPECT_EQ(run.exitCode, apptest::Seen(apptest::BadCommandLineCode()));
    EXPECT_TRUE(Contains(run.output, "Usage: ")) << run.output;
    EXPECT_TRUE(Contains(run.output, "--unattended, /quiet")) << run.output;
    EXPECT_EQ(server.Sessions(Build().primary), 0);
    EXPECT_EQ(InstallerLog(), "");
  }
}

TEST_F(AppDeploy, HelpAndVersion) {
  for (const char* help : {"--help", "-h", "/?"}) {
    SCOPED_TRACE(help);
    apptest::RunOptions options = Options();
    options.args = {help};
    apptest::RunResult run = apptest::RunProgram(options);
    EXPECT_EQ(run.exitCode, 0);
    for (const char* shown : {"--unattended, /quiet", "--log, /log FILE", "--proxy, /proxy URL", "--help, -h, /?",
                              "--version, /version"})
      EXPECT_TRUE(Contains(run.output, shown)) << shown << "\n" << run.output;
    // The exit codes, this platform's.
    for (int code : {apptest::UserEndedCode(), apptest::NothingInstalledCode(), apptest::AnotherRunCode(),
                     apptest::BadCommandLineCode()})
      EXPECT_TRUE(Contains(run.output, "  " + std::to_string(code) + " ")) << code << "\n" << run.output;
  }
  std::string version;
  const std::filesystem::path program(Build().program);
  for (const std::string& line : Lines(testenv::ReadFile(std::filesystem::path(program).replace_extension(".settings"))))
    if (line.rfind("FTPPX_VERSION=", 0) == 0) version = line.substr(14);
  ASSERT_FALSE(version.empty());
  apptest::RunOptions options = Options();
  options.args = {"--version"};
  apptest::RunResult run = apptest::RunProgram(options);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Lines(run.output), std::vector<std::string>{program.stem().string() + " " + version});
}

// Unattended, the installer gets the quiet arguments (the test build's
// /S /NORESTART) and then those after "--", blanks and quotes kept; its
// current directory is the private folder.
TEST_F(AppDeploy, InstallerArgumentsAndFolder) {
  FtpScriptServer server(Sites(), Build().port);
  apptest::RunOptions options = Options({{"APP_INSTALLER_DETAILS", "1"}});
  options.args = {"--", "/D=C:\\Program Files\\Paginex", "two words", "a \"quoted\" word"};
  apptest::RunResult run = apptest::RunProgram(options);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string log = InstallerLog();
  EXPECT_EQ(LinesWith(log, "argument "),
            (std::vector<std::string>{"argument /S", "argument /NORESTART", "argument /D=C:\\Program Files\\Paginex",
                                      "argument two words", "argument a \"quoted\" word"}))
      << log;
  std::string folder = apptest::ProgramPath(privateDir_);
  folder.pop_back();
  const std::vector<std::string> directory = LinesWith(log, "directory ");
  ASSERT_EQ(directory.size(), 1u) << log;
  EXPECT_TRUE(directory[0] == "directory " + folder || directory[0] == "directory " + folder + (Build().windows ? "\\" : "/"))
      << directory[0];
  if (Build().windows) {
    // The text after "--" as it was written on ftpPX's command line: the
    // harness's quoting of each argument, unchanged.
    EXPECT_EQ(LinesWith(log, "command line "),
              std::vector<std::string>{"command line /S /NORESTART \"/D=C:\\Program Files\\Paginex\" \"two words\" "
                                       "\"a \\\"quoted\\\" word\""})
        << log;
  }
}

// With a window the installer gets no quiet arguments, only those after "--".
TEST_F(AppDeploy, NoQuietArgumentsWithAWindow) {
  APP_LINUX_ONLY("the window on Xvfb");
  if (std::string why = apptest::Xvfb::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  apptest::Xvfb display;
  FtpScriptServer server(Sites(), Build().port);
  apptest::RunOptions options = Options({{"APP_INSTALLER_DETAILS", "1"}});
  options.display = display.Display();
  options.args = {"--", "one"};
  apptest::RunResult run = apptest::RunProgram(options);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(LinesWith(InstallerLog(), "argument "), std::vector<std::string>{"argument one"}) << InstallerLog();
}

// A display is there, but the window's module is not beside the program
// (ftpPX copied alone): the run says so and goes on without a window, but
// it is no silent install: someone may sit at that display, so the
// installer gets no quiet arguments and shows its own dialogs.
TEST_F(AppDeploy, WindowThatCannotLoadIsNoSilentInstall) {
  APP_LINUX_ONLY("the window's module of the Linux program");
  if (std::string why = apptest::Xvfb::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  apptest::Xvfb display;
  FtpScriptServer server(Sites(), Build().port);
  const std::string alone = scratch_ / "alone";
  std::filesystem::create_directory(alone);
  apptest::RunOptions options = Options({{"APP_INSTALLER_DETAILS", "1"}});
  options.display = display.Display();
  options.args = {"--log", runLog_, "--", "one"};
  // The program is copied into a folder of its own and started from there
  // (the shell gets that folder as $0 and the harness's program as $1).
  options.wrapper = {"/bin/sh", "-c", "prog=$1; shift; cp \"$prog\" \"$0/ftpPX_test\" && exec \"$0/ftpPX_test\" \"$@\"",
                     alone};
  apptest::RunResult run = apptest::RunProgram(options);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "ftpPX_test: no window (")) << run.output;
  EXPECT_TRUE(Contains(run.output, "cannot open shared object file")) << run.output;
  EXPECT_TRUE(Contains(run.output, "the installer starts without its quiet arguments")) << run.output;
  EXPECT_EQ(LinesWith(InstallerLog(), "argument "), std::vector<std::string>{"argument one"}) << InstallerLog();
  const std::string log = RunLog();
  EXPECT_FALSE(Contains(log, "an unattended run")) << log;
  EXPECT_TRUE(Contains(log, "a run without a window, not unattended")) << log;
  EXPECT_TRUE(Contains(log, "outcome: installed")) << log;
}

// --log=FILE is --log FILE; --version and --help are answered before the
// log is opened (a log that could not be opened ends nothing there); a
// malformed FTPPX_TIMEOUT_MS ends the run as a wrong command line does.
TEST_F(AppDeploy, OptionSpellingsAndVariables) {
  {
    FtpScriptServer server(Sites(), Build().port);
    apptest::RunOptions options = Options();
    options.args = {"--log=" + apptest::ProgramPath(runLog_)};
    apptest::RunResult run = apptest::RunProgram(options);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(RunLog(), "outcome: installed")) << RunLog();
    std::filesystem::remove(log_);
  }
  const std::string unopenable = apptest::ProgramPath(scratch_ / "no-such-folder/x.log");
  for (const char* answered : {"--version", "--help"}) {
    SCOPED_TRACE(answered);
    apptest::RunOptions options = Options();
    options.args = {"--log", unopenable, answered};
    apptest::RunResult run = apptest::RunProgram(options);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(Contains(run.output, "x.log")) << run.output;
  }
  for (const char* bound : {"5s", "0", "-1"}) {
    SCOPED_TRACE(bound);
    FtpScriptServer server(Sites(), Build().port);
    apptest::RunOptions options = Options({{"FTPPX_TIMEOUT_MS", bound}});
    apptest::RunResult run = apptest::RunProgram(options);
    EXPECT_EQ(run.exitCode, apptest::Seen(apptest::BadCommandLineCode())) << run.output;
    EXPECT_TRUE(Contains(run.output, apptest::ReasonLine(std::string("FTPPX_TIMEOUT_MS \"") + bound + "\" is not a number")))
        << run.output;
    EXPECT_EQ(server.Sessions(Build().primary), 0);
    EXPECT_EQ(InstallerLog(), "");
  }
}

// The log: the version and settings, the hosts, the dialogue with the
// password masked, the failed try with its reason, the digest and its
// verdict, the installer's command line and exit code, the deletion, the
// outcome; appended to by the next run.
TEST_F(AppDeploy, LogOfAFailedTryAndASuccess) {
  std::map<std::string, Site> sites = Sites();
  sites[kMirror] = Site{};  // the mirror has no file: its try fails
  sites[Build().fallback] = Serving("px_cab120.exe", installer_);
  FtpScriptServer server(sites, Build().port);
  apptest::RunOptions options = Options();
  options.args = {"/log", apptest::ProgramPath(runLog_)};
  apptest::RunResult run = apptest::RunProgram(options);
  ASSERT_EQ(run.exitCode, 0) << run.output;

  const std::string log = RunLog();
  const std::vector<std::string> lines = Lines(log);
  ASSERT_FALSE(lines.empty());
  // A time stamp per line: 2026-12-16T09:52:45.123Z.
  for (const std::string& line : lines) {
    ASSERT_GE(line.size(), 25u) << line;
    EXPECT_TRUE(line[4] == '-' && line[10] == 'T' && line[19] == '.' && line[23] == 'Z' && line[24] == ' ') << line;
  }
  auto has = [&](const std::string& part) { return !LinesWith(log, part).empty(); };
  for (const std::string& part : std::vector<std::string>{
           " started", "primary host " + Build().primary + ", fallback host " + Build().fallback + ", port " +
                                     std::to_string(Build().port),
        "trying " + kMirror + " for setup.exe", "FTP: USER anonymous", "FTP: PASS ********",
        "the try failed: " + kMirror + ": 550", "trying " + Build().fallback + " for px_cab120.exe", ": accepted",
        "starting ", "the installer ended with exit code 0", "deleted ", "outcome: installed", "exit code 0"})
    EXPECT_TRUE(has(part)) << part << "\n" << log;
  EXPECT_FALSE(Contains(log, Build().email)) << "the password in the log:\n" << log;

  // The next run appends.
  const std::size_t before = lines.size();
  options.args = {"--log", apptest::ProgramPath(runLog_), "--unknown"};
  EXPECT_EQ(apptest::RunProgram(options).exitCode, apptest::Seen(apptest::BadCommandLineCode()));
  const std::string after = RunLog();
  EXPECT_EQ(after.compare(0, log.size(), log), 0);
  EXPECT_GT(Lines(after).size(), before);
  EXPECT_TRUE(Contains(after, "unknown option \"--unknown\"")) << after;
}

// A link planted at the log's name is not written through, nor a second
// hard link of another file: the run ends before anything is fetched.
TEST_F(AppDeploy, PlantedLinkAtTheLogRefused) {
  const std::string target = scratch_ / "target";
  testenv::WriteFile(target, "precious\n");
  for (const bool hard : {true, false}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    if (!hard) APP_WINDOWS_BUT_NOT_WINE("Wine follows a Unix symbolic link as the file it leads to");
    std::filesystem::remove(runLog_);
    if (hard) {
      std::filesystem::create_hard_link(target, runLog_);
    } else {
      std::filesystem::create_symlink(target, runLog_);
    }
    FtpScriptServer server(Sites(), Build().port);
    apptest::RunOptions options = Options();
    options.args = {"--log", apptest::ProgramPath(runLog_)};
    apptest::RunResult run = apptest::RunProgram(options);
    EXPECT_EQ(run.exitCode, apptest::Seen(apptest::BadCommandLineCode()));
    EXPECT_TRUE(Contains(run.output, hard ? "more than one hard link" : "it is a link")) << run.output;
    EXPECT_EQ(testenv::ReadFile(target), "precious\n");
    EXPECT_EQ(server.Sessions(Build().primary), 0);
  }
}

// A second run of the user while the first waits for its installer ends at
// once with the "another run" code, touching none of the first one's
// files; the first ends as it would have.
TEST_F(AppDeploy, SecondRunWhileTheFirstWaits) {
  FtpScriptServer server(Sites(), Build().port);
  const std::string release = scratch_ / "release";
  apptest::RunOptions options = Options({{"APP_INSTALLER_WAIT_FOR", release}});
  apptest::Program first(options);
  ASSERT_TRUE(apptest::Eventually([&] { return Contains(InstallerLog(), "started"); }));
  ASSERT_TRUE(InstallerLeft());

  apptest::RunOptions secondOptions = Options();
  secondOptions.args = {"--log", apptest::ProgramPath(runLog_)};
  apptest::RunResult second = apptest::RunProgram(secondOptions);
  EXPECT_EQ(second.exitCode, apptest::Seen(apptest::AnotherRunCode()));
  EXPECT_EQ(apptest::Shown(second.output), std::vector<std::string>{apptest::ReasonLine("another run of " +
                                                                                       std::filesystem::path(Build().program).stem().string() +
                                                                                       " is in progress")});
  EXPECT_TRUE(Contains(RunLog(), "outcome: another run, exit code " + std::to_string(apptest::AnotherRunCode())));
  EXPECT_EQ(server.Sessions(Build().primary), 1) << "the second run connected";
  EXPECT_TRUE(InstallerLeft()) << "the second run removed the first one's installer";
  EXPECT_TRUE(first.Running());

  testenv::WriteFile(release, "");
  EXPECT_EQ(first.Wait(), 0);
  first.Finish();
  EXPECT_EQ(InstallerLog(), Installed());
  EXPECT_FALSE(InstallerLeft());
}

// Runs of different users do not stop each other: while a run of ours
// waits for its installer, a run of another user (nobody, with a
// temporary folder of its own) goes its whole way and installs, touching
// none of our run's files; ours then ends as it would have.
TEST_F(AppDeploy, ARunOfAnotherUserIsNotStopped) {
  APP_LINUX_ONLY("a run as another user through setpriv");
  if (geteuid() != 0) GTEST_SKIP() << "only root can start a run as another user";
  constexpr uid_t kNobody = 65534;
  FtpScriptServer server(Sites(), Build().port);
  const std::string release = scratch_ / "release";
  apptest::Program first(Options({{"APP_INSTALLER_WAIT_FOR", release}}));
  ASSERT_TRUE(apptest::Eventually([&] { return Contains(InstallerLog(), "started"); }));
  const std::set<std::string> ours = PrivateFiles();

  // The other user's temporary folder, below ours, which it may pass
  // through but not read.
  ASSERT_EQ(chmod(scratch_.Path().c_str(), 0711), 0);
  const std::string theirs = scratch_ / "nobody";
  std::filesystem::create_directory(theirs);
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
  apptest::RunOptions options;
  options.tmpdir = theirs;
  options.env = {{"APP_INSTALLER_LOG", theirs + "/installer.log"}};
  options.args = {"--log", theirs + "/ftpPX.log"};
  const std::string id = std::to_string(kNobody);
  options.wrapper = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
  apptest::RunResult other = apptest::RunProgram(options);
  EXPECT_EQ(other.exitCode, 0) << other.output << testenv::ReadFile(theirs + "/ftpPX.log");
  EXPECT_TRUE(Contains(testenv::ReadFile(theirs + "/installer.log"), "started " + theirs + "/ftpPX-" + id + "/px_cab.exe"));
  EXPECT_EQ(server.Sessions(Build().primary), 2) << "the other user's run did not connect";

  EXPECT_EQ(PrivateFiles(), ours) << "our run's files were touched";
  EXPECT_TRUE(first.Running());
  testenv::WriteFile(release, "");
  EXPECT_EQ(first.Wait(), 0);
  first.Finish();
  EXPECT_EQ(InstallerLog(), Installed());
}

// Log-off and shutdown end a run as when the user ends it, with the "user
// ended the run" code, and its log says so; a download stops and what
// arrived of it goes, and no installer starts. On POSIX the session's end
// is SIGTERM or SIGHUP (Ctrl+C at a terminal: SIGINT). On Windows it is the
// messages that Windows sends every top-level window at log-off, which
// session_end_sender.exe sends the program's hidden session window from
// outside (Wine sends them only at its own end), in a run with its window
// and in a /quiet one.
TEST_F(AppDeploy, SessionEndDuringTheDownload) {
  struct Case {
    std::string name;
    int signal;   // POSIX
    bool window;  // Windows: a run with its window
    std::string cause;
  };
  std::vector<Case> cases;
  if (Build().windows) {
    cases = {{"log-off, window run", 0, true, "log-off"}, {"log-off, /quiet run", 0, false, "log-off"}};
  } else {
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
      cases.push_back({sigabbrev_np(signal), signal, false, std::string("SIG") + sigabbrev_np(signal)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, Site> sites = Sites();
    ftptest::ServedFile& file = sites[kMirror].files["setup.exe"];
    file.sendLimit = installer_.size() / 2;
    file.ending = ftptest::ServedFile::Ending::Stall;
    FtpScriptServer server(sites, Build().port);
    std::filesystem::remove(runLog_);
    std::filesystem::remove(log_);
    apptest::RunOptions options = Options();
    options.args = {"--log", apptest::ProgramPath(runLog_)};
    options.noQuietSwitch = c.window;
    apptest::Program run(options);
    const std::string partial = privateDir_ + "px_cab.exe";
    ASSERT_TRUE(apptest::Eventually([&] {
      struct stat info{};
      return stat(partial.c_str(), &info) == 0 && static_cast<std::size_t>(info.st_size) == file.sendLimit;
    })) << "the stalled download never had its first half";

    if (Build().windows) {
      std::vector<std::string> sender = Build().wrapper;
      sender.push_back((std::filesystem::path(Build().program).parent_path() / "session_end_sender.exe").string());
      sender.push_back(std::filesystem::path(Build().program).filename().string());
      int status = -1;
      const std::string said = apptest::Capture(sender, &status);
      ASSERT_EQ(status, 0) << "the session window was not found, or refused: " << said;
    } else {
      ASSERT_EQ(kill(run.Pid(), c.signal), 0);
    }
    ASSERT_TRUE(apptest::Eventually([&] { return !run.Running(); })) << "the run goes on after the session's end";
    EXPECT_EQ(run.Wait(), apptest::Seen(apptest::UserEndedCode()));
    run.Finish();
    EXPECT_EQ(PrivateFiles(), std::set<std::string>{}) << "the partial download stayed";
    EXPECT_EQ(InstallerLog(), "") << "an installer started";
    const std::string log = RunLog();
    EXPECT_TRUE(Contains(log, "the session ended (" + c.cause + ")")) << log;
    EXPECT_TRUE(Contains(log, "outcome: session ended, exit code " + std::to_string(apptest::UserEndedCode()) + "\n"))
        << log;
    // The log tells what happened: the download was stopped; the start
    // that then finds no file is no failure of its own.
    const std::vector<std::string> failures = LinesWith(log, " failed: ");
    ASSERT_EQ(failures.size(), 1u) << log;
    // The stop ends whichever wait the download was in (a send, or the
    // control connection's read under Wine).
    EXPECT_TRUE(Contains(failures[0], " failed: " + kMirror + ": Socket ")) << log;
    EXPECT_TRUE(failures[0].ends_with(" aborted")) << log;
  }
}

// The session's end while the mirror list arrives: nothing new starts,
// neither the fallback host nor an installer; what arrived of the list
// goes.
TEST_F(AppDeploy, SessionEndWhileTheListArrives) {
  APP_LINUX_ONLY("a signal ends the run");
  std::map<std::string, Site> sites{{Build().primary, Primary(std::string(5000, 'x') + "\n")},
                                    {Build().fallback, Serving("px_cab120.exe", installer_)}};
  ftptest::ServedFile& list = sites[Build().primary].files["dlListgen.txt"];
  list.sendLimit = 1000;
  list.ending = ftptest::ServedFile::Ending::Stall;
  FtpScriptServer server(sites, Build().port);
  apptest::RunOptions options = Options();
  options.args = {"--log", apptest::ProgramPath(runLog_)};
  apptest::Program run(options);
  const std::string partial = privateDir_ + "dlList.txt";
  ASSERT_TRUE(apptest::Eventually([&] {
    struct stat info{};
    return stat(partial.c_str(), &info) == 0 && info.st_size == 1000;
  })) << "the stalled list never had its first part";

  ASSERT_EQ(kill(run.Pid(), SIGTERM), 0);
  EXPECT_EQ(run.Wait(), apptest::UserEndedCode());
  run.Finish();
  EXPECT_EQ(InstallerLog(), "") << "an installer started after the session's end";
  EXPECT_EQ(server.Sessions(Build().fallback), 0) << "the fallback was tried after the session's end";
  EXPECT_EQ(PrivateFiles(), std::set<std::string>{});
  EXPECT_TRUE(Contains(RunLog(), "outcome: session ended, exit code 130\n")) << RunLog();
}

// While the run waits for its installer, the session's end ends the run
// with the same code and leaves the installer running: it is the system's
// to end, as on Windows.
TEST_F(AppDeploy, SessionEndWhileTheInstallerRuns) {
  APP_LINUX_ONLY("a signal ends the run");
  FtpScriptServer server(Sites(), Build().port);
  const std::string release = scratch_ / "release";
  apptest::RunOptions options = Options({{"APP_INSTALLER_WAIT_FOR", release}});
  options.args = {"--log", apptest::ProgramPath(runLog_)};
  apptest::Program run(options);
  ASSERT_TRUE(apptest::Eventually([&] { return Contains(InstallerLog(), "started"); }));

  ASSERT_EQ(kill(run.Pid(), SIGTERM), 0);
  EXPECT_EQ(run.Wait(), apptest::UserEndedCode());
  EXPECT_FALSE(Contains(InstallerLog(), "ended")) << "the installer was ended with the run";
  EXPECT_TRUE(Contains(RunLog(), "outcome: session ended, exit code 130\n")) << RunLog();

  testenv::WriteFile(release, "");
  EXPECT_EQ(InstallerLogOnceEnded(), Installed());
  run.Finish();
}

// A run that nobody can see (as SYSTEM, in session 0) is unattended without
// the switch: its texts go to standard error and the installer gets its
// quiet arguments. Wine cannot be either: the test build's seam stands
// for them.
TEST_F(AppDeploy, NobodyInFrontRunsUnattended) {
  if (!Build().windows) GTEST_SKIP() << "Windows only: SYSTEM and session 0";
  FtpScriptServer server(Sites(), Build().port);
  apptest::RunOptions options = Options({{"FTPPX_TEST_SESSION", "service"}, {"APP_INSTALLER_DETAILS", "1"}});
  options.noQuietSwitch = true;
  apptest::RunResult run = apptest::RunProgram(options);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(Contains(run.output, "Data Transfer Complete")) << run.output;
  EXPECT_EQ(LinesWith(InstallerLogOnceEnded(), "argument "),
            (std::vector<std::string>{"argument /S", "argument /NORESTART"}));
}

}  // namespace
