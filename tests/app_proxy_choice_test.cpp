// Where a connection's proxy comes from: the proxy URLs, the exemption
// lists (no_proxy, the Windows bypass list), the Windows fixed list, the
// order of the sources, and --proxy on the command line.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Options.h"
#include "app/ProxyChoice.h"

namespace {

using ftpmain::TProxy;
using ftpmain::TProxyKind;

TEST(AppProxyUrl, ReadsSchemesCredentialsAddressesAndDefaultPorts) {
  struct Case {
    const char* url;
    const char* name;  // TProxy::Name(), "" when refused
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"http://proxy.example:3128", "http://proxy.example:3128", "", ""},
      {"proxy.example", "http://proxy.example:1080", "", ""},  // no scheme: http, curl's default port
      {"HTTP://proxy.example:3128/", "http://proxy.example:3128", "", ""},
      {"socks5://10.0.0.1", "socks5://10.0.0.1:1080", "", ""},
      {"socks5h://u:p@s:1081", "socks5h://s:1081", "u", "p"},
      {"socks4a://s", "socks4a://s:1080", "", ""},
      {"socks4://s", "socks4a://s:1080", "", ""},
      {"ftp://fw.example", "ftp://fw.example:21", "", ""},
      {"http://[::1]:8080", "http://[::1]:8080", "", ""},
      {"socks5://[fd00::5]", "socks5://[fd00::5]:1080", "", ""},
      {"http://a%40b:p%3Aw%25d@h:1", "http://h:1", "a@b", "p:w%d"},
      {"http://user@h", "http://h:1080", "user", ""},
      {"http://us:p@ss@h", "http://h:1080", "us", "p@ss"},  // the host follows the last @
      {"gopher://h", "", "", ""},
      {"http://h:0", "", "", ""},
      {"http://h:65536", "", "", ""},
      {"http://h:80x", "", "", ""},
      {"http://[::1", "", "", ""},
      {"http://[not:v6]:1", "", "", ""},
      {"http://", "", "", ""},
      {"http://u:%zz@h", "", "", ""},
      {"http://u:%00@h", "", "", ""},
      {"http://h/path", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    TProxy proxy;
    std::string error;
    const bool parsed = ftpmain::ParseProxyUrl(c.url, proxy, error);
    EXPECT_EQ(parsed ? proxy.Name() : std::string(), c.name);
    if (!parsed) {
      EXPECT_FALSE(error.empty());
      // A refused URL's reason never quotes its password.
      if (std::string(c.url).find("%zz") != std::string::npos) {
        EXPECT_EQ(error.find("%zz"), std::string::npos);
      }
      continue;
    }
    EXPECT_EQ(proxy.User, c.user);
    EXPECT_EQ(proxy.Password, c.password);
    EXPECT_EQ(proxy.Name().find(c.password[0] ? c.password : "\x01"), std::string::npos);
  }
}

TEST(AppProxyExemptions, NoProxyByNameSuffixAndAddressRange) {
  struct Case {
    const char* noProxy;
    const char* host;
    bool exempt;
  };
  const Case cases[] = {
      {"*", "anything.example", true},
      {"", "mirror.example", false},
      {"example.com", "example.com", true},
      {"example.com", "ftp.example.com", true},
      {".example.com", "ftp.example.com", true},
      {".example.com", "example.com", true},
      {"example.com", "badexample.com", false},
      {"example.com", "example.com.evil", false},
      {"EXAMPLE.com.", "Ftp.Example.COM", true},
      {"a.test, b.test", "x.b.test", true},
      {"a.test b.test", "b.test", true},
      {"10.0.0.0/8", "10.20.30.40", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.1.5", "192.168.1.5", true},
      {"192.168.1.0/24", "192.168.2.1", false},
      {"10.0.0.0/8", "ten.example", false},
      {"::1", "::1", true},
      {"[::1]", "[::1]", true},
      {"fd00::/8", "fd12:3456::1", true},
      {"fd00::/8", "fe80::1", false},
      {"fd00::/8", "10.0.0.1", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"10.0.0.0/33", "10.0.0.1", false},
      {"*.example.com", "ftp.example.com", false},  // curl takes no wildcards but a lone *
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.noProxy) + " / " + c.host);
    EXPECT_EQ(ftpmain::NoProxyMatches(c.noProxy, c.host), c.exempt);
  }
}

