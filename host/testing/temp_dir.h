/*
 * Declares a folder that exists for as long as its object, plus helpers that read and write whole
 * files.
 */
#pragma once
// A fresh folder per test, removed afterwards.

#include <filesystem>
#include <string>

namespace bm::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Joins path and name with a slash, as in dir / "argv".
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view data);

}  // namespace bm::testing
