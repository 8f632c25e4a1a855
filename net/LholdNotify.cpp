// The hidden notification window: socket events and lookup completions
// arrive here as messages and become flags and events.
#include "net/Lhold.h"

namespace lhold {

namespace {

const px::WindowClass kSocketWindowClass{"LholdWindowClass", SocketWindowProc, sizeof(px::LONG_PTR)};

}  // namespace

px::HWND AllocateNotifyWindow(TLinkhold* component) { return px::CreateMessageWindow(kSocketWindowClass, component); }

px::LRESULT SocketWindowProc(px::HWND window, px::UINT message, px::WPARAM wParam, px::LPARAM lParam) {
  auto* component = px::MessageWindowOwner<TLinkhold>(window);
  if (component && message == WM_RACENOTIFY) {
    component->NoteRaceResult(wParam, lParam);
    return 0;
  }
  if (component && message >= WM_SOCKETNOTIFY) {
    component->HandleSocketMessage(message, wParam, lParam);
    return 0;
  }
  return px::DefWindowProc(window, message, wParam, lParam);
}

// WM_LOOKUPDONE brings the end of this component's host lookup (wParam its
// handle) or, to a listener that asked for it, an accept (wParam the
// socket, FD_ACCEPT, which no lookup's answer length can be). Anything else
// is the end of a lookup whose wait is over, already on its way when
// ResolveHost called it off: it must not end or fail a later wait.
bool TLinkhold::IsCurrentLookupMessage(px::WPARAM wParam, px::LPARAM lParam) const {
  if (FLookupHandle != 0 && wParam == FLookupHandle) return true;
  return wParam == FSocket && px::LOWORD(lParam) == px::FD_ACCEPT;
}

void TLinkhold::HandleSocketMessage(px::UINT message, px::WPARAM wParam, px::LPARAM lParam) {
  if (message == WM_LOOKUPDONE && !IsCurrentLookupMessage(wParam, lParam)) return;
  // Nothing may escape into the message loop: exceptions of the handlers and
  // of the close are dropped.
  try {
    FLastEventOK = px::HIWORD(lParam) == 0;
    const px::WORD event = px::LOWORD(lParam);
    if (message == WM_SOCKETNOTIFY) {
      switch (event) {
        case px::FD_READ:
          try {
            if (OnDataAvailable) OnDataAvailable(this);
          } catch (...) {
          }
          break;
        case px::FD_ACCEPT:
          FConnected = true;
          if (OnAccept) OnAccept(this);
          break;
        case px::FD_CONNECT:
          FConnectNotified = true;
          // With an error the connect wait ends on FLastEventOK alone.
          if (FLastEventOK) {
            FConnected = true;
            if (OnConnect) OnConnect(this);
          }
          break;
        case px::FD_CLOSE:
          // A reset must not pass for a normal end, whichever way the
          // reader later meets the end: its error word is kept.
          FCloseErrorNo = px::HIWORD(lParam);
          // The peer may close while data still waits; the close then waits
          // for the reader, which sees the end itself.
          if (!DataAvailable()) RequestCloseSocket();
          break;
        default:
          break;
      }
    } else if (message == WM_LOOKUPDONE) {
      if (wParam == FLookupHandle) {
        FLookupHandle = 0;
        FLookupErrorNo = px::HIWORD(lParam);
      }
      FAsyncDone = true;
      // A listener registered for this message (Listen(true)) reports its
      // accept here, which is how Accept's wait ends; the accept fires
      // OnDisconnect, not OnAccept, as this component always has.
      if (event == px::FD_ACCEPT) {
        FConnected = true;
        if (!IsDestroying() && OnDisconnect) OnDisconnect(this);
      }
    }
  } catch (...) {
  }
}

}  // namespace lhold
