// Proxy URLs, the exemption lists and the order in which the sources of a
// proxy are asked.
#include "app/ProxyChoice.h"

#include <array>
#include <cstdlib>
#include <vector>

namespace ftpmain {

namespace {

std::string Lower(std::string text) {
  // Only ASCII A to Z are lowered; other bytes, UTF-8 included, pass unchanged, whatever the
  // locale.
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// The pieces of `text` between any of the characters in `separators`,
// empty pieces left out.
std::vector<std::string> Split(const std::string& text, const char* separators) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    // Runs of separators yield no empty piece, so "a,,b" gives "a" and "b".
    if (std::string(separators).find(c) != std::string::npos) {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX decoded; false for a broken escape or an encoded zero byte.
bool PercentDecode(const std::string& text, std::string& decoded) {
  decoded.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // An escape needs two more characters: a "%" or "%4" at the end of the text is refused.
    if (i + 2 >= text.size()) return false;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    // Example: "%41" gives 4*16+1 = 65, 'A'; "%00" is refused, so no zero byte enters a user name
    // or password.
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// An address as 16 bytes (IPv4 as ::ffff:a.b.c.d) and its family.
struct TAddress {
  std::array<std::uint8_t, 16> Bytes{};
  bool V4 = false;
};

bool ParseIPv4(const std::string& text, std::uint8_t* out) {
  const std::vector<std::string> parts = Split(text, ".");
  // Split drops empty pieces, so stray dots are checked on the text: "1..2.3.4" would otherwise
  // give four parts.
  if (parts.size() != 4 || text.front() == '.' || text.back() == '.' || text.find("..") != std::string::npos)
    return false;
  for (std::size_t i = 0; i < 4; ++i) {
    // At most three decimal digits a part; leading zeros are read as decimal, so "010" is 10.
    if (parts[i].empty() || parts[i].size() > 3) return false;
    int value = 0;
    for (char c : parts[i]) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    out[i] = static_cast<std::uint8_t>(value);
  }
  return true;
}

// RFC 4291 text: groups of up to four hex digits, one "::" at most, an
// IPv4 tail allowed.
bool ParseIPv6(const std::string& text, std::uint8_t* out) {
  if (text.empty()) return false;
  // Groups before "::" go to head and those after it to tail; the zeros between them are filled in
  // once the count is known.
  std::vector<std::uint16_t> head, tail;
  std::vector<std::uint16_t>* groups = &head;
  bool gap = false;
  std::size_t i = 0;
  if (text.compare(0, 2, "::") == 0) {
    gap = true;
    groups = &tail;
    i = 2;
  }
  while (i < text.size()) {
    std::size_t end = text.find(':', i);
    const std::string group = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    if (group.find('.') != std::string::npos) {
      // The last 32 bits written as IPv4.
      std::uint8_t v4[4];
      if (end != std::string::npos || !ParseIPv4(group, v4)) return false;
      groups->push_back(static_cast<std::uint16_t>(v4[0] << 8 | v4[1]));
      groups->push_back(static_cast<std::uint16_t>(v4[2] << 8 | v4[3]));
      break;
    }
    // Each group needs one to four hex digits, so the empty group of ":::" or a five-digit group
    // is refused.
    if (group.empty() || group.size() > 4) return false;
    unsigned value = 0;
    for (char c : group) {
      const int digit = HexValue(c);
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    groups->push_back(static_cast<std::uint16_t>(value));
    if (end == std::string::npos) break;
    // A colon that ends a group followed by another colon is the "::"; a second one is refused.
    if (text.compare(end, 2, "::") == 0) {
      if (gap) return false;
      gap = true;
      groups = &tail;
      i = end + 2;
      // A trailing "::" ends the text, as in "fe80::".
      if (i == text.size()) break;
    } else {
      i = end + 1;
      if (i == text.size()) return false;  // a trailing single ":"
    }
  }
  const std::size_t count = head.size() + tail.size();
  // With a gap at least one group is zero-filled, so seven groups at most; without one exactly
  // eight. Example: "1::2" has head {1} and tail {2} and becomes 1,0,0,0,0,0,0,2.
  if (gap ? count > 7 : count != 8) return false;
  std::array<std::uint16_t, 8> all{};
  for (std::size_t k = 0; k < head.size(); ++k) all[k] = head[k];
  for (std::size_t k = 0; k < tail.size(); ++k) all[8 - tail.size() + k] = tail[k];
  for (std::size_t k = 0; k < 8; ++k) {
    out[2 * k] = static_cast<std::uint8_t>(all[k] >> 8);
    out[2 * k + 1] = static_cast<std::uint8_t>(all[k] & 0xFF);
  }
  return true;
}

// An address in text, IPv6 with or without brackets.
bool ParseAddress(std::string text, TAddress& address) {
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  address = {};
  // IPv4 is tried first and mapped to ::ffff:a.b.c.d, so a dotted address never reaches ParseIPv6.
  if (ParseIPv4(text, address.Bytes.data() + 12)) {
    address.Bytes[10] = address.Bytes[11] = 0xFF;
    address.V4 = true;
    return true;
  }
  return ParseIPv6(text, address.Bytes.data());
}

// Whether `host` lies in the range `entry` ("10.0.0.0/8", "fd00::/8", or a
// single address). False when either is no address.
bool InAddressRange(const std::string& entry, const std::string& host) {
  TAddress hostAddress, rangeAddress;
  if (!ParseAddress(host, hostAddress)) return false;
  const std::size_t slash = entry.find('/');
  if (!ParseAddress(entry.substr(0, slash), rangeAddress)) return false;
  if (hostAddress.V4 != rangeAddress.V4) return false;
  int bits = rangeAddress.V4 ? 32 : 128;
  if (slash != std::string::npos) {
    const std::string length = entry.substr(slash + 1);
    // The prefix length takes one to three decimal digits, at most the family's width; a "/" with
    // nothing after it is refused.
    if (length.empty() || length.size() > 3 || length.find_first_not_of("0123456789") != std::string::npos) return false;
    const int asked = std::atoi(length.c_str());
    if (asked > bits) return false;
    bits = asked;
  }
  if (rangeAddress.V4) bits += 96;
  for (int bit = 0; bit < bits; ++bit) {
    const int byte = bit / 8, mask = 0x80 >> (bit % 8);
    if ((hostAddress.Bytes[byte] & mask) != (rangeAddress.Bytes[byte] & mask)) return false;
  }
  return true;
}

std::string WithoutFinalDot(std::string name) {
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

// A glob with "*" for any run of characters, without regard to case.
bool GlobMatches(const std::string& pattern, const std::string& text) {
  // star is where the last '*' was seen and mark the text position it now stands for; on a
  // mismatch the star takes one more character and matching resumes after it, backtracking without
  // recursion.
  std::size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match an empty rest, so "*.example.com*" matches "a.example.com".
  return p == pattern.size();
}

// "host", "host:port", "[v6]:port" into host and port; false when the port
// is not a number from 1 to 65535.
bool SplitHostPort(const std::string& text, std::string& host, std::uint16_t& port, bool& hasPort) {
  hasPort = false;
  std::string rest;
  // Bracketed: the inside must parse as IPv6, and only ":port" may follow the closing bracket.
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    TAddress check;
    if (host.empty() || !ParseIPv6(host, check.Bytes.data())) return false;
    rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
  } else {
    // Unbracketed, the host ends at the first colon; an IPv6 address has at least two, so its
    // "port" holds a colon and is refused.
    const std::size_t colon = text.find(':');
    host = text.substr(0, colon);
    if (colon != std::string::npos) rest = text.substr(colon);
  }
  if (rest.empty()) return true;
  const std::string digits = rest.substr(1);
  // Five digits at most keep strtol in range before the 1 to 65535 check; "0" and "65536" are
  // refused.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  const long value = std::strtol(digits.c_str(), nullptr, 10);
  if (value < 1 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  hasPort = true;
  return true;
}

struct TSchemeRow {
  const char* Scheme;
  TProxyKind Kind;
};
// The schemes taken, one row each.
constexpr TSchemeRow kSchemes[] = {
    {"http", TProxyKind::Http},       {"socks5", TProxyKind::Socks5},   {"socks5h", TProxyKind::Socks5h},
    {"socks4a", TProxyKind::Socks4a}, {"socks4", TProxyKind::Socks4a}, {"ftp", TProxyKind::Ftp},
};

const char* SchemeOf(TProxyKind kind) {
  for (const TSchemeRow& row : kSchemes)
    if (row.Kind == kind) return row.Scheme;
  return "none";
}

// The environment's value of `name`; empty counts as unset.
std::string Variable(const TProxySources& sources, const char* name) {
  if (!sources.Environment) return {};
  const char* value = sources.Environment(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

std::uint16_t DefaultProxyPort(TProxyKind Kind) { return Kind == TProxyKind::Ftp ? 21 : 1080; }

std::string TProxy::Name() const {
  const bool v6 = Host.find(':') != std::string::npos;
  return std::string(SchemeOf(Kind)) + "://" + (v6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

bool ParseProxyUrl(const std::string& Url, TProxy& Proxy, std::string& Error) {
  // Reset first so that every failure leaves an empty proxy of kind None.
  Proxy = {};
  std::string rest = Url;
  TProxyKind kind = TProxyKind::Http;
  // The scheme compares in lower case; without "://" the whole text is host material and the kind
  // stays Http.
  if (const std::size_t sep = Url.find("://"); sep != std::string::npos) {
    const std::string scheme = Lower(Url.substr(0, sep));
    bool known = false;
    for (const TSchemeRow& row : kSchemes)
      if (scheme == row.Scheme) kind = row.Kind, known = true;
    if (!known) {
      Error = "the proxy scheme \"" + scheme + "\" is not one of http, socks5, socks5h, socks4a, ftp";
      return false;
    }
    rest = Url.substr(sep + 3);
  }
  // A path is allowed and ignored ("http://proxy:3128/").
  if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
    // Only slashes may follow the first one: "h:3128/" and "h:3128//" pass, "h:3128/x" is refused.
    if (rest.find_first_not_of('/', slash) != std::string::npos) {
      Error = "the proxy address has a path after its host";
      return false;
    }
    rest.resize(slash);
  }
  // The credentials end at the last "@" (a password may hold one unencoded).
  if (const std::size_t at = rest.rfind('@'); at != std::string::npos) {
    const std::string credentials = rest.substr(0, at);
    rest = rest.substr(at + 1);
    // The first colon splits user from password, so a user name holds no raw ':' but a password
    // may; "user@h" sets no password.
    const std::size_t colon = credentials.find(':');
    if (!PercentDecode(credentials.substr(0, colon), Proxy.User) ||
        (colon != std::string::npos && !PercentDecode(credentials.substr(colon + 1), Proxy.Password))) {
      Error = "the proxy's user name or password has a broken %-escape";
      Proxy = {};
      return false;
    }
  }
  bool hasPort = false;
  std::uint16_t port = 0;
  std::string host;
  if (!SplitHostPort(rest, host, port, hasPort)) {
    Error = "the proxy address \"" + rest + "\" is no host[:port] with a port from 1 to 65535";
    Proxy = {};
    return false;
  }
  // A blank or '%' left in the host, as in "a%20b", is refused.
  if (host.empty() || host.find_first_of(" \t\r\n%") != std::string::npos) {
    Error = "the proxy address names no usable host";
    Proxy = {};
    return false;
  }
  Proxy.Kind = kind;
  Proxy.Host = host;
  Proxy.Port = hasPort ? port : DefaultProxyPort(kind);
  return true;
}

bool NoProxyMatches(const std::string& NoProxy, const std::string& Host) {
  // The host is normalized as the entries are, brackets stripped as well, so "[::1]" and "::1"
  // compare alike.
  std::string host = Lower(WithoutFinalDot(Host));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  TAddress hostAddress;
  const bool hostIsAddress = ParseAddress(host, hostAddress);
  for (std::string entry : Split(NoProxy, ", \t")) {
    if (entry == "*") return true;
    entry = Lower(WithoutFinalDot(entry));
    // For an address host only address and range entries count; name entries are skipped.
    if (hostIsAddress) {
      if (InAddressRange(entry, host)) return true;
      continue;
    }
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (entry.empty()) continue;
    if (host == entry) return true;
    // The suffix must follow a dot: "example.com" matches "ftp.example.com" but not
    // "badexample.com".
    if (host.size() > entry.size() && host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
        host[host.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

bool BypassListMatches(const std::string& Bypass, const std::string& Host) {
  const std::string host = Lower(WithoutFinalDot(Host));
  for (const std::string& raw : Split(Bypass, "; \t\r\n")) {
    const std::string entry = Lower(raw);
    if (entry == "<local>") {
      if (host.find('.') == std::string::npos && host.find(':') == std::string::npos) return true;
      continue;
    }
    if (GlobMatches(entry, host)) return true;
  }
  return false;
}

bool ProxyFromWindowsList(const std::string& List, TProxy& Proxy, std::string& Error) {
  std::string ftp, every, socks;
  // Only the first entry of each kind counts; entries for other schemes, such as http= or https=,
  // are ignored.
  for (const std::string& entry : Split(List, "; \t\r\n")) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      if (every.empty()) every = entry;
      continue;
    }
    const std::string scheme = Lower(entry.substr(0, equals));
    const std::string address = entry.substr(equals + 1);
    if (scheme == "ftp" && ftp.empty()) ftp = address;
    if (scheme == "socks" && socks.empty()) socks = address;
  }
  // The entries name host:port; a scheme written in front is dropped.
  auto bare = [](const std::string& address) {
    const std::size_t sep = address.find("://");
    return sep == std::string::npos ? address : address.substr(sep + 3);
  };
  // Each address is reparsed with a fixed scheme, so a port left out gets 1080 and a bad address
  // sets Error.
  if (!ftp.empty()) return ParseProxyUrl("http://" + bare(ftp), Proxy, Error);
  if (!every.empty()) return ParseProxyUrl("http://" + bare(every), Proxy, Error);
  if (!socks.empty()) return ParseProxyUrl("socks4a://" + bare(socks), Proxy, Error);
  // Error is not set here, which ChooseProxy reads as a list naming no proxy rather than a bad
  // one.
  Proxy = {};
  return false;
}

TProxyChoice ChooseProxy(const TProxySources& Sources, const std::string& Host, std::uint16_t Port) {
  TProxyChoice choice;
  std::string url;
  // A given --proxy wins over every variable and the system settings, even when its URL is bad.
  if (!Sources.Option.empty()) {
    // Kind None with Source "--proxy" tells a chosen direct connection from the default one, whose
    // Source is empty.
    if (Lower(Sources.Option) == "none") {
      choice.Source = "--proxy";
      return choice;
    }
    url = Sources.Option;
    choice.Source = "--proxy";
  } else {
    // The first variable set and not empty wins; lower case is asked before upper case.
    for (const char* name : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"}) {
      url = Variable(Sources, name);
      if (!url.empty()) {
        choice.Source = name;
        break;
      }
    }
  }
  if (!url.empty()) {
    // no_proxy applies to the option as well, as curl has it.
    std::string noProxy = Variable(Sources, "no_proxy");
    // An empty no_proxy falls back to NO_PROXY; neither is read when no URL was found.
    if (noProxy.empty()) noProxy = Variable(Sources, "NO_PROXY");
    // An exempt host goes direct without the URL being parsed, so a bad URL goes unreported for
    // it.
    if (NoProxyMatches(noProxy, Host)) {
      choice.Source = "no_proxy";
      return choice;
    }
    // Example: "ftp_proxy: the proxy address names no usable host".
    if (!ParseProxyUrl(url, choice.Proxy, choice.Error)) choice.Error = choice.Source + ": " + choice.Error;
    return choice;
  }
  std::string list, bypass;
  const bool v6 = Host.find(':') != std::string::npos;
  const std::string target = "ftp://" + (v6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port) + "/";
  // Without a query function, or when it names no proxy or the host is bypassed, the choice stays
  // direct with an empty Source.
  if (!Sources.SystemSettings || !Sources.SystemSettings(target, list, bypass)) return choice;
  if (BypassListMatches(bypass, Host)) return choice;
  if (ProxyFromWindowsList(list, choice.Proxy, choice.Error)) {
    choice.Source = "the system settings";
  } else if (!choice.Error.empty()) {
    choice.Source = "the system settings";
    choice.Error = "the system settings: " + choice.Error;
  }
  return choice;
}

std::string CheckProxyOption(const std::string& Value) {
  if (Lower(Value) == "none") return {};
  TProxy proxy;
  std::string error;
  // A password is looked for before the rest is judged, so that no later
  // reason could quote it.
  const std::size_t sep = Value.find("://");
  const std::string rest = sep == std::string::npos ? Value : Value.substr(sep + 3);
  const std::size_t at = rest.rfind('@');
  // A colon before the last '@' means a password: "bob:pw@h:1080" is refused, "bob@h:1080" is not;
  // the check reads the raw text, so the refusal quotes none of it.
  if (at != std::string::npos && rest.substr(0, at).find(':') != std::string::npos)
    return "the option --proxy takes no password (other users see command lines): give it in ftp_proxy or "
           "all_proxy instead";
  if (!ParseProxyUrl(Value, proxy, error)) return "the option --proxy: " + error;
  return {};
}

}  // namespace ftpmain
