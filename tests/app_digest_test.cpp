// The installer's digest: hashed while the download writes it, and only
// worth anything for the very file that is then opened to run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/InstallerDigest.h"
#include "platform/system.h"
#include "tests/support/fixtures/test_env.h"

namespace {

const std::string kInstaller = "#!/bin/sh\necho installer\n";
// sha256 of kInstaller and of kImpostor (same length).
const std::string kInstallerHex = "b8d79dd9085bc5326ca1968c37b26339e525478a8c8befd9dec5ae891c779bed";
const std::string kImpostor = "#!/bin/sh\necho impostor!\n";

// Writes `content` as a download does, reporting each piece to `digest`.
void Download(const std::string& path, const std::string& content, ftpmain::TFollowingDigest& digest) {
  px::TFileStream stream(path);
  for (std::size_t at = 0; at < content.size(); at += 7) {
    const std::size_t piece = std::min<std::size_t>(7, content.size() - at);
    stream.Write(content.data() + at, piece);
    digest.Written(at + piece);
  }
}

std::string HashOf(const std::string& path) {
  const px::FileHandle file = px::OpenFileToRun(path);
  std::string hex = ftpmain::FileSha256(file, {});
  px::CloseFile(file);
  return hex;
}

TEST(InstallerDigestTest, FollowingDigestIsThatOfTheFileOpenedToRun) {
  testenv::ScratchDir dir;
  const std::string path = dir / "px_cab.exe";
  ASSERT_EQ(kImpostor.size(), kInstaller.size());
  testenv::WriteFile(dir / "impostor", kImpostor);
  const std::string impostorHex = HashOf(dir / "impostor");
  ASSERT_EQ(impostorHex.size(), 64u);

  struct Case {
    const char* name;
    bool swap;           // another file of the same size takes the name
    bool append;         // bytes beyond those reported
  };
  for (const Case& c : {Case{"as written", false, false}, Case{"name given to another file", true, false},
                        Case{"more than reported", false, true}}) {
    SCOPED_TRACE(c.name);
    ftpmain::TFollowingDigest digest(path);
    Download(path, kInstaller, digest);
    if (c.swap) {
      ::link((dir / "impostor").c_str(), (dir / "swap").c_str());
      ASSERT_EQ(::rename((dir / "swap").c_str(), path.c_str()), 0);
    }
    if (c.append) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
      ASSERT_EQ(::write(fd, "x", 1), 1);
      ::close(fd);
    }
    const px::FileHandle file = px::OpenFileToRun(path);
    ASSERT_NE(file, px::kNoFile);
    const std::string hex = digest.Finish({}, file);
    if (c.swap) {
      // The thread may have opened the name before or after the swap: its
      // answer is either nothing or the digest of the file that runs.
      if (!hex.empty()) {
        EXPECT_EQ(hex, impostorHex) << "the digest of a file that does not run";
      }
      EXPECT_EQ(ftpmain::FileSha256(file, {}), impostorHex);
    } else if (c.append) {
      EXPECT_EQ(hex, "") << "the file holds more than was hashed";
      EXPECT_EQ(ftpmain::FileSha256(file, {}), HashOf(path));
    } else {
      EXPECT_EQ(hex, kInstallerHex);
    }
    px::CloseFile(file);
  }
}

TEST(InstallerDigestTest, FileDigestReadsTheOpenFileToItsEnd) {
  testenv::ScratchDir dir;
  const std::string big(3 * (1 << 20) + 17, 'a');
  testenv::WriteFile(dir / "big", big);
  const px::FileHandle file = px::OpenFileToRun(dir / "big");
  int blocks = 0;
  const std::string hex = ftpmain::FileSha256(file, [&] { ++blocks; });
  px::CloseFile(file);
  EXPECT_EQ(hex.size(), 64u);
  EXPECT_GE(blocks, 4) << "the window is served between blocks";
  EXPECT_EQ(ftpmain::FileSha256(px::kNoFile, {}), "");
  testenv::WriteFile(dir / "installer", kInstaller);
  EXPECT_EQ(HashOf(dir / "installer"), kInstallerHex);
  EXPECT_TRUE(ftpmain::DigestListed(kInstallerHex, "0000; " + kInstallerHex + " "));
}

}  // namespace
