// The reader core as the source a search reads: its file table, and its page
// production, so that a search sees every file exactly as the browser does
// (placeholders expanded, movies written out).
#pragma once

#include "reader/ReaderCore.h"
#include "search/SearchRun.h"

namespace quire {

class ReaderSearchSource final : public SearchSource {
 public:
  // `core` must outlive this source.
  explicit ReaderSearchSource(ReaderCore& core) : core_(core) {}
  const std::vector<std::string>& FileTable() const override { return core_.FileTable(); }
  std::optional<std::size_t> FindFileTableLine(std::string_view name) const override {
    return core_.Container().FindFileTableLine(name);
  }
  void ProducePage(const std::string& name, TMemoryStream& output) override {
    core_.ProducePage(name, output);
  }
  std::string_view ProducePageView(const std::string& name, TMemoryStream& scratch) override {
    return core_.ProducePageView(name, scratch);
  }

 private:
  ReaderCore& core_;
};

}  // namespace quire
