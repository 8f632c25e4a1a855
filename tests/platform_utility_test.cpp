// The string list's line cutting and file loading, and the random generator.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/component.h"
#include "platform/utility.h"
#include "tests/support/fixtures/test_env.h"

namespace {

std::vector<std::string> Lines(const px::TStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

struct CutCase {
  std::string text;
  std::vector<std::string> lines;
};

const CutCase kCutCases[] = {
    {"", {}},
    {"\n", {""}},
    {"\r\n", {""}},
    {"one", {"one"}},
    {"one\ntwo\n", {"one", "two"}},
    {"one\r\ntwo", {"one", "two"}},
    {"one\rtwo\r", {"one", "two"}},
    {"a\n\nb", {"a", "", "b"}},
    {"a\r\rb", {"a", "", "b"}},
    {"a\n\r\nb", {"a", "", "b"}},
    {"a\n\rb", {"a", "", "b"}},
    {std::string("mirror one\nmirror\0two\nthree", 28), {"mirror one", "mirror"}},
    {std::string("\0abc", 4), {}},
    {"ftp.example.org px_setup.exe\r\nftp2.example.org px.exe\r\n", {"ftp.example.org px_setup.exe", "ftp2.example.org px.exe"}},
};

TEST(StringListTest, CuttingRules) {
  for (const auto& c : kCutCases) {
    px::TStringList list;
    list.Add("left over");
    list.SetText(c.text);
    EXPECT_EQ(Lines(list), c.lines) << testing::PrintToString(c.text);
  }
}

TEST(StringListTest, LoadFromFileReadsBytesAsTheyAre) {
  testenv::ScratchDir dir;
  for (const auto& c : kCutCases) {
    testenv::WriteFile(dir / "list.txt", c.text);
    px::TStringList list;
    list.LoadFromFile(dir / "list.txt");
    EXPECT_EQ(Lines(list), c.lines) << testing::PrintToString(c.text);
  }
  // Bytes above 127 stay as they are.
  testenv::WriteFile(dir / "high.txt", "h\xE9llo\xFF\n");
  px::TStringList list;
  list.LoadFromFile(dir / "high.txt");
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], "h\xE9llo\xFF");
}

// A name outside the ANSI code page (Cyrillic and CJK). The Windows test
// programs have no manifest, so they run with the ANSI code page, as an
// older Windows runs ftpPX.exe: the name must reach the system as UTF-16.
TEST(StringListTest, LoadFromFileTakesUtf8Names) {
  testenv::ScratchDir dir;
  const std::string name = dir / "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80 \xE4\xBE\x8B.txt";
  testenv::WriteFile(name, "127.0.0.2 setup.exe\r\n");
  px::TStringList list;
  list.LoadFromFile(name);
  EXPECT_EQ(Lines(list), std::vector<std::string>{"127.0.0.2 setup.exe"});
}

TEST(StringListTest, UnreadableFileRaisesOpenErrorAndKeepsTheList) {
  testenv::ScratchDir dir;
  const std::pair<std::string, std::string> cases[] = {
      {dir / "missing.txt", "No such file or directory"},
#ifdef _WIN32
      // The Windows C runtime refuses to open a folder at all (EACCES).
      {dir.Path(), "Permission denied"},
#else
      {dir.Path(), "Is a directory"},
#endif
  };
  for (const auto& [name, reason] : cases) {
    px::TStringList list;
    list.Add("kept");
    try {
      list.LoadFromFile(name);
      ADD_FAILURE() << "no error for " << name;
    } catch (const px::EFOpenError& e) {
      EXPECT_EQ(e.Message(), "Cannot open file \"" + name + "\". " + reason);
    }
    EXPECT_EQ(Lines(list), std::vector<std::string>{"kept"});
  }
}

TEST(RandomTest, SeededSequenceRepeatsAndStaysInRange) {
  px::RandSeed(2024);
  std::vector<int> first;
  for (int i = 0; i < 50; ++i) first.push_back(px::Random(1000));
  px::RandSeed(2024);
  std::vector<int> second;
  for (int i = 0; i < 50; ++i) second.push_back(px::Random(1000));
  EXPECT_EQ(first, second);

  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    const int value = px::Random(5);
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 5);
    seen.insert(value);
  }
  EXPECT_EQ(seen.size(), 5u) << "every value can come";
  EXPECT_EQ(px::Random(1), 0);
  EXPECT_EQ(px::Random(0), 0);
  EXPECT_EQ(px::Random(-3), 0);
}

}  // namespace
