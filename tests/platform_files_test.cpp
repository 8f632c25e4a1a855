// File tests, the private temporary directory and the file stream. The
// cases that rest on POSIX (links, FIFOs, modes, TMPDIR, rlimits) are in
// the Linux part at the end; the Windows part checks
// what the Windows backend has of its own (GetTempPath's wide TMP, UTF-8
// names).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "platform/application.h"
#include "framework/component.h"
#include "platform/system.h"
#include "platform/window.h"
#include "platform/winsock.h"
#include "tests/support/fixtures/message_pump.h"
#include "tests/support/fixtures/peer_socket.h"
#include "tests/support/fixtures/test_env.h"

namespace {

// The system's text for a path whose folder does not exist.
std::string NoSuchFolderText();

TEST(FilesTest, FileExistsIsTrueForFilesOnly) {
  testenv::ScratchDir dir;
  testenv::WriteFile(dir / "file", "x");
  std::filesystem::create_directory(dir / "folder");
  const std::pair<std::string, bool> cases[] = {
      {dir / "file", true}, {dir / "folder", false}, {dir / "missing", false},
  };
  for (const auto& [path, exists] : cases) EXPECT_EQ(px::FileExists(path), exists) << path;

  EXPECT_TRUE(px::DeleteFile(dir / "file"));
  EXPECT_FALSE(px::FileExists(dir / "file"));
  EXPECT_FALSE(px::DeleteFile(dir / "file"));
}

TEST(FileStreamTest, CreateFailureNamesTheFileAndTheReason) {
  testenv::ScratchDir dir;
  const std::string name = dir / "missing/px_cab.exe";
  try {
    px::TFileStream stream(name);
    ADD_FAILURE() << "created";
  } catch (const px::EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + name + "\". " + NoSuchFolderText());
  }
}

TEST(FileStreamTest, CreatesAnewAndWritesEverything) {
  testenv::ScratchDir dir;
  const std::string name = dir / "out.bin";
  testenv::WriteFile(name, "old content that is longer");
  {
    px::TFileStream stream(name);
    EXPECT_EQ(testenv::ReadFile(name), "") << "an existing file is replaced";
    stream.Write("new", 3);
    stream.Write(std::string(100000, 'z').data(), 100000);
  }
  EXPECT_EQ(testenv::ReadFile(name), "new" + std::string(100000, 'z'));
}

TEST(FileStreamTest, AFolderUnderTheNameIsNotReplaced) {
  testenv::ScratchDir dir;
  const std::string name = dir / "dlList.txt";
  ASSERT_TRUE(std::filesystem::create_directory(name));
  testenv::WriteFile(name + "/inside", "x");
  EXPECT_THROW(px::TFileStream stream(name), px::EFCreateError);
  EXPECT_EQ(testenv::ReadFile(name + "/inside"), "x");
}

// While a download is written, the digest that follows it reads what has
// been written so far through a handle of its own.
TEST(FileStreamTest, FileBeingWrittenCanBeReadMeanwhile) {
  testenv::ScratchDir dir;
  const std::string name = dir / "px_cab.exe";
  px::TFileStream stream(name);
  stream.Write("first", 5);
  const px::FileHandle reader = px::OpenFileForReading(name);
  ASSERT_NE(reader, px::kNoFile) << "the digest's open";
  char buffer[16] = {};
  EXPECT_EQ(px::ReadFile(reader, buffer, sizeof buffer), 5);
  stream.Write("second", 6);
  EXPECT_EQ(px::ReadFile(reader, buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer, 6), "second");
  px::CloseFile(reader);
}

px::LRESULT QuietProc(px::HWND, px::UINT, px::WPARAM, px::LPARAM) { return 0; }

// A registered socket on which a loopback sender delivers `payload` in
// uneven pieces (so that receives end anywhere) and then closes.
class FileStreamReceive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(px::WSAStartup(0x0101, &data_), 0);
    if (!px::GetClassInfo("FileStreamTestClass")) px::RegisterClass({"FileStreamTestClass", QuietProc, sizeof(px::LONG_PTR)});
    window_ = px::CreateHiddenWindow("FileStreamTestClass");
    payload_.resize(3 * 1024 * 1024 + 123);
    std::mt19937 random(7);
    for (char& c : payload_) c = static_cast<char>(random());
  }

  void TearDown() override {
    // Closing first ends a sender still sending to a test that stopped
    // reading.
    if (socket_ != px::INVALID_SOCKET) px::closesocket(socket_);
    if (sender_.joinable()) sender_.join();
    if (listener_ != px::INVALID_SOCKET) px::closesocket(listener_);
    px::DestroyWindow(window_);
    px::Application().ProcessMessages();
    px::WSACleanup();
  }

  void StartSender() {
    listener_ = px::socket(px::WS_AF_INET, px::WS_SOCK_STREAM, 0);
    px::sockaddr_in address{};
    address.sin_family = px::WS_AF_INET;
    address.sin_addr.s_addr = px::inet_addr("127.0.0.1");
    ASSERT_EQ(px::bind(listener_, reinterpret_cast<px::sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(px::listen(listener_, 1), 0);
    int length = sizeof address;
    px::getsockname(listener_, reinterpret_cast<px::sockaddr*>(&address), &length);
    sender_ = std::thread([this, port = px::ntohs(address.sin_port)] {
      peersocket::Socket peer = peersocket::OpenStream();
      if (peersocket::Connect(peer, peersocket::kLoopback, port) == peersocket::Error::None) {
        for (std::size_t at = 0; at < payload_.size();) {
          const std::size_t piece = std::min<std::size_t>(payload_.size() - at, 1 + at % 99991);
          const long sent = peersocket::Send(peer, payload_.data() + at, piece);
          if (sent <= 0) break;
          at += static_cast<std::size_t>(sent);
        }
      }
      peersocket::Close(peer);
    });
    socket_ = px::accept(listener_, nullptr, nullptr);
    ASSERT_NE(socket_, px::INVALID_SOCKET);
    ASSERT_EQ(px::WSAAsyncSelect(socket_, window_, 1125, 61), 0);
  }

  // Receives until the sender's close, waiting between receives as a
  // receive loop does, and hands each receive's count to `took`.
  void ReceiveAll(const std::function<int()>& receive, const std::function<void(int)>& took) {
    while (true) {
      const int got = receive();
      if (got == 0) return;
      if (got == px::SOCKET_ERROR) {
        ASSERT_EQ(px::WSAGetLastError(), px::WSAEWOULDBLOCK);
        char byte = 0;
        ASSERT_TRUE(testsupport::PumpUntil([&] { return px::recv(socket_, &byte, 1, px::WS_MSG_PEEK) != px::SOCKET_ERROR; }));
        continue;
      }
      took(got);
    }
  }

  px::WSADATA data_{};
  px::HWND window_{};
  px::SOCKET listener_ = px::INVALID_SOCKET;
  px::SOCKET socket_ = px::INVALID_SOCKET;
  std::string payload_;
  std::thread sender_;
};

// The file must hold the bytes exactly, whatever the receives' sizes.
TEST_F(FileStreamReceive, ReceiveFromMovesSocketDataIntoTheFile) {
  ASSERT_NO_FATAL_FAILURE(StartSender());
  testenv::ScratchDir dir;
  const std::string name = dir / "download.bin";
  std::size_t total = 0;
  {
    px::TFileStream stream(name);
    ReceiveAll([&] { return stream.ReceiveFrom(socket_, 65536); }, [&](int got) {
      EXPECT_LE(got, 65536);
      total += static_cast<std::size_t>(got);
    });
  }
  EXPECT_EQ(total, payload_.size());
  EXPECT_TRUE(testenv::ReadFile(name) == payload_) << "file content differs";
}

}  // namespace

