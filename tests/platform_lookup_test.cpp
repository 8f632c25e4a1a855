// The asynchronous host lookup: the host entry written into the caller's
// buffer and the completion message.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/window.h"
#include "platform/winsock.h"
#include "tests/support/fixtures/message_pump.h"
#include "tests/support/fixtures/test_env.h"

namespace {

constexpr px::UINT kLookupDone = 1126;

struct Completion {
  px::HWND window;
  px::WPARAM handle;
  int length;
  int error;
};
std::vector<Completion> completions;

px::LRESULT LookupProc(px::HWND window, px::UINT message, px::WPARAM wParam, px::LPARAM lParam) {
  if (message == kLookupDone) completions.push_back({window, wParam, px::LOWORD(lParam), px::HIWORD(lParam)});
  return 0;
}

class LookupTest : public testing::Test {
 protected:
  void SetUp() override {
    px::WSADATA data;
    ASSERT_EQ(px::WSAStartup(0x0101, &data), 0);
    if (!px::GetClassInfo("LookupTestClass")) px::RegisterClass({"LookupTestClass", LookupProc, sizeof(px::LONG_PTR)});
    window = px::CreateHiddenWindow("LookupTestClass");
    completions.clear();
    std::memset(buffer, 0xAA, sizeof buffer);
  }
  void TearDown() override {
    px::DestroyWindow(window);
    px::Application().ProcessMessages();
    px::WSACleanup();
  }
  void AwaitCompletions(std::size_t count) {
    if (!testsupport::PumpUntil([&] { return completions.size() >= count; }))
      ADD_FAILURE() << "fewer than " << count << " completions before the hang guard";
  }
  bool InBuffer(const void* p, std::size_t size = 1) const {
    auto* c = static_cast<const char*>(p);
    return c >= buffer && c + size <= buffer + sizeof buffer;
  }
  // Checks the entry's layout and answers its first address as text.
  std::string FirstAddress() {
    px::hostent entry;
    std::memcpy(&entry, buffer, sizeof entry);
    EXPECT_EQ(entry.h_addrtype, px::WS_AF_INET);
    EXPECT_EQ(entry.h_length, 4);
    EXPECT_TRUE(InBuffer(entry.h_name)) << "name outside the buffer";
    EXPECT_GT(std::strlen(entry.h_name), 0u);
    EXPECT_TRUE(InBuffer(entry.h_aliases, sizeof(char*)));
    EXPECT_EQ(entry.h_aliases[0], nullptr);
    EXPECT_TRUE(InBuffer(entry.h_addr_list, 2 * sizeof(char*)));
    if (!entry.h_addr_list[0]) return "";
    EXPECT_TRUE(InBuffer(entry.h_addr_list[0], 4));
    px::in_addr first;
    std::memcpy(&first, entry.h_addr_list[0], 4);
    return px::inet_ntoa(first);
  }

  px::HWND window = nullptr;
  alignas(8) char buffer[1024];
};

TEST_F(LookupTest, NamesFromTheHostsFileAndNumbersResolve) {
  for (const char* name : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(name);
    completions.clear();
    px::HANDLE handle = px::WSAAsyncGetHostByName(window, kLookupDone, name, buffer, sizeof buffer);
    ASSERT_NE(handle, 0u);
    AwaitCompletions(1);
    EXPECT_EQ(completions[0].window, window);
    EXPECT_EQ(completions[0].handle, handle);
    EXPECT_EQ(completions[0].error, 0);
    EXPECT_GT(completions[0].length, static_cast<int>(sizeof(px::hostent)));
    EXPECT_LE(completions[0].length, static_cast<int>(sizeof buffer));
    EXPECT_EQ(FirstAddress(), "127.0.0.1");
  }
}

TEST_F(LookupTest, TooSmallABufferIsReportedWithTheNeededLength) {
  constexpr int kSmall = 24;
  ASSERT_NE(px::WSAAsyncGetHostByName(window, kLookupDone, "localhost", buffer, kSmall), 0u);
  AwaitCompletions(1);
  EXPECT_EQ(completions[0].error, px::WSAENOBUFS);
  EXPECT_GT(completions[0].length, kSmall);
  for (char c : buffer) ASSERT_EQ(static_cast<unsigned char>(c), 0xAA) << "nothing may be written";

  // Exactly the needed length is enough.
  const int needed = completions[0].length;
  ASSERT_NE(px::WSAAsyncGetHostByName(window, kLookupDone, "localhost", buffer, needed), 0u);
  AwaitCompletions(2);
  EXPECT_EQ(completions[1].error, 0);
  EXPECT_EQ(completions[1].length, needed);
  EXPECT_EQ(static_cast<unsigned char>(buffer[needed]), 0xAA);
  EXPECT_EQ(FirstAddress(), "127.0.0.1");
}

TEST_F(LookupTest, ALookupForADestroyedWindowWritesAndPostsNothing) {
  px::HWND gone = px::CreateHiddenWindow("LookupTestClass");
  // The buffer is freed with the window's owner; under the address
  // sanitizer a late write would show up as a use after free.
  auto doomed = std::make_unique<char[]>(1024);
  ASSERT_NE(px::WSAAsyncGetHostByName(gone, kLookupDone, "localhost", doomed.get(), 1024), 0u);
  px::DestroyWindow(gone);
  doomed.reset();
  EXPECT_EQ(px::WSAAsyncGetHostByName(gone, kLookupDone, "localhost", buffer, sizeof buffer), 0u) << "a window that has gone";
  EXPECT_EQ(px::WSAGetLastError(), px::WSAEINVAL);
  ASSERT_NE(px::WSAAsyncGetHostByName(window, kLookupDone, "localhost", buffer + 512, 512), 0u);
  // Positive control: the lookup for the live window, started later and as
  // quick, has ended; the first has had its time to end too, and whatever
  // it posted has been dispatched once the marker has.
  AwaitCompletions(1);
  ASSERT_TRUE(testsupport::PumpPostedMessages());
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0].window, window);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(static_cast<unsigned char>(buffer[i]), 0xAA);
}

