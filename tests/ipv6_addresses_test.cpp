// IPv6 without a network: address texts both ways, the literal forms a host
// may be named by, which hosts are one server, the lookup's family order and
// the port of an EPSV reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MirrorTries.h"
#include "net/HostAddress.h"
#include "net/KXFtp.h"
#include "platform/backend.h"

namespace {

// Each text goes through inet_pton6 and, when accepted, back through inet_ntop6, which must give
// the canonical form. That form has lower-case hex, no leading zeros, and the longest run of two
// or more zero groups written as "::", the first run when two are equal.
TEST(Ipv6Text, TextToAddressAndBack) {
  const struct {
    const char* text;
    const char* canonical;  // null: the text is refused
  } cases[] = {
      {"::1", "::1"},
      {"::", "::"},
      {"fd00::2", "fd00::2"},
      {"FD00:0:0:0:0:0:0:2", "fd00::2"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},  // the first of two equal runs
      {"2001:db8::1:0:0:0:1", "2001:db8:0:1::1"},     // the longest run
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2:3:4:5:6"},
      {"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},         // a single zero group stays
      {"::ffff:192.0.2.1", "::ffff:c000:201"},
      {"1::", "1::"},
      {"", nullptr},
      {":", nullptr},
      {":1", nullptr},
      {"1:", nullptr},
      {"1:::2", nullptr},
      {"1::2::3", nullptr},
      {"12345::1", nullptr},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"1:2:3:4:5:6:7", nullptr},
      {"g::1", nullptr},
      {"::1%lo", nullptr},
      {"::1.2.3", nullptr},
      {"[::1]", nullptr},  // brackets belong to the host text, not the address
      {"192.0.2.1", nullptr},
  };
  for (const auto& c : cases) {
    px::in6_addr address{};
    const int valid = px::inet_pton6(c.text, &address);
    EXPECT_EQ(valid, c.canonical ? 1 : 0) << c.text;
    if (!c.canonical || !valid) continue;
    // 48 bytes hold the longest printed form, eight groups of four digits and seven colons (39
    // characters), plus the end zero.
    char text[48];
    ASSERT_NE(px::inet_ntop6(&address, text, sizeof text), nullptr) << c.text;
    EXPECT_STREQ(text, c.canonical) << c.text;
  }
  px::in6_addr address{};
  ASSERT_EQ(px::inet_pton6("fd00::2", &address), 1);
  char small[7];
  EXPECT_EQ(px::inet_ntop6(&address, small, sizeof small), nullptr);  // "fd00::2" needs 8
}

// For each host text, the test checks four things: whether it is an address literal, its family,
// the form shown in log lines (IPv6 bracketed, lower-cased and shortened) and the identity that
// tells servers apart (brackets dropped, names lower-cased). A bracketed name or an unmatched
// bracket is no literal and keeps its text as written.
TEST(HostAddress, LiteralsNamesAndTheirServers) {
  const struct {
    const char* host;
    int family;             // 0: a name
    const char* display;    // in log and reason lines
    const char* identity;   // the server it names
  } cases[] = {
      {"192.0.2.7", px::WS_AF_INET, "192.0.2.7", "192.0.2.7"},
      {"2001:db8::1", px::WS_AF_INET6, "[2001:db8::1]", "2001:db8::1"},
      {"[2001:DB8:0::1]", px::WS_AF_INET6, "[2001:db8::1]", "2001:db8::1"},
      {"[::1]", px::WS_AF_INET6, "[::1]", "::1"},
      {"Mirror.Example.ORG", 0, "Mirror.Example.ORG", "mirror.example.org"},
      {"[mirror.example.org]", 0, "[mirror.example.org]", "[mirror.example.org]"},
      {"[2001:db8::1", 0, "[2001:db8::1", "[2001:db8::1"},
      {"2001:db8::1]", 0, "2001:db8::1]", "2001:db8::1]"},
  };
  for (const auto& c : cases) {
    px::SOCKADDR_INET address;
    EXPECT_EQ(lhold::ParseAddressLiteral(c.host, address), c.family != 0) << c.host;
    if (c.family != 0) EXPECT_EQ(address.si_family, c.family) << c.host;
    EXPECT_EQ(lhold::HostForDisplay(c.host), c.display) << c.host;
    EXPECT_EQ(lhold::ServerIdentity(c.host), c.identity) << c.host;
  }
  px::SOCKADDR_INET address;
  EXPECT_FALSE(lhold::ParseAddressLiteral(std::string("::1\0x", 5), address));  // no text after a zero
}

TEST(HostAddress, SameHostComparesFamilyAndAddressNotPort) {
  px::SOCKADDR_INET a, b, v4;
  ASSERT_TRUE(lhold::ParseAddressLiteral("fd00::2", a));
  ASSERT_TRUE(lhold::ParseAddressLiteral("[fd00:0::2]", b));
  ASSERT_TRUE(lhold::ParseAddressLiteral("0.0.0.2", v4));
  // Only b carries port 21, so the first comparison shows that the port is ignored.
  b.Ipv6.sin6_port = px::htons(21);
  EXPECT_TRUE(lhold::SameHostAddress(a, b));
  EXPECT_FALSE(lhold::SameHostAddress(a, v4));  // the same last bytes, another family
  ASSERT_TRUE(lhold::ParseAddressLiteral("fd00::3", b));
  EXPECT_FALSE(lhold::SameHostAddress(a, b));
}

// The mirror tries count servers: two spellings of one address are one try.
TEST(HostAddress, MirrorTriesTakeOneAddressOnce) {
  // The second line names the first line's address in another spelling, so three lines give two
  // tries. Each try keeps the host text of its first spelling, in list order.
  const std::vector<std::string> lines = {"[2001:db8::1] a.exe", "2001:DB8:0::1 a.exe", "2001:db8::2 a.exe"};
  const auto tries = ftpmain::MirrorTries(lines, 0, {"[2001:db8::2]", "a.exe"}, [](std::size_t) { return 0; });
  ASSERT_EQ(tries.size(), 2u);
  EXPECT_EQ(tries[0].Host, "[2001:db8::1]");
  EXPECT_EQ(tries[1].Host, "2001:db8::2");
}

// Parses an address literal for the tables below and fails the running test when the text is
// refused.
px::SOCKADDR_INET Address(const char* text) {
  px::SOCKADDR_INET address;
  EXPECT_TRUE(lhold::ParseAddressLiteral(text, address)) << text;
  return address;
}

// The order starts with the family of the system's first address and then alternates, keeping each
// family's own order. Once one family runs out, the rest of the other follows, as fd00::3 does at
// the end of the first case. An address already seen, in any spelling, is dropped.
TEST(LookupOrder, FamiliesInterleavedFromTheFirstFamily) {
  const struct {
    const char* name;
    std::vector<const char*> system;
    std::vector<const char*> tried;
  } cases[] = {
      {"IPv6 first", {"fd00::1", "fd00::2", "fd00::3", "10.0.0.1", "10.0.0.2"},
       {"fd00::1", "10.0.0.1", "fd00::2", "10.0.0.2", "fd00::3"}},
      {"IPv4 first", {"10.0.0.1", "fd00::1", "fd00::2"}, {"10.0.0.1", "fd00::1", "fd00::2"}},
      {"one family", {"10.0.0.2", "10.0.0.1"}, {"10.0.0.2", "10.0.0.1"}},
      {"duplicates dropped", {"fd00::1", "fd00:0::1", "10.0.0.1", "10.0.0.1"}, {"fd00::1", "10.0.0.1"}},
  };
  for (const auto& c : cases) {
    std::vector<px::SOCKADDR_INET> system;
    for (const char* text : c.system) system.push_back(Address(text));
    std::vector<std::string> tried;
    // Results are compared as AddressText strings, so a failure prints the order that was tried.
    for (const auto& address : px::backend::InterleaveFamilies(system)) tried.push_back(lhold::AddressText(address));
    EXPECT_EQ(tried, std::vector<std::string>(c.tried.begin(), c.tried.end())) << c.name;
  }
}

// The port comes from the parenthesised part of a 229 reply: three equal non-digit delimiters,
// decimal digits, the delimiter again and the closing parenthesis. Any other shape, a space before
// the digits, or a port of 0 or above 65535 raises EConvertError.
TEST(KXFtpReplies, ExtendedPassivePort) {
  const struct {
    const char* line;
    int port;  // -1: refused as malformed
  } cases[] = {
      {"229 Entering Extended Passive Mode (|||6446|)\r\n", 6446},
      {"229 Entering Extended Passive Mode (!!!1!)\r\n", 1},
      {"229 ok (|||65535|)", 65535},
      {"229 ok (|||65536|)", -1},
      {"229 ok (|||0|)", -1},
      {"229 ok (|||-5|)", -1},
      {"229 ok (||| 80|)", -1},
      {"229 ok (|||80)", -1},
      {"229 ok (|||80|", -1},
      {"229 ok (||80|)", -1},
      {"229 ok (|!|80|)", -1},
      {"229 ok (111801)", -1},  // a digit cannot be the delimiter
      {"229 ok (|||999999999999|)", -1},
      {"229 ok", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    if (c.port < 0) {
      EXPECT_THROW(kxftp::TKXFTP::ExtendedPassiveDataPort(c.line), kxftp::EConvertError) << c.line;
    } else {
      EXPECT_EQ(kxftp::TKXFTP::ExtendedPassiveDataPort(c.line), c.port) << c.line;
    }
  }
}

}  // namespace