// ---- Linux only: links, FIFOs, modes, TMPDIR and rlimits.
#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string NoSuchFolderText() { return "No such file or directory"; }

TEST(FilesTest, FileExistsFollowsSymbolicLinks) {
  testenv::ScratchDir dir;
  testenv::WriteFile(dir / "file", "x");
  ::symlink((dir / "file").c_str(), (dir / "link").c_str());
  ::symlink((dir / "nothing").c_str(), (dir / "dangling").c_str());
  const std::pair<std::string, bool> cases[] = {{dir / "link", true}, {dir / "dangling", false}};
  for (const auto& [path, exists] : cases) EXPECT_EQ(px::FileExists(path), exists) << path;
}

bool Exists(const std::string& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0;
}

// A folder with exactly these rights, whatever the umask.
std::string Folder(const std::string& path, mode_t mode) {
  EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
  EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
  return path;
}

// Points TMPDIR into a scratch directory for one test.
class TempPathTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) saved = old;
    ::setenv("TMPDIR", base.Path().c_str(), 1);
    expected = base.Path() + "/ftpPX-" + std::to_string(::geteuid()) + "/";
  }
  void TearDown() override {
    if (saved) {
      ::setenv("TMPDIR", saved->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  std::string Get(px::DWORD length = 512) {
    char buffer[512];
    std::memset(buffer, 'x', sizeof buffer);
    const px::DWORD got = px::GetTempPath(length, buffer);
    if (got == 0) return "";
    EXPECT_EQ(std::strlen(buffer), got);
    return buffer;
  }
  std::string Directory() const { return expected.substr(0, expected.size() - 1); }

  testenv::ScratchDir base;
  std::optional<std::string> saved;
  std::string expected;
};

TEST_F(TempPathTest, MakesAPrivateDirectoryOnce) {
  const mode_t oldMask = ::umask(0277);  // would leave the owner without rights
  EXPECT_EQ(Get(), expected);
  ::umask(oldMask);
  struct stat info{};
  ASSERT_EQ(::lstat(Directory().c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  testenv::WriteFile(expected + "kept", "x");
  EXPECT_EQ(Get(), expected) << "an existing private directory is used as it is";
  EXPECT_TRUE(px::FileExists(expected + "kept"));

  ::setenv("TMPDIR", (base.Path() + "//").c_str(), 1);
  EXPECT_EQ(Get(), expected) << "slashes at the end of TMPDIR";
}

TEST_F(TempPathTest, BufferMustHoldThePathAndItsZero) {
  const auto size = static_cast<px::DWORD>(expected.size());
  EXPECT_EQ(Get(size), "");
  EXPECT_EQ(Get(size + 1), expected);
  EXPECT_EQ(px::GetTempPath(512, nullptr), 0u);
}

TEST_F(TempPathTest, UnsafeDirectoriesAreRefusedNotRepaired) {
  struct Case {
    const char* name;
    void (*make)(const std::string& directory, const std::string& base);
    bool needsRoot;
  };
  const Case cases[] = {
      {"symbolic link to a private directory",
       [](const std::string& d, const std::string& b) {
         ::mkdir((b + "/elsewhere").c_str(), 0700);
         ::symlink((b + "/elsewhere").c_str(), d.c_str());
       },
       false},
      {"open to others (0755)", [](const std::string& d, const std::string&) {
         ::mkdir(d.c_str(), 0700);
         ::chmod(d.c_str(), 0755);
       },
       false},
      {"sticky bit", [](const std::string& d, const std::string&) {
         ::mkdir(d.c_str(), 0700);
         ::chmod(d.c_str(), 01700);
       },
       false},
      {"a plain file", [](const std::string& d, const std::string&) { testenv::WriteFile(d, "x"); }, false},
      {"owned by another user", [](const std::string& d, const std::string&) {
         ::mkdir(d.c_str(), 0700);
         EXPECT_EQ(::chown(d.c_str(), 65534, 65534), 0);
       },
       true},
  };
  int round = 0;
  std::string leftOut;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) {
      leftOut += std::string(leftOut.empty() ? "" : "; ") + c.name;
      continue;
    }
    const std::string fresh = base / ("case" + std::to_string(++round));
    ASSERT_EQ(::mkdir(fresh.c_str(), 0700), 0);
    ::setenv("TMPDIR", fresh.c_str(), 1);
    const std::string directory = fresh + "/ftpPX-" + std::to_string(::geteuid());
    c.make(directory, fresh);
    struct stat before{};
    ::lstat(directory.c_str(), &before);
    EXPECT_EQ(Get(), "");
    struct stat after{};
    ::lstat(directory.c_str(), &after);
    EXPECT_EQ(after.st_mode, before.st_mode) << "left as it was";
    EXPECT_EQ(after.st_uid, before.st_uid);
  }
  if (!leftOut.empty()) GTEST_SKIP() << "only root can give a directory away; not run: " << leftOut;
}

// The folders above the private directory: others must not be able to
// rename it away and put their own in its place.
TEST_F(TempPathTest, BaseThatOthersCanRenameInIsRefused) {
  struct Case {
    const char* name;
    // Makes the case below `root` and answers the TMPDIR to use.
    std::string (*make)(const std::string& root);
    bool accepted;
    bool needsRoot;
  };
  const Case cases[] = {
      {"writable by all, no sticky bit", [](const std::string& r) { return Folder(r + "/open", 0777); }, false, false},
      {"writable by the group, no sticky bit", [](const std::string& r) { return Folder(r + "/group", 0775); }, false,
       false},
      {"writable by all with the sticky bit, as /tmp",
       [](const std::string& r) { return Folder(r + "/sticky", 01777); }, true, false},
      {"a folder further up writable by all",
       [](const std::string& r) { return Folder(Folder(Folder(r + "/up", 0777) + "/mid", 0755) + "/tmp", 0700); }, false,
       false},
      {"written with a relative part through an open folder",
       [](const std::string& r) {
         Folder(r + "/open", 0777);
         return Folder(r + "/safe", 0700) + "/../open";
       },
       false, false},
      {"a symbolic link of ours to a safe folder",
       [](const std::string& r) {
         ::symlink(Folder(r + "/safe", 0700).c_str(), (r + "/link").c_str());
         return r + "/link";
       },
       true, false},
      {"a symbolic link of ours into an open folder",
       [](const std::string& r) {
         ::symlink(Folder(Folder(r + "/open", 0777) + "/inner", 0700).c_str(), (r + "/link").c_str());
         return r + "/link";
       },
       false, false},
      {"owned by another user", [](const std::string& r) {
         const std::string f = Folder(r + "/theirs", 0755);
         EXPECT_EQ(::chown(f.c_str(), 65534, 65534), 0);
         return f;
       },
       false, true},
      {"a symbolic link of another user", [](const std::string& r) {
         ::symlink(Folder(r + "/safe", 0700).c_str(), (r + "/link").c_str());
         EXPECT_EQ(::lchown((r + "/link").c_str(), 65534, 65534), 0);
         return r + "/link";
       },
       false, true},
  };
  int round = 0;
  std::string leftOut;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) {
      leftOut += std::string(leftOut.empty() ? "" : "; ") + c.name;
      continue;
    }
    const std::string root = Folder(base / ("case" + std::to_string(++round)), 0700);
    const std::string tmpdir = c.make(root);
    ::setenv("TMPDIR", tmpdir.c_str(), 1);
    const std::string got = Get();
    if (c.accepted) {
      EXPECT_EQ(got, tmpdir + "/ftpPX-" + std::to_string(::geteuid()) + "/");
    } else {
      EXPECT_EQ(got, "");
      EXPECT_FALSE(Exists(tmpdir + "/ftpPX-" + std::to_string(::geteuid())))
          << "nothing is made in a refused base";
    }
  }
  if (!leftOut.empty()) GTEST_SKIP() << "only root can give a file away; not run: " << leftOut;
}

