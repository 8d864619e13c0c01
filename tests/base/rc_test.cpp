/*
 * Checks reference-counted ownership: a node shared by two owners outlives the first release, and
 * dropping a chain of three million nodes frees every one.
 */
#include "base/rc.h"

#include <gtest/gtest.h>

namespace varnel {
namespace {

// Each Node constructor raises this and each destructor lowers it.
int liveNodes = 0;

struct Node : RcObject {
  explicit Node(Rc<Node> n) : next(std::move(n)) { ++liveNodes; }
  ~Node() override { --liveNodes; }
  Rc<Node> next;
};

TEST(Rc, SharedNodeLivesUntilLastOwnerGoes) {
  {
    Rc<Node> leaf = makeRc<Node>(nullptr);
    Rc<Node> a = makeRc<Node>(leaf);
    Rc<Node> b = makeRc<Node>(leaf);
    EXPECT_EQ(leaf->useCount(), 3u);
    // Frees a alone; leaf stays alive, held by b.
    a = nullptr;
    EXPECT_EQ(liveNodes, 2);
    EXPECT_EQ(leaf->useCount(), 2u);
  }
  EXPECT_EQ(liveNodes, 0);
}

// A chain far deeper than the native stack could unwind recursively.
TEST(Rc, ReleasingAVeryDeepChainUsesNoRecursion) {
  {
    Rc<Node> head;
    // Each new node owns the previous head, so freeing the head releases nodes three million deep.
    for (int i = 0; i < 3'000'000; ++i) head = makeRc<Node>(head);
    EXPECT_EQ(liveNodes, 3'000'000);
  }
  EXPECT_EQ(liveNodes, 0);
}

}  // namespace
}  // namespace varnel
