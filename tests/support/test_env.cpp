/*
 * Gives tests a check for the private network namespace, a per-test temporary directory, and
 * whole-file reads and writes; ScratchDir creates its directory under the system temp folder and
 * deletes it, with its contents, on destruction.
 */
#include "tests/support/test_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testenv {

bool InPrivateNetwork() {
  const char* value = std::getenv("FTPPX_NETNS");
  // Only the exact value "1" counts; unset or any other value gives false.
  return value && std::string(value) == "1";
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ftppx-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so pattern then holds the created path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch directory");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  // The name is UTF-8, on Windows too (not the ANSI code page).
  std::ofstream out(std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size())),
                    std::ios::binary | std::ios::trunc);
  out << content;
  // Checked after writing, so a failed open and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace testenv
