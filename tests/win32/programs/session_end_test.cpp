// Log-off and shutdown: the backend's hidden top-level window is asked
// (WM_QUERYENDSESSION) also in a run without a window; it never refuses,
// and the run's end is asked for at once, as Terminate does. Wine sends
// these messages only at its own session's end (wineboot --end-session):
// the test sends them as Windows does. A program of its own, each case run
// by itself (tests/win32/CMakeLists.txt), as the end of the application
// cannot be undone.
#include "platform/win32/internal.h"

#include <gtest/gtest.h>

#include "platform/application.h"

namespace {

TEST(SessionEnd, LogOffEndsTheRunAndIsNeverRefused) {
  ::HWND session = px::win32::SessionWindow();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(::GetAncestor(session, GA_PARENT), ::GetDesktopWindow()) << "a top-level window, which is asked";
  EXPECT_FALSE(::IsWindowVisible(session));
  // A session end that another program refused changes nothing.
  ::SendMessageW(session, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  px::Application().ProcessMessages();
  EXPECT_FALSE(px::Application().Terminated());
  EXPECT_EQ(::SendMessageW(session, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  px::Application().ProcessMessages();
  EXPECT_TRUE(px::Application().Terminated()) << "the end request was queued and seen";
}

TEST(SessionEnd, SessionThatEndsEndsTheRunAtOnce) {
  ASSERT_FALSE(px::Application().Terminated());
  // The end is marked before anything else is dispatched.
  ::SendMessageW(px::win32::SessionWindow(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_TRUE(px::Application().Terminated());
}

}  // namespace
