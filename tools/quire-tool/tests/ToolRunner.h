// Runs the built quire-tool in a scratch folder and captures what it prints.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "container/BookWriter.h"

namespace quire::tool::testing {

struct ToolOutput {
  int status = -1;
  std::string out;
  std::string err;
};

class ToolRunner {
 public:
  ToolRunner() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quire-tool-test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
  }
  ~ToolRunner() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::filesystem::path& folder() const { return folder_; }

  // Writes a book executable into the scratch folder and returns its path.
  std::string WriteBook(const std::string& file_name, const std::vector<StoredFile>& files,
                        const BookSettings& settings) const {
    auto bytes = BuildBookExecutable(files, settings);
    if (!bytes.ok()) throw std::runtime_error(bytes.status().message());
    const auto path = folder_ / file_name;
    std::ofstream(path, std::ios::binary) << *bytes;
    return path.string();
  }

  // Runs quire-tool with `args`; TMPDIR points into the scratch folder so
  // that extracted movies stay inside it.
  ToolOutput Run(const std::vector<std::string>& args) const {
    return RunProgram(std::string(QUIRE_BINARY_DIR) + "/tools/quire-tool/quire-tool", args);
  }

  // Runs `program` (a path) with `args` in the same way.
  ToolOutput RunProgram(const std::string& program, const std::vector<std::string>& args) const {
    std::string command = "TMPDIR=" + Quote((folder_ / "tmp").string()) + " " + Quote(program);
    for (const auto& arg : args) command += " " + Quote(arg);
    std::filesystem::create_directories(folder_ / "tmp");
    const auto out = folder_ / "stdout", err = folder_ / "stderr";
    command += " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null";
    const int raw = std::system(command.c_str());
    ToolOutput result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
  }

  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }

  std::filesystem::path folder_;
};

}  // namespace quire::tool::testing
