#include "base/rc.h"

namespace varnel {

namespace {
const RcObject* pendingHead = nullptr;
bool draining = false;
}  // namespace

void RcObject::destroy(const RcObject* dead) noexcept {
  dead->nextDead_ = pendingHead;
  pendingHead = dead;
  if (draining) return;  // the active drain loop below will reach it
  draining = true;
  while (pendingHead != nullptr) {
    const RcObject* node = pendingHead;
    pendingHead = node->nextDead_;
    delete node;  // may push children onto pendingHead
  }
  draining = false;
}

}  // namespace varnel