TEST(FileStreamTest, CreatedFileIsForItsOwnerAlone) {
  testenv::ScratchDir dir;
  const std::string name = dir / "out.bin";
  testenv::WriteFile(name, "old content");
  ::chmod(name.c_str(), 0666);
  { px::TFileStream stream(name); }
  struct stat info{};
  ASSERT_EQ(::lstat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u) << "for the owner alone, whatever the umask";
}

// Entries planted under the name of a download before it starts: the stream
// removes them and writes a new file of its own; nothing outside changes.
TEST(FileStreamTest, PlantedEntriesAreReplacedNeverFollowed) {
  struct Case {
    const char* name;
    void (*plant)(const std::string& entry, const std::string& outside);
  };
  const Case cases[] = {
      {"symbolic link to a file outside",
       [](const std::string& entry, const std::string& outside) { ::symlink(outside.c_str(), entry.c_str()); }},
      {"dangling symbolic link",
       [](const std::string& entry, const std::string& outside) {
         ::unlink(outside.c_str());
         ::symlink(outside.c_str(), entry.c_str());
       }},
      {"hard link to a file outside",
       [](const std::string& entry, const std::string& outside) { ::link(outside.c_str(), entry.c_str()); }},
      {"FIFO", [](const std::string& entry, const std::string&) { ::mkfifo(entry.c_str(), 0666); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::ScratchDir temp;
    testenv::ScratchDir elsewhere;
    const std::string entry = temp / "px_cab.exe";
    const std::string outside = elsewhere / "victim";
    testenv::WriteFile(outside, "the victim's own bytes");
    ::chmod(outside.c_str(), 0644);
    c.plant(entry, outside);
    struct stat planted{};
    ASSERT_EQ(::lstat(entry.c_str(), &planted), 0) << "planted";
    struct stat before{};
    const bool outsideExisted = ::lstat(outside.c_str(), &before) == 0;
    // A reader keeps a writer's open of the FIFO from blocking, so that
    // following it fails the test instead of hanging it.
    const int reader = S_ISFIFO(planted.st_mode) ? ::open(entry.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    {
      px::TFileStream stream(entry);
      stream.Write("downloaded", 10);
    }
    if (reader >= 0) ::close(reader);
    struct stat now{};
    ASSERT_EQ(::lstat(entry.c_str(), &now), 0);
    EXPECT_TRUE(S_ISREG(now.st_mode));
    EXPECT_EQ(now.st_nlink, 1u);
    EXPECT_EQ(testenv::ReadFile(entry), "downloaded");
    struct stat after{};
    if (outsideExisted) {
      ASSERT_EQ(::lstat(outside.c_str(), &after), 0);
      EXPECT_EQ(testenv::ReadFile(outside), "the victim's own bytes");
      EXPECT_EQ(after.st_mode, before.st_mode) << "rights unchanged";
    } else {
      EXPECT_NE(::lstat(outside.c_str(), &after), 0) << "nothing created outside";
    }
  }
}

// A full disk, made by the file size limit while it lives: a write past it
// fails instead of the process being stopped by SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &savedAction_);
    ::getrlimit(RLIMIT_FSIZE, &savedLimit_);
    rlimit small = savedLimit_;
    small.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &savedLimit_);
    ::sigaction(SIGXFSZ, &savedAction_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct sigaction savedAction_{};
  rlimit savedLimit_{};
};

TEST(FileStreamTest, FailedWriteRaisesWriteError) {
  testenv::ScratchDir dir;
  px::TFileStream stream(dir / "big");
  const FileSizeLimit full(4096);
  const std::string block(8192, 'x');
  EXPECT_THROW(stream.Write(block.data(), block.size()), px::EWriteError);
}

// A write that fails while socket data goes into the file (a full disk,
// made by the file size limit) raises EWriteError.
TEST_F(FileStreamReceive, AFailedWriteWhileReceivingRaisesWriteError) {
  ASSERT_NO_FATAL_FAILURE(StartSender());
  testenv::ScratchDir dir;
  px::TFileStream stream(dir / "full.bin");
  const FileSizeLimit full(4096);
  bool raised = false;
  try {
    ReceiveAll([&] { return stream.ReceiveFrom(socket_, 1 << 20); }, [](int) {});
  } catch (const px::EWriteError&) {
    raised = true;
  }
  EXPECT_TRUE(raised);
}

}  // namespace

#else
// ---- Windows only: what the Windows backend has of its own.
#include "platform/win32/test_seams.h"

#include <aclapi.h>
#include <sddl.h>

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace {

std::string NoSuchFolderText() {
  wchar_t* text = nullptr;
  ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   ERROR_PATH_NOT_FOUND, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = text ? text : L"";
  ::LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) wide.pop_back();
  const std::u8string utf8 = std::filesystem::path(wide).u8string();
  return std::string(utf8.begin(), utf8.end());
}

// A folder name outside the ANSI code page: Cyrillic and CJK.
const char8_t kWideName[] = u8"Пример 例";

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

PSID TokenSid(TOKEN_INFORMATION_CLASS part, std::vector<unsigned char>& buffer) {
  ::HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  ::DWORD length = 0;
  ::GetTokenInformation(token, part, nullptr, 0, &length);
  buffer.assign(length, 0);
  ::GetTokenInformation(token, part, buffer.data(), length, &length);
  ::CloseHandle(token);
  return part == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                           : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
}

std::wstring UserSid() {
  std::vector<unsigned char> buffer;
  wchar_t* text = nullptr;
  ::ConvertSidToStringSidW(TokenSid(TokenUser, buffer), &text);
  std::wstring sid = text ? text : L"";
  ::LocalFree(text);
  return sid;
}

// The DACL of a security descriptor: entries for the user, SYSTEM and the
// Administrators alone, each with full access; `own`: set on the object
// itself and protected, otherwise inherited from its folder.
void ExpectOnlyOurRules(PSECURITY_DESCRIPTOR descriptor, bool own) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl) << "a DACL";
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  ::DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
  if (own) {
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited from the temporary folder";
  }
  std::vector<unsigned char> user;
  std::set<std::string> seen;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, &entry));
    const auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ((ace->Header.AceFlags & INHERITED_ACE) != 0, !own);
    EXPECT_EQ(ace->Mask & FILE_ALL_ACCESS, static_cast<::DWORD>(FILE_ALL_ACCESS));
    PSID sid = const_cast<DWORD*>(&ace->SidStart);
    if (::EqualSid(sid, TokenSid(TokenUser, user))) seen.insert("user");
    else if (::IsWellKnownSid(sid, WinLocalSystemSid)) seen.insert("SYSTEM");
    else if (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) seen.insert("Administrators");
    else ADD_FAILURE() << "an entry for someone else";
  }
  EXPECT_EQ(seen, (std::set<std::string>{"user", "SYSTEM", "Administrators"}));
}

