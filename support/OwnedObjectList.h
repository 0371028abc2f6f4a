// OwnedObjectList: a list that owns its objects. Clearing or destroying
// the list frees every item.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace quire {

template <typename T>
class OwnedObjectList {
 public:
  // Takes ownership of `item`.
  void Add(std::unique_ptr<T> item) { items_.push_back(std::move(item)); }
  void Clear() { items_.clear(); }
  std::size_t Count() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  // Precondition: index < Count().
  T& operator[](std::size_t index) { return *items_[index]; }
  const T& operator[](std::size_t index) const { return *items_[index]; }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace quire
