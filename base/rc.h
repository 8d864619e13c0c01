// Shared nodes with intrusive reference counts.
//
// Every graph the interpreter builds (terms, types, run-time values, store
// nodes, persistent map nodes) is freely shared, so ownership is a plain
// reference count kept inside the object. A node that is shared is never
// changed; one whose count is one may be changed in place by its one holder,
// which nobody else can observe (the evaluator's joiner does this to join
// integers without copying). The one thing a naive count gets wrong is depth:
// releasing the root of a chain a million nodes long would recurse a million
// times in the destructors. Here a node whose count reaches zero is never
// destroyed on the spot while another destruction is in progress; it is put on
// an intrusive pending list (the dead count field holds the link), and a
// single loop drains that list. Destruction therefore uses constant native
// stack whatever the shape of the tree. A node type that owns no other node
// may be freed on the spot instead (releaseNode below): nothing can recurse
// from it.
//
// Contracts: single-threaded; a node is created with count 0 and owned by the
// first Rc that takes it; the destructor of a node may release children (they
// join the pending list); nothing may revive a node whose count reached zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace varnel {

class RcObject {
 public:
  RcObject() = default;
  RcObject(const RcObject&) = delete;
  RcObject& operator=(const RcObject&) = delete;
  virtual ~RcObject() = default;

  void retain() const noexcept { ++refs_; }
  void release() const noexcept {
    if (--refs_ == 0) destroy(this);
  }
  // release() in two halves, for node types with their own releaseNode:
  // dropping one count says whether it was the last, and then the caller
  // frees the node itself (if it owns no other node, so nothing can
  // recurse) or hands it to destroy().
  bool dropCount() const noexcept { return --refs_ == 0; }
  static void destroy(const RcObject* dead) noexcept;
  std::uint64_t useCount() const noexcept { return refs_; }

 private:
  // While alive: the number of owners. Once dead and waiting on the pending
  // list: the link to the next dead node (stored in the same word).
  union {
    mutable std::uint64_t refs_ = 0;
    mutable const RcObject* nextDead_;
  };
};

// How an Rc gives up its count. A node type may overload this for pointers
// to it (found by argument-dependent lookup) to free the kinds of node that
// own nothing without going through the pending list.
inline void releaseNode(const RcObject* p) noexcept { p->release(); }

// A counted pointer to a const T (T derives from RcObject). Null is allowed.
template <class T>
class Rc {
 public:
  Rc() noexcept = default;
  Rc(std::nullptr_t) noexcept {}
  explicit Rc(const T* p) noexcept : p_(p) {
    if (p_) p_->retain();
  }
  Rc(const Rc& o) noexcept : p_(o.p_) {
    if (p_) p_->retain();
  }
  Rc(Rc&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  template <class U>
  Rc(const Rc<U>& o) noexcept : p_(o.get()) {
    if (p_) p_->retain();
  }
  template <class U>
  Rc(Rc<U>&& o) noexcept : p_(o.detach()) {}
  ~Rc() {
    if (p_) releaseNode(p_);
  }
  Rc& operator=(Rc o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  const T* get() const noexcept { return p_; }
  const T& operator*() const noexcept { return *p_; }
  const T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  bool operator==(const Rc& o) const noexcept { return p_ == o.p_; }

  // Takes over one count the caller already owns: no retain, and the pointee
  // is not touched (so p may be a value that must not be dereferenced yet).
  static Rc adopt(const T* p) noexcept {
    Rc r;
    r.p_ = p;
    return r;
  }

  // Downcast to a derived node type the caller has already identified.
  template <class U>
  Rc<U> as() const noexcept {
    return Rc<U>(static_cast<const U*>(p_));
  }
  // The same downcast, taking over this pointer's count (no count changes).
  template <class U>
  Rc<U> moveAs() && noexcept {
    return Rc<U>::adopt(static_cast<const U*>(detach()));
  }

  // Gives up the pointer without releasing its count: the caller now owns
  // that count.
  const T* detach() noexcept {
    const T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  const T* p_ = nullptr;
};

template <class T, class... Args>
Rc<T> makeRc(Args&&... args) {
  return Rc<T>(new T(std::forward<Args>(args)...));
}

}  // namespace varnel
