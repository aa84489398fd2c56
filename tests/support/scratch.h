// A fresh temporary directory per test, and raw file helpers that do not
// go through the program's own file layer.
#pragma once

#include <string>
#include <string_view>

namespace zuvok::testing {

// Makes a new directory under TMPDIR (or /tmp) and enters it; on
// destruction leaves it and removes it with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string previous_;
  std::string path_;
};

void WriteRaw(const std::string& name, std::string_view bytes);
// The file's bytes; empty for a missing file (FileExists tells them apart).
std::string ReadRaw(const std::string& name);
bool FileExists(const std::string& name);
// The file's size in bytes, or -1 when it does not exist.
long long FileSize(const std::string& name);

}  // namespace zuvok::testing
