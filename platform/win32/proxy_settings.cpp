// The user's proxy settings (Internet Options): the fixed list with its
// bypass list, or a PAC script (named, or found by WPAD) asked through
// WinHTTP for the address. An automatic setting that gives no answer falls
// back to the fixed list, as the system's own clients do.
#include "platform/win32/internal.h"

#include <winhttp.h>

#include "platform/proxy_settings.h"

namespace px {

namespace {

// The calls of winhttp.dll that are used, loaded once from System32.
struct WinHttp {
  decltype(&::WinHttpGetIEProxyConfigForCurrentUser) GetIEProxyConfig = nullptr;
  decltype(&::WinHttpOpen) Open = nullptr;
  decltype(&::WinHttpGetProxyForUrl) GetProxyForUrl = nullptr;
  decltype(&::WinHttpCloseHandle) CloseHandle = nullptr;
};

const WinHttp& WinHttpCalls() {
  static const WinHttp calls = [] {
    WinHttp found;
    const ::HMODULE library = win32::LoadSystemLibrary(L"winhttp.dll");
    win32::FindCall(library, "WinHttpGetIEProxyConfigForCurrentUser", found.GetIEProxyConfig);
    win32::FindCall(library, "WinHttpOpen", found.Open);
    win32::FindCall(library, "WinHttpGetProxyForUrl", found.GetProxyForUrl);
    win32::FindCall(library, "WinHttpCloseHandle", found.CloseHandle);
    return found;
  }();
  return calls;
}

// Frees what WinHTTP allocated for a string.
std::string Taken(LPWSTR text) {
  if (!text) return {};
  std::string value = win32::Utf8(text);
  ::GlobalFree(text);
  return value;
}

enum class AutoAnswer { None, Direct, Proxy };

// What a PAC script answers for `url`.
AutoAnswer AskAutoProxy(const std::wstring& url, const std::wstring& script, bool detect, std::string& list,
                  std::string& bypass) {
  const WinHttp& http = WinHttpCalls();
  if (!http.Open || !http.GetProxyForUrl || !http.CloseHandle) return AutoAnswer::None;
  HINTERNET session = http.Open(L"ftpPX", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) return AutoAnswer::None;
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (!script.empty()) {
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.c_str();
  } else if (detect) {
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  const bool answered = http.GetProxyForUrl(session, url.c_str(), &options, &info) != FALSE;
  http.CloseHandle(session);
  list = Taken(info.lpszProxy);
  bypass = Taken(info.lpszProxyBypass);
  if (!answered) return AutoAnswer::None;
  return info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !list.empty() ? AutoAnswer::Proxy
                                                                               : AutoAnswer::Direct;
}

}  // namespace

bool SystemProxyFor(const std::string& Url, std::string& List, std::string& Bypass) {
  List.clear();
  Bypass.clear();
  const WinHttp& http = WinHttpCalls();
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!http.GetIEProxyConfig || !http.GetIEProxyConfig(&config)) return false;
  const std::string script = Taken(config.lpszAutoConfigUrl);
  const std::string fixed = Taken(config.lpszProxy);
  const std::string fixedBypass = Taken(config.lpszProxyBypass);
  if (config.fAutoDetect || !script.empty()) {
    switch (AskAutoProxy(win32::Wide(Url), win32::Wide(script), config.fAutoDetect != FALSE, List, Bypass)) {
      case AutoAnswer::Proxy: return true;
      case AutoAnswer::Direct: return false;
      case AutoAnswer::None: break;
    }
  }
  List = fixed;
  Bypass = fixedBypass;
  return !List.empty();
}

}  // namespace px