TEST(AppProxyExemptions, WindowsBypassListWithLocalAndWildcards) {
  struct Case {
    const char* bypass;
    const char* host;
    bool exempt;
  };
  const Case cases[] = {
      {"<local>", "intranet", true},
      {"<local>", "mirror.example", false},
      {"*.corp.example;<local>", "ftp.corp.example", true},
      {"*.corp.example", "corp.example", false},
      {"10.*", "10.1.2.3", true},
      {"10.*", "110.1.2.3", false},
      {"MIRROR.example", "mirror.EXAMPLE", true},
      {"", "mirror.example", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bypass) + " / " + c.host);
    EXPECT_EQ(ftpmain::BypassListMatches(c.bypass, c.host), c.exempt);
  }
}

TEST(AppProxyWindowsList, FtpEntryThenEverySchemeThenSocks) {
  struct Case {
    const char* list;
    const char* name;  // "" when the list names none for FTP
  };
  const Case cases[] = {
      {"http=web:80;ftp=ftpgw:8021;socks=s:1080", "http://ftpgw:8021"},
      {"proxy:3128", "http://proxy:3128"},
      {"http=web:80;socks=s:1081", "socks4a://s:1081"},
      {"http=web:80;https=web:443", ""},
      {"socks=s", "socks4a://s:1080"},
      {"ftp=http://gw:3128", "http://gw:3128"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    TProxy proxy;
    std::string error;
    const bool found = ftpmain::ProxyFromWindowsList(c.list, proxy, error);
    EXPECT_EQ(found ? proxy.Name() : std::string(), c.name);
  }
}

// The order of the sources, each case one environment and one system.
TEST(AppProxyChoice, OptionThenEnvironmentLowerCaseFirstThenSystem) {
  struct Case {
    const char* label;
    const char* option;
    std::map<std::string, std::string> environment;
    const char* systemList;  // null: the system names none
    const char* systemBypass;
    const char* host;
    const char* name;    // the chosen proxy, "" direct
    const char* source;  // where it came from
  };
  const Case cases[] = {
      {"nothing anywhere", "", {}, nullptr, "", "m.example", "", ""},
      {"the option wins", "socks5h://opt:1", {{"ftp_proxy", "http://env:2"}}, "sys:3", "", "m.example",
       "socks5h://opt:1", "--proxy"},
      {"--proxy none is direct", "none", {{"ftp_proxy", "http://env:2"}}, "sys:3", "", "m.example", "", "--proxy"},
      {"ftp_proxy before all_proxy", "", {{"ftp_proxy", "http://f:1"}, {"all_proxy", "socks5://a:2"}}, nullptr, "",
       "m.example", "http://f:1", "ftp_proxy"},
      {"lower case first", "", {{"ftp_proxy", "http://low:1"}, {"FTP_PROXY", "http://up:2"}}, nullptr, "",
       "m.example", "http://low:1", "ftp_proxy"},
      {"upper case alone", "", {{"FTP_PROXY", "http://up:2"}}, nullptr, "", "m.example", "http://up:2", "FTP_PROXY"},
      {"all_proxy", "", {{"ALL_PROXY", "socks5://a:2"}}, nullptr, "", "m.example", "socks5://a:2", "ALL_PROXY"},
      {"an empty variable is unset", "", {{"ftp_proxy", ""}, {"all_proxy", "socks5://a:2"}}, nullptr, "",
       "m.example", "socks5://a:2", "all_proxy"},
      {"no_proxy exempts", "", {{"ftp_proxy", "http://f:1"}, {"no_proxy", ".example"}}, "sys:3", "", "m.example", "",
       "no_proxy"},
      {"NO_PROXY read when no_proxy is unset", "", {{"ftp_proxy", "http://f:1"}, {"NO_PROXY", "m.example"}},
       nullptr, "", "m.example", "", "no_proxy"},
      {"no_proxy also exempts from the option", "http://opt:1", {{"no_proxy", "10.0.0.0/8"}}, nullptr, "", "10.1.1.1",
       "", "no_proxy"},
      {"no_proxy does not match", "", {{"ftp_proxy", "http://f:1"}, {"no_proxy", "other"}}, nullptr, "",
       "m.example", "http://f:1", "ftp_proxy"},
      {"the system last", "", {{"no_proxy", "*"}}, "ftp=gw:8021", "", "m.example", "http://gw:8021",
       "the system settings"},
      {"the system's bypass list", "", {}, "gw:8021", "<local>;*.corp", "ftp.corp", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ftpmain::TProxySources sources;
    sources.Option = c.option;
    sources.Environment = [&c](const char* name) -> const char* {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    std::string askedUrl;
    sources.SystemSettings = [&c, &askedUrl](const std::string& url, std::string& list, std::string& bypass) {
      askedUrl = url;
      if (!c.systemList) return false;
      list = c.systemList;
      bypass = c.systemBypass;
      return true;
    };
    const ftpmain::TProxyChoice choice = ftpmain::ChooseProxy(sources, c.host, 21);
    EXPECT_EQ(choice.Error, "");
    EXPECT_EQ(choice.Proxy.Kind == TProxyKind::None ? std::string() : choice.Proxy.Name(), c.name);
    EXPECT_EQ(choice.Source, c.source);
    if (c.systemList && std::string(c.source) == "the system settings") {
      EXPECT_EQ(askedUrl, std::string("ftp://") + c.host + ":21/");
    }
  }
}

TEST(AppProxyChoice, AnUnusableProxyIsAnErrorNotDirect) {
  ftpmain::TProxySources sources;
  sources.Environment = [](const char* name) -> const char* {
    return std::string(name) == "all_proxy" ? "gopher://u:secret@h" : nullptr;
  };
  const ftpmain::TProxyChoice choice = ftpmain::ChooseProxy(sources, "m.example", 21);
  EXPECT_EQ(choice.Proxy.Kind, TProxyKind::None);
  EXPECT_NE(choice.Error.find("all_proxy"), std::string::npos) << choice.Error;
  EXPECT_EQ(choice.Error.find("secret"), std::string::npos) << choice.Error;
}

TEST(AppProxyOption, TakenOnBothPlatformsWithoutAPassword) {
  struct Case {
    std::vector<std::string> arguments;
    unsigned platforms;
    const char* proxy;
    bool refused;
  };
  const Case cases[] = {
      {{"--proxy", "socks5h://s:1080"}, ftpmain::kOnPosix, "socks5h://s:1080", false},
      {{"/PROXY", "http://user@gw:3128"}, ftpmain::kOnWindows, "http://user@gw:3128", false},
      {{"--proxy", "none"}, ftpmain::kOnPosix, "none", false},
      {{"--proxy", "http://u:secret@gw:3128"}, ftpmain::kOnPosix, "", true},
      {{"--proxy", "socks5://:secret@gw"}, ftpmain::kOnPosix, "", true},
      {{"--proxy", "gopher://gw"}, ftpmain::kOnPosix, "", true},
      {{"--proxy"}, ftpmain::kOnPosix, "", true},
      {{"--proxy", "--"}, ftpmain::kOnPosix, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    ftpmain::TOptions options;
    ftpmain::ParseArguments(c.arguments, c.platforms, options);
    EXPECT_EQ(options.Proxy, c.proxy);
    EXPECT_EQ(!options.Error.empty(), c.refused) << options.Error;
    EXPECT_EQ(options.Error.find("secret"), std::string::npos) << options.Error;
  }
  EXPECT_NE(ftpmain::OptionsHelp(ftpmain::kOnWindows).find("/proxy URL"), std::string::npos);
}

}  // namespace
