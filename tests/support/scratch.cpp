// A fresh temporary directory per test, and raw file helpers.
#include "support/scratch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zuvok::testing {

// Gives a test its own working directory, so relative names passed to the helpers below resolve
// inside it. The working directory is process-wide, so nested instances must be destroyed in
// reverse order.
ScratchDir::ScratchDir() {
  previous_ = std::filesystem::current_path().string();
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zuvok-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the real directory name.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  if (::chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

ScratchDir::~ScratchDir() {
  // The directory stays on disk if the old one cannot be re-entered.
  if (::chdir(previous_.c_str()) != 0) return;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteRaw(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Also catches a failed open, which leaves the stream in a failed state.
  if (!out) throw std::runtime_error("cannot write " + name);
}

std::string ReadRaw(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool FileExists(const std::string& name) {
  struct stat status;
  // True for directories too; a dangling symlink gives false because stat follows links.
  return ::stat(name.c_str(), &status) == 0;
}

long long FileSize(const std::string& name) {
  struct stat status;
  return ::stat(name.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

}  // namespace zuvok::testing
