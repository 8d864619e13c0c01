// Name resolution state: the persistent Scope and the VarCounter.
//
// Scope maps identifier text to VarId: a PersistentMap ordered by byte-wise
// comparison of the names, so insert returns a new scope and leaves every
// earlier version intact; a parser frame holds "its" scope by value while
// inner forms extend theirs. Inserting a name already present replaces its
// number in the new version (shadowing). Names are views: the text they view
// must outlive the scope.
//
// VarCounter is the one mutable counter of a parse. Every binder draws a
// number from it, so numbers are distinct across the whole program whatever
// the shadowing in the source; numbers are never given back.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/persistent_map.h"
#include "lang/term.h"

namespace varnel {

class Scope {
 public:
  Scope() = default;

  Scope insert(std::string_view name, VarId id) const;
  std::optional<VarId> lookup(std::string_view name) const;
  std::size_t size() const { return map_.size(); }
  // Every name the scope binds, in byte order.
  std::vector<std::string_view> names() const {
    std::vector<std::string_view> out;
    map_.forEach([&](std::string_view name, VarId) { out.push_back(name); });
    return out;
  }
  // The same version (not merely equal contents).
  bool identical(const Scope& o) const { return map_.identical(o.map_); }

 private:
  using Map = PersistentMap<std::string_view, VarId>;
  explicit Scope(Map map) : map_(std::move(map)) {}
  Map map_;
};

class VarCounter {
 public:
  explicit VarCounter(VarId first = 0) : next_(first) {}
  // Returns the current number and advances; raises Overflow instead of
  // advancing past the largest 32-bit value.
  VarId draw();

 private:
  VarId next_;
};

}  // namespace varnel