TEST_F(LookupTest, HandlesAreDistinctAndBadRequestsAreRefused) {
  px::HANDLE a = px::WSAAsyncGetHostByName(window, kLookupDone, "localhost", buffer, 512);
  px::HANDLE b = px::WSAAsyncGetHostByName(window, kLookupDone, "localhost", buffer + 512, 512);
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  AwaitCompletions(2);
  EXPECT_TRUE((completions[0].handle == a && completions[1].handle == b) ||
              (completions[0].handle == b && completions[1].handle == a));

  EXPECT_EQ(px::WSAAsyncGetHostByName(window, kLookupDone, nullptr, buffer, 512), 0u);
  EXPECT_EQ(px::WSAGetLastError(), px::WSAEFAULT);
  EXPECT_EQ(px::WSAAsyncGetHostByName(window, kLookupDone, "localhost", nullptr, 512), 0u);
  EXPECT_EQ(px::WSAGetLastError(), px::WSAEFAULT);
  EXPECT_EQ(px::WSAAsyncGetHostByName(window, kLookupDone, "localhost", buffer, 0), 0u);
  EXPECT_EQ(px::WSAGetLastError(), px::WSAEFAULT);
  px::WSACleanup();
  EXPECT_EQ(px::WSAAsyncGetHostByName(window, kLookupDone, "localhost", buffer, 512), 0u);
  EXPECT_EQ(px::WSAGetLastError(), px::WSANOTINITIALISED);
  px::WSADATA data;
  px::WSAStartup(0x0101, &data);
}

// The system would answer an empty name with this computer's address on
// Windows; here it fails everywhere as an unknown name does, and the end
// still comes as a posted completion.
TEST_F(LookupTest, AnEmptyNameFailsAsAnUnknownName) {
  const px::HANDLE handle = px::WSAAsyncGetHostByName(window, kLookupDone, "", buffer, sizeof buffer);
  ASSERT_NE(handle, 0u);
  EXPECT_TRUE(completions.empty()) << "the end is posted, not sent";
  AwaitCompletions(1);
  EXPECT_EQ(completions[0].handle, handle);
  EXPECT_EQ(completions[0].error, px::WSAHOST_NOT_FOUND);
  EXPECT_EQ(completions[0].length, 0);
  for (char c : buffer) ASSERT_EQ(static_cast<unsigned char>(c), 0xAA) << "nothing may be written";
}

// A lookup called off never posts its end nor writes its buffer, even one
// whose end was on its way already; a handle names a lookup only until it
// has ended or been called off.
TEST_F(LookupTest, ACancelledLookupPostsAndWritesNothing) {
  for (const char* name : {"localhost", ""}) {
    SCOPED_TRACE(std::string("name \"") + name + "\"");
    completions.clear();
    std::memset(buffer, 0xAA, sizeof buffer);
    const px::HANDLE cancelled = px::WSAAsyncGetHostByName(window, kLookupDone, name, buffer, 512);
    ASSERT_NE(cancelled, 0u);
    EXPECT_EQ(px::WSACancelAsyncRequest(cancelled), 0);
    EXPECT_EQ(px::WSACancelAsyncRequest(cancelled), px::SOCKET_ERROR) << "called off already";
    EXPECT_EQ(px::WSAGetLastError(), px::WSAEINVAL);

    // Positive control: a later lookup of the same name ends; the first,
    // started earlier and as quick, has had its time to end too.
    const px::HANDLE control = px::WSAAsyncGetHostByName(window, kLookupDone, name, buffer + 512, 512);
    ASSERT_NE(control, 0u);
    AwaitCompletions(1);
    ASSERT_TRUE(testsupport::PumpPostedMessages());
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].handle, control);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(static_cast<unsigned char>(buffer[i]), 0xAA) << "written at " << i;
    EXPECT_EQ(px::WSACancelAsyncRequest(control), px::SOCKET_ERROR) << "ended already";
    EXPECT_EQ(px::WSAGetLastError(), px::WSAEINVAL);
  }
  EXPECT_EQ(px::WSACancelAsyncRequest(0), px::SOCKET_ERROR);
  EXPECT_EQ(px::WSAGetLastError(), px::WSAEINVAL);
}

TEST_F(LookupTest, AnUnknownNameFails) {
  if (!testenv::InPrivateNetwork()) GTEST_SKIP() << "needs FTPPX_NETNS=1 (a private network with only loopback)";
  ASSERT_NE(px::WSAAsyncGetHostByName(window, kLookupDone, "no-such-host.invalid", buffer, sizeof buffer), 0u);
  AwaitCompletions(1);
  EXPECT_TRUE(completions[0].error == px::WSAHOST_NOT_FOUND || completions[0].error == px::WSATRY_AGAIN)
      << completions[0].error;
}

}  // namespace