// The same for the DACL of `path`, read back from the system.
void ExpectOnlyOurRules(const std::filesystem::path& path, bool own) {
  SCOPED_TRACE(Utf8(path));
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(path.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    nullptr, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ExpectOnlyOurRules(descriptor, own);
  ::LocalFree(descriptor);
}

void WriteWide(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadWide(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Points TMP at a folder with Cyrillic and CJK characters for one test.
class WideTempPathTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t old[32768];
    const DWORD length = ::GetEnvironmentVariableW(L"TMP", old, 32768);
    if (length > 0 && length < 32768) saved = std::wstring(old, length);
    folder = std::filesystem::path(base.Path()) / kWideName;
    folder.make_preferred();
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"TMP", folder.wstring().c_str()));
  }
  void TearDown() override { ::SetEnvironmentVariableW(L"TMP", saved ? saved->c_str() : nullptr); }

  // Where the program's files go: a folder of the user's own below TMP.
  std::filesystem::path Private() const { return folder / (L"ftpPX-" + UserSid()); }

  testenv::ScratchDir base;
  std::filesystem::path folder;
  std::optional<std::wstring> saved;
};

// GetTempPath's directory is the private folder below the temporary
// folder; it comes as UTF-8 with its trailing backslash, and the buffer
// must hold it and its terminating zero.
TEST_F(WideTempPathTest, ComesAsUtf8WithItsBackslash) {
  const std::string expected = Utf8(Private()) + "\\";
  char buffer[1024];
  std::memset(buffer, 'x', sizeof buffer);
  const auto size = static_cast<px::DWORD>(expected.size());
  ASSERT_EQ(px::GetTempPath(sizeof buffer, buffer), size);
  EXPECT_EQ(std::string(buffer), expected);
  EXPECT_EQ(px::GetTempPath(size, buffer), 0u);
  EXPECT_EQ(px::GetTempPath(size + 1, buffer), size);
  EXPECT_EQ(px::GetTempPath(sizeof buffer, nullptr), 0u);
}

// The file calls take UTF-8 names: a download in that folder is written,
// found and deleted by its name.
TEST_F(WideTempPathTest, FilesInItAreWrittenFoundAndDeleted) {
  char buffer[1024];
  ASSERT_GT(px::GetTempPath(sizeof buffer, buffer), 0u);
  const std::string name = std::string(buffer) + "px_cab.exe";
  {
    px::TFileStream stream(name);
    stream.Write("downloaded", 10);
  }
  EXPECT_TRUE(px::FileExists(name));
  std::ifstream in(Private() / "px_cab.exe", std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "downloaded");
  in.close();
  const px::FileHandle file = px::OpenFileForReading(name);
  EXPECT_NE(file, px::kNoFile);
  px::CloseFile(file);
  EXPECT_TRUE(px::DeleteFile(name));
  EXPECT_FALSE(std::filesystem::exists(Private() / "px_cab.exe"));
}

