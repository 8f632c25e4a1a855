// What the test environment offers: a private network namespace, scratch
// directories.
#pragma once

#include <string>

namespace testenv {

// True inside the private network namespace that scripts/test sets up (only
// loopback, so a lookup of an unknown name fails without leaving the machine).
bool InPrivateNetwork();

// A fresh, empty directory for one test, removed by the destructor.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace testenv
