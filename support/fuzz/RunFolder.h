// A folder of a fuzz run's own, for targets that write files: made under
// $TMPDIR (else /tmp) when first asked for and removed when the run ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace quire::fuzz {

class RunFolder {
 public:
  // `name` starts the folder's name ("quire-mime-fuzz").
  explicit RunFolder(const std::string& name) {
    const char* tmpdir = std::getenv("TMPDIR");
    path_ = std::string(tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp") + "/" + name +
            ".XXXXXX";
    if (mkdtemp(path_.data()) == nullptr) std::abort();
  }
  ~RunFolder() {
    std::error_code ignored;  // a destructor must not throw; what is left stays
    std::filesystem::remove_all(path_, ignored);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace quire::fuzz
