// A directory of its own for one test, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Makes a fresh directory under /tmp and removes it with its contents when the object goes out of
// scope. Copying is disabled because two owners would both remove the same directory.
struct TempDir {
  std::string path;

  TempDir() {
    // mkdtemp overwrites the six X's in place, so the template must be a writable array.
    char name[] = "/tmp/portalkit-test-XXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string At(const std::string& relative) const { return path + "/" + relative; }

  void Write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::path p(At(relative));
    std::filesystem::create_directories(p.parent_path());
    // The unnamed stream closes at the end of this statement, so the bytes can be read back at
    // once.
    std::ofstream(p, std::ios::binary) << bytes;
  }

  std::string Read(const std::string& relative) const {
    std::ifstream in(At(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  bool Exists(const std::string& relative) const { return std::filesystem::exists(At(relative)); }
};