// The private folder is made afresh: what an earlier run left in it goes,
// and a link planted under its name goes itself, never what it leads to.
// Its DACL, read back, is protected and allows the user, SYSTEM and the
// Administrators alone, and files made in it inherit just that.
TEST_F(WideTempPathTest, PrivateFolderIsMadeAfreshWithAProtectedDacl) {
  std::filesystem::create_directory(Private());
  WriteWide(Private() / "px_cab.exe", "from an earlier run");
  WriteWide(Private() / "dlList.txt", "from an earlier run");
  char buffer[1024];
  // What the folder was made with, as CreateDirectoryW was given it: the
  // seam copies the descriptor passed and makes the folder.
  static std::optional<std::vector<unsigned char>> passed;
  passed.reset();
  px::win32::privateFolderSeam = [](LPCWSTR path, LPSECURITY_ATTRIBUTES attributes) -> ::BOOL {
    passed.emplace();
    if (attributes && attributes->lpSecurityDescriptor) {
      const auto* bytes = static_cast<const unsigned char*>(attributes->lpSecurityDescriptor);
      passed->assign(bytes, bytes + ::GetSecurityDescriptorLength(attributes->lpSecurityDescriptor));
    }
    return ::CreateDirectoryW(path, attributes);
  };
  const px::DWORD length = px::GetTempPath(sizeof buffer, buffer);
  px::win32::privateFolderSeam = nullptr;
  ASSERT_GT(length, 0u);
  EXPECT_FALSE(std::filesystem::exists(Private() / "px_cab.exe"));
  EXPECT_FALSE(std::filesystem::exists(Private() / "dlList.txt"));
  ASSERT_TRUE(passed) << "the folder was not made through CreateDirectoryW";
  if (peersocket::RunningUnderWine()) {
    // Wine keeps no DACL of a folder; the rules it was made with are read
    // from what was passed instead.
    ASSERT_FALSE(passed->empty()) << "made without a security descriptor";
    ExpectOnlyOurRules(passed->data(), true);
    return;
  }
  ExpectOnlyOurRules(Private(), true);
  {
    px::TFileStream stream(std::string(buffer) + "px_cab.exe");
  }
  ExpectOnlyOurRules(Private() / "px_cab.exe", false);
}

// Where the system has GetTempPath2W (it gives SYSTEM C:\Windows\SystemTemp),
// its folder is the base, not GetTempPathW's (TMP). Wine 8 has no
// GetTempPath2W: the seam stands for it.
TEST_F(WideTempPathTest, GetTempPath2sFolderIsTheBaseWhereTheSystemHasIt) {
  static std::wstring systemTemp;
  systemTemp = (std::filesystem::path(base.Path()) / "SystemTemp").wstring() + L"\\";
  std::filesystem::create_directory(std::filesystem::path(base.Path()) / "SystemTemp");
  px::win32::tempPath2Seam = [](::DWORD length, LPWSTR buffer) -> ::DWORD {
    if (length <= systemTemp.size()) return static_cast<::DWORD>(systemTemp.size() + 1);
    std::wmemcpy(buffer, systemTemp.c_str(), systemTemp.size() + 1);
    return static_cast<::DWORD>(systemTemp.size());
  };
  char buffer[1024];
  const px::DWORD length = px::GetTempPath(sizeof buffer, buffer);
  px::win32::tempPath2Seam = nullptr;
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::string(buffer), Utf8(systemTemp) + "ftpPX-" + Utf8(UserSid()) + "\\");
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(systemTemp) / (L"ftpPX-" + UserSid())));
}

// What an earlier run left is taken back, folders inside included: a
// folder an installer unpacked beside itself, a read-only file in a folder
// in it, the file a Cancel kept.
TEST_F(WideTempPathTest, LeftoversAreTakenBack) {
  std::filesystem::create_directories(Private() / "unpacked" / L"Установка");
  WriteWide(Private() / "unpacked" / L"Установка" / "setup.dll", "x");
  ASSERT_TRUE(::SetFileAttributesW((Private() / "unpacked" / L"Установка" / "setup.dll").wstring().c_str(),
                                   FILE_ATTRIBUTE_READONLY));
  WriteWide(Private() / "px_cab.exe", "kept by a Cancel");
  char buffer[1024];
  ASSERT_GT(px::GetTempPath(sizeof buffer, buffer), 0u) << px::ErrorText(errno);
  EXPECT_TRUE(std::filesystem::is_empty(Private()));
}

// A junction left in the folder goes itself: what it leads to stays.
TEST_F(WideTempPathTest, JunctionInsideGoesItselfNotWhatItLeadsTo) {
  const std::filesystem::path elsewhere = std::filesystem::path(base.Path()) / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  WriteWide(elsewhere / "precious", "stays");
  std::filesystem::create_directory(Private());
  const std::filesystem::path junction = Private() / "junction";
  std::filesystem::create_directory(junction);
  ::HANDLE handle = ::CreateFileW(junction.wstring().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // A mount point's reparse data: the target as the system names it, and
  // as it is printed.
  const std::wstring target = L"\\??\\" + elsewhere.wstring();
  std::vector<unsigned char> data(8 + 8 + (target.size() + 1 + elsewhere.wstring().size() + 1) * sizeof(wchar_t));
  auto put16 = [&](std::size_t at, std::size_t value) {
    data[at] = static_cast<unsigned char>(value & 0xff);
    data[at + 1] = static_cast<unsigned char>(value >> 8);
  };
  const std::size_t substitute = target.size() * sizeof(wchar_t);
  const std::size_t print = elsewhere.wstring().size() * sizeof(wchar_t);
  data[0] = 0x03, data[1] = 0x00, data[2] = 0x00, data[3] = 0xA0;  // IO_REPARSE_TAG_MOUNT_POINT
  put16(4, data.size() - 8);
  put16(8, 0);
  put16(10, substitute);
  put16(12, substitute + sizeof(wchar_t));
  put16(14, print);
  std::memcpy(&data[16], target.c_str(), substitute);
  std::memcpy(&data[16 + substitute + sizeof(wchar_t)], elsewhere.wstring().c_str(), print);
  ::DWORD returned = 0;
  const bool made = ::DeviceIoControl(handle, 0x000900A4 /* FSCTL_SET_REPARSE_POINT */, data.data(),
                                      static_cast<DWORD>(data.size()), nullptr, 0, &returned, nullptr) != 0;
  ::CloseHandle(handle);
  if (!made) {
    // Wine 8 makes none (error 50): the seam makes the folder under the
    // name report itself as a reparse point instead. It goes itself or not
    // at all: what it holds is never looked into.
    WriteWide(junction / "inside", "stays");
    px::win32::reparsePointSeam = junction.wstring();
    char buffer[1024];
    const px::DWORD length = px::GetTempPath(sizeof buffer, buffer);
    px::win32::reparsePointSeam.clear();
    EXPECT_EQ(length, 0u) << "a folder that is not empty is not removed by itself";
    EXPECT_EQ(ReadWide(junction / "inside"), "stays");
    EXPECT_EQ(ReadWide(elsewhere / "precious"), "stays");
    return;
  }
  char buffer[1024];
  ASSERT_GT(px::GetTempPath(sizeof buffer, buffer), 0u) << px::ErrorText(errno);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(junction)));
  EXPECT_EQ(ReadWide(elsewhere / "precious"), "stays");
}

// Only a folder of the user, the token's default owner, SYSTEM or the
// Administrators is emptied: someone else's stays with what it holds, and
// the reason names it. Wine makes every file the user's: the token seam
// makes the user someone else (the folder's name keeps the real SID, as
// the seam changes only whom the folder is checked against).
TEST_F(WideTempPathTest, SomeoneElsesFolderStaysAndIsNamed) {
  PSID anotherUser = nullptr, anotherOwner = nullptr;
  ASSERT_TRUE(::ConvertStringSidToSidW(L"S-1-5-21-1-2-3-1001", &anotherUser));
  ASSERT_TRUE(::ConvertStringSidToSidW(L"S-1-5-21-1-2-3-1002", &anotherOwner));
  // The folder is named after the seam's user.
  const std::filesystem::path theirs = folder / L"ftpPX-S-1-5-21-1-2-3-1001";
  std::filesystem::create_directories(theirs / "kept");
  WriteWide(theirs / "kept" / "inside", "x");
  px::win32::tokenSeam = {anotherUser, anotherOwner};
  char buffer[1024];
  errno = 0;
  const px::DWORD length = px::GetTempPath(sizeof buffer, buffer);
  const int error = errno;
  const std::string text = px::ErrorText(error);
  px::win32::tokenSeam = {};
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(error, EPERM);
  EXPECT_NE(text.find(Utf8(theirs) + " belongs to someone else"), std::string::npos) << text;
  EXPECT_EQ(ReadWide(theirs / "kept" / "inside"), "x");
  // Positive control: the same folder, its owner the token's default owner.
  std::vector<unsigned char> user;
  px::win32::tokenSeam = {anotherUser, TokenSid(TokenUser, user)};
  const px::DWORD taken = px::GetTempPath(sizeof buffer, buffer);
  px::win32::tokenSeam = {};
  EXPECT_GT(taken, 0u) << px::ErrorText(errno);
  EXPECT_FALSE(std::filesystem::exists(theirs / "kept"));
  ::LocalFree(anotherUser);
  ::LocalFree(anotherOwner);
}

// A file inside that someone holds for longer than the wait is what is in
// the way: the folder is refused, and the reason names the file and the
// Windows error.
TEST_F(WideTempPathTest, HeldFileIsNamedAsWhatIsInTheWay) {
  std::filesystem::create_directories(Private() / "unpacked");
  const std::filesystem::path held = Private() / "unpacked" / "setup.dll";
  WriteWide(held, "x");
  ::HANDLE holder = ::CreateFileW(held.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  char buffer[1024];
  errno = 0;
  const px::DWORD length = px::GetTempPath(sizeof buffer, buffer);
  const std::string text = px::ErrorText(errno);
  ::CloseHandle(holder);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_NE(text.find(Utf8(held)), std::string::npos) << text;
  EXPECT_NE(text.find("(Windows error 32)"), std::string::npos) << text;
  EXPECT_EQ(ReadWide(held), "x");
  ASSERT_GT(px::GetTempPath(sizeof buffer, buffer), 0u) << "once it is let go: " << px::ErrorText(errno);
}

// On a volume that keeps no access rules (FAT32, exFAT) the private folder
// goes below the local application data folder when its volume keeps them;
// when neither does, the run is refused with the file system's name. When
// GetTempPath2W names a folder that is not there, GetTempPathW's is used.
// A temporary folder whose files' paths pass 259 characters is used when
// the installer can still be started from it (by its short name, or where
// long paths are enabled), and refused with its length otherwise. Wine's
// drives all keep access rules, Wine 8 has no GetTempPath2W and cannot say
// whether long paths are enabled, and it makes short names everywhere: the
// seams stand for the system.
TEST_F(WideTempPathTest, BaseFolderIsOneThatCanHoldThePrivateFolder) {
  static std::filesystem::path fat32;
  static std::filesystem::path local;
  fat32 = folder;
  local = std::filesystem::path(base.Path()) / "LocalAppData";
  std::filesystem::create_directory(local);
  const std::filesystem::path longFolder = std::filesystem::path(base.Path()) / std::wstring(200, L'd');
  std::filesystem::create_directory(longFolder);
  auto onFat32 = [](const std::wstring& path, ::DWORD& flags, std::wstring& fileSystem) {
    const bool isFat = path.rfind(fat32.wstring(), 0) == 0;
    fileSystem = isFat ? L"FAT32" : L"NTFS";
    flags = isFat ? 0 : FILE_PERSISTENT_ACLS;
    return true;
  };
  auto allFat32 = [](const std::wstring&, ::DWORD& flags, std::wstring& fileSystem) {
    fileSystem = L"FAT32";
    flags = 0;
    return true;
  };
  constexpr auto kSystem = px::win32::LongPathsSeam::System;
  constexpr auto kEnabled = px::win32::LongPathsSeam::Enabled;
  constexpr auto kDisabled = px::win32::LongPathsSeam::Disabled;
  const struct Case {
    const char* name;
    px::win32::VolumeCall volume;
    px::win32::TempPathCall tempPath2;
    bool tooLong;
    bool shortNames;
    px::win32::LongPathsSeam longPaths;
    std::filesystem::path expected;  // empty: refused
    int error;
    const char* text;
  } cases[] = {
      {"temporary folder on FAT32", onFat32, nullptr, false, true, kSystem, local, 0, ""},
      {"both on FAT32", allFat32, nullptr, false, true, kSystem, {}, ENOTSUP, "(FAT32)"},
      {"GetTempPath2W's folder missing", nullptr,
       [](::DWORD length, LPWSTR buffer) -> ::DWORD {
         const std::wstring missing = L"C:\\no such folder\\";
         if (length <= missing.size()) return static_cast<::DWORD>(missing.size() + 1);
         std::wmemcpy(buffer, missing.c_str(), missing.size() + 1);
         return static_cast<::DWORD>(missing.size());
       },
       false, true, kSystem, folder, 0, ""},
      {"temporary folder too long, with short names", nullptr, nullptr, true, true, kDisabled, longFolder, 0, ""},
      {"temporary folder too long, long paths enabled", nullptr, nullptr, true, false, kEnabled, longFolder, 0, ""},
      {"temporary folder too long", nullptr, nullptr, true, false, kDisabled, {}, ENAMETOOLONG, "is too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.tooLong) {
      ASSERT_TRUE(::SetEnvironmentVariableW(L"TMP", longFolder.wstring().c_str()));
    }
    px::win32::volumeSeam = c.volume;
    px::win32::localAppDataSeam = [] { return local.wstring(); };
    px::win32::tempPath2Seam = c.tempPath2;
    px::win32::noShortNamesSeam = !c.shortNames;
    px::win32::longPathsSeam = c.longPaths;
    char buffer[1024];
    errno = 0;
    const px::DWORD length = px::GetTempPath(sizeof buffer, buffer);
    const int error = errno;
    px::win32::volumeSeam = nullptr;
    px::win32::localAppDataSeam = nullptr;
    px::win32::tempPath2Seam = nullptr;
    px::win32::noShortNamesSeam = false;
    px::win32::longPathsSeam = kSystem;
    ::SetEnvironmentVariableW(L"TMP", folder.wstring().c_str());
    if (c.expected.empty()) {
      EXPECT_EQ(length, 0u);
      EXPECT_EQ(error, c.error);
      EXPECT_NE(px::ErrorText(error).find(c.text), std::string::npos) << px::ErrorText(error);
      if (c.tooLong) EXPECT_FALSE(std::filesystem::exists(longFolder / (L"ftpPX-" + UserSid()))) << "the folder stayed";
      continue;
    }
    ASSERT_GT(length, 0u) << px::ErrorText(error);
    EXPECT_EQ(std::string(buffer), Utf8(c.expected / (L"ftpPX-" + UserSid())) + "\\");
  }
}

// The one rule for the paths of the file calls: the full path behind
// "\\?\" (or "\\?\UNC\" for a share), whatever form it was written in,
// which takes any length; a path in that form, or a device's name, stays.
TEST(LongPathsTest, FileCallsTakeTheFormWithoutLimit) {
  wchar_t current[32768];
  const DWORD length = ::GetCurrentDirectoryW(32768, current);
  ASSERT_GT(length, 0u);
  std::wstring here(current, length);
  if (here.back() != L'\\') here += L'\\';
  const struct {
    std::wstring path;
    std::wstring system;
  } cases[] = {
      {L"C:\\folder\\px_cab.exe", L"\\\\?\\C:\\folder\\px_cab.exe"},
      {L"C:/folder/px_cab.exe", L"\\\\?\\C:\\folder\\px_cab.exe"},
      {L"C:\\folder\\..\\other\\.\\px_cab.exe", L"\\\\?\\C:\\other\\px_cab.exe"},
      {L"px_cab.exe", L"\\\\?\\" + here + L"px_cab.exe"},
      {L"\\\\server\\share\\px_cab.exe", L"\\\\?\\UNC\\server\\share\\px_cab.exe"},
      {L"\\\\?\\C:\\folder\\px_cab.exe", L"\\\\?\\C:\\folder\\px_cab.exe"},
      {L"\\\\.\\pipe\\name", L"\\\\.\\pipe\\name"},
      {L"C:\\" + std::wstring(300, L'd') + L"\\px_cab.exe", L"\\\\?\\C:\\" + std::wstring(300, L'd') + L"\\px_cab.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.path));
    EXPECT_EQ(Utf8(px::win32::SystemPath(c.path)), Utf8(c.system));
    EXPECT_EQ(Utf8(px::win32::SystemPath(Utf8(c.path))), Utf8(c.system)) << "from the layer's UTF-8";
  }
  EXPECT_EQ(Utf8(px::win32::PlainPath(L"\\\\?\\C:\\folder\\px_cab.exe")), "C:\\folder\\px_cab.exe");
  EXPECT_EQ(Utf8(px::win32::PlainPath(L"\\\\?\\UNC\\server\\share\\px_cab.exe")), "\\\\server\\share\\px_cab.exe");
}

// A start names a program or folder past 259 characters by its short name
// where the volume keeps one; else only CreateProcessW takes it, where long
// paths are enabled, and never the consent prompt's shell. Wine makes short
// names everywhere and cannot say whether long paths are enabled: seams.
TEST_F(WideTempPathTest, StartNamesALongPathSoThatTheStartTakesIt) {
  const std::filesystem::path longFolder = std::filesystem::path(base.Path()) / std::wstring(250, L'd');
  ASSERT_TRUE(std::filesystem::create_directory(longFolder));
  const std::filesystem::path program = longFolder / L"px_cab.exe";
  WriteWide(program, "MZ");
  ASSERT_GT(program.wstring().size(), 259u);
  using px::win32::LongPathsSeam;
  using px::win32::StartRoad;
  enum class Name { Short, Plain, None };
  const struct {
    const char* name;
    bool shortNames;
    LongPathsSeam longPaths;
    StartRoad road;
    Name expected;
  } cases[] = {
      {"short name", true, LongPathsSeam::Disabled, StartRoad::Plain, Name::Short},
      {"short name, consent prompt", true, LongPathsSeam::Enabled, StartRoad::Shell, Name::Short},
      {"long paths enabled", false, LongPathsSeam::Enabled, StartRoad::Plain, Name::Plain},
      {"long paths enabled, consent prompt", false, LongPathsSeam::Enabled, StartRoad::Shell, Name::None},
      {"long paths not enabled", false, LongPathsSeam::Disabled, StartRoad::Plain, Name::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    px::win32::noShortNamesSeam = !c.shortNames;
    px::win32::longPathsSeam = c.longPaths;
    const std::wstring named = px::win32::StartPath(program.wstring(), c.road);
    const std::wstring folder = px::win32::StartPath(longFolder.wstring() + L"\\", c.road);
    px::win32::noShortNamesSeam = false;
    px::win32::longPathsSeam = LongPathsSeam::System;
    switch (c.expected) {
      case Name::Short:
        EXPECT_LT(named.size(), 260u) << Utf8(named);
        EXPECT_TRUE(std::filesystem::equivalent(named, program)) << Utf8(named);
        EXPECT_EQ(named.rfind(L"\\\\?\\", 0), std::wstring::npos) << "an ordinary name: " << Utf8(named);
        EXPECT_LT(folder.size(), 260u) << Utf8(folder);
        EXPECT_TRUE(std::filesystem::equivalent(folder + L"px_cab.exe", program)) << "the same folder: " << Utf8(folder);
        break;
      case Name::Plain:
        EXPECT_EQ(Utf8(named), Utf8(program.wstring()));
        EXPECT_EQ(Utf8(folder), Utf8(longFolder.wstring() + L"\\"));
        break;
      case Name::None:
        EXPECT_EQ(Utf8(named), "");
        EXPECT_EQ(Utf8(folder), "");
        break;
    }
  }
  // A path that fits is named as it is, on every road.
  const std::wstring fits = L"C:\\folder\\px_cab.exe";
  EXPECT_EQ(Utf8(px::win32::StartPath(fits, StartRoad::Shell)), Utf8(fits));
}

// This test program doubles as a scanner: with PX_FILES_HOLD set it opens
// that file without sharing as soon as it appears, notes so in the file
// "<name>.held", holds it for PX_FILES_HOLD_MS milliseconds and ends, before
// any test runs.
const bool kHolderRan = [] {
  const char* path = std::getenv("PX_FILES_HOLD");
  if (!path) return false;
  const std::wstring name = std::filesystem::u8path(path).wstring();
  ::HANDLE file = INVALID_HANDLE_VALUE;
  // Bounded, so that a test that failed first leaves no program behind.
  for (int i = 0; i < 30000 && file == INVALID_HANDLE_VALUE; ++i) {
    file = ::CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) ::Sleep(1);
  }
  std::ofstream(std::filesystem::u8path(std::string(path) + ".held")) << "held";
  ::Sleep(static_cast<DWORD>(std::strtoul(std::getenv("PX_FILES_HOLD_MS"), nullptr, 10)));
  ::CloseHandle(file);
  std::_Exit(0);
}();

// A scanner holding `path` for `ms` milliseconds, from the moment it appears.
class Scanner {
 public:
  Scanner(const std::string& path, int ms) : path_(path) {
    wchar_t module[32768];
    const DWORD length = ::GetModuleFileNameW(nullptr, module, 32768);
    ::SetEnvironmentVariableW(L"PX_FILES_HOLD", std::filesystem::u8path(path).wstring().c_str());
    ::SetEnvironmentVariableW(L"PX_FILES_HOLD_MS", std::to_wstring(ms).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring commandLine = L"\"" + std::wstring(module, length) + L"\"";
    started_ = ::CreateProcessW(module, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                &info_) != 0;
    ::SetEnvironmentVariableW(L"PX_FILES_HOLD", nullptr);
    ::SetEnvironmentVariableW(L"PX_FILES_HOLD_MS", nullptr);
  }
  ~Scanner() {
    if (!started_) return;
    ::WaitForSingleObject(info_.hProcess, testsupport::kHangGuardMs);
    ::CloseHandle(info_.hProcess);
    ::CloseHandle(info_.hThread);
  }
  // Waits until it holds the file.
  bool Holds() const {
    return started_ && testsupport::PumpUntil([&] { return std::filesystem::exists(std::filesystem::u8path(path_ + ".held")); });
  }

 private:
  std::string path_;
  bool started_ = false;
  ::PROCESS_INFORMATION info_{};
};

// A scanner that holds a fresh program for half a second is waited for
// when the file is created anew, opened to run and deleted; one that holds
// it for longer than about a second makes the deletion fail, with the
// reason.
TEST(ScannerTest, FileHeldForAMomentIsWaitedFor) {
  testenv::ScratchDir dir;
  const std::string name = dir / "px_cab.exe";
  const struct {
    const char* name;
    int ms;
    bool done;
    std::function<bool()> act;
  } cases[] = {
      {"created anew over an earlier run's file", 500, true,
       [&] {
         px::TFileStream stream(name);
         stream.Write("new", 3);
         return true;
       }},
      {"opened to run", 500, true,
       [&] {
         const px::FileHandle file = px::OpenFileToRun(name);
         return file != px::kNoFile && px::CloseFile(file);
       }},
      {"deleted", 500, true, [&] { return px::DeleteFile(name); }},
      {"deleted while held for three seconds", 3000, false, [&] { return px::DeleteFile(name); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(name + ".held");
    testenv::WriteFile(name, "downloaded");
    Scanner scanner(name, c.ms);
    ASSERT_TRUE(scanner.Holds());
    errno = 0;
    EXPECT_EQ(c.act(), c.done);
    if (!c.done) {
      EXPECT_EQ(errno, EBUSY);
    }
  }
  EXPECT_TRUE(px::DeleteFile(name)) << "once the scanners are gone";
}

// The file being written is shared for reading only: others may not write
// or delete it meanwhile.
TEST(WindowsFileStreamTest, FileBeingWrittenIsSharedForReadingOnly) {
  testenv::ScratchDir dir;
  const std::string name = dir / "px_cab.exe";
  px::TFileStream stream(name);
  stream.Write("x", 1);
  const std::wstring wide = std::filesystem::u8path(name).wstring();
  ::HANDLE writer = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "opened for writing";
  if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
  EXPECT_FALSE(::DeleteFileW(wide.c_str())) << "deleted";
}

// The file to run must be ours: owned by the token's user, or by its
// default owner, which owns what an elevated run or SYSTEM creates
// (usually the Administrators), or the file is refused. Wine's tokens have
// the user as default owner and Wine makes every file the user's, so the
// seam gives the token another user: the file's owner then stands for the
// default owner of an elevated run, or for someone else.
TEST(WindowsOwnerTest, FileOfTheTokensDefaultOwnerIsOurs) {
  testenv::ScratchDir dir;
  const std::string name = dir / "px_cab.exe";
  testenv::WriteFile(name, "x");
  std::vector<unsigned char> buffer;
  const PSID fileOwner = TokenSid(TokenUser, buffer);  // who owns what this test writes
  ::BYTE administrators[SECURITY_MAX_SID_SIZE];
  ::DWORD size = sizeof administrators;
  ASSERT_TRUE(::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
  PSID anotherUser = nullptr;
  ASSERT_TRUE(::ConvertStringSidToSidW(L"S-1-5-21-1-2-3-1001", &anotherUser));
  const struct {
    const char* name;
    PSID user;
    PSID owner;
    bool opens;
  } cases[] = {
      {"the user's file", nullptr, nullptr, true},
      {"the default owner's file, the user another", anotherUser, fileOwner, true},
      {"someone else's file", anotherUser, administrators, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    px::win32::tokenSeam = {c.user, c.owner};
    errno = 0;
    const px::FileHandle file = px::OpenFileToRun(name);
    px::win32::tokenSeam = {};
    EXPECT_EQ(file != px::kNoFile, c.opens);
    if (file != px::kNoFile) px::CloseFile(file);
    if (!c.opens) {
      EXPECT_EQ(errno, EPERM);
    }
  }
  ::LocalFree(anotherUser);
}

}  // namespace

#endif  // _WIN32
