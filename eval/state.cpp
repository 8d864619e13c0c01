#include "eval/state.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

#include "base/errors.h"

namespace varnel {
namespace {

// The most journal entries kept reserved once no split is pending (16 bytes
// each).
constexpr std::size_t kKeptJournal = 1024;

}  // namespace

void EvalState::notFound() { throw NotFound{}; }

void EvalState::ChunkRelease::operator()(Cell* cells) const noexcept {
  std::destroy_n(cells, kChunkCells);
  poolRelease(cells, kChunkCells * sizeof(Cell));
}

void EvalState::grow(std::uint32_t n) {
  const std::size_t chunks = (std::size_t{n} >> kChunkBits) + 1;
  chunks_.reserve(std::max(chunks, 2 * chunks_.size()));
  while (chunks_.size() < chunks) {
    auto* cells = static_cast<Cell*>(poolAllocate(kChunkCells * sizeof(Cell)));
    std::uninitialized_value_construct_n(cells, kChunkCells);
    chunks_.emplace_back(cells);
  }
}

ValuePtr EvalState::allocate(ValuePtr value) {
  const std::int32_t n = next_;
  if (n == INT_MAX) throw Overflow{};
  write(n, std::move(value));
  next_ = n + 1;
  return makeLoc(n);
}

void EvalState::write(std::int32_t location, ValuePtr value) {
  if (location < 0) notFound();
  Cell& cell = cellFor(static_cast<std::uint32_t>(location));
  if (!splits_.empty()) save(cell, location);
  cell.value = std::move(value);
}

void EvalState::save(Cell& cell, std::int32_t location) {
  const std::uint32_t e = cell.entry;
  if (e >= splits_.back().side && e < journalSize() && journal_[e].location == location) return;
  cell.entry = journalSize();
  journal_.push_back(Saved{location, e, std::move(cell.value)});
}

void EvalState::swapWithJournal(std::uint32_t from) {
  for (std::uint32_t i = from; i < journalSize(); ++i) {
    Saved& e = journal_[i];
    std::swap(cellAt(static_cast<std::uint32_t>(e.location)).value, e.value);
  }
}

void EvalState::joinSides(bool setAsideIsTrue, CellJoin join, void* context) {
  Split& s = splits_.back();
  auto joined = [&](ValuePtr setAside, ValuePtr running) {
    return setAsideIsTrue ? join(context, std::move(setAside), std::move(running))
                          : join(context, std::move(running), std::move(setAside));
  };
  // The set-aside side's cells. Each is the cell's newest entry unless the
  // running side wrote the cell too.
  for (std::uint32_t i = s.begin; i < s.side; ++i) {
    Saved& e = journal_[i];
    Cell& cell = cellAt(static_cast<std::uint32_t>(e.location));
    if (cell.entry == i) {
      // Only the set-aside side wrote it: the running side has the value
      // the split started with, if the cell existed then.
      if (cell.value) e.value = joined(std::move(e.value), cell.value);
    } else {
      // Both wrote it: the running side's entry has the starting value,
      // which goes back into the cell; that entry is dropped.
      Saved& r = journal_[cell.entry];
      e.value = joined(std::move(e.value), std::move(cell.value));
      cell.value = std::move(r.value);
      r.location = kDead;
      cell.entry = i;
    }
  }
  // The cells only the running side wrote: the set-aside side has the
  // starting value, which goes back into the cell. They join the set-aside
  // entries, packed after them.
  std::uint32_t kept = s.side;
  for (std::uint32_t j = s.side; j < journalSize(); ++j) {
    Saved& r = journal_[j];
    if (r.location == kDead) continue;
    Cell& cell = cellAt(static_cast<std::uint32_t>(r.location));
    ValuePtr start = std::move(r.value);
    ValuePtr running = std::move(cell.value);
    r.value = start ? joined(start, std::move(running)) : std::move(running);
    cell.value = std::move(start);
    cell.entry = kept;
    if (kept != j) journal_[kept] = std::move(r);
    ++kept;
  }
  journal_.resize(kept);
  restart(s);
}

void EvalState::closeWrittenSplit(bool keepSetAside) {
  const Split s = splits_.back();
  splits_.pop_back();
  if (keepSetAside) {
    // The running side's cells get their starting values back, then the
    // set-aside side's values go into its cells.
    for (std::uint32_t j = s.side; j < journalSize(); ++j) {
      Saved& r = journal_[j];
      Cell& cell = cellAt(static_cast<std::uint32_t>(r.location));
      cell.value = std::move(r.value);
      cell.entry = r.previous;
    }
    journal_.resize(s.side);
    swapWithJournal(s.begin);
  } else {
    // The running side's cells keep their values; the set-aside side's
    // entries are dropped, and a running entry that follows one of them
    // follows what that one followed.
    for (std::uint32_t j = s.side; j < journalSize(); ++j) {
      Saved& r = journal_[j];
      if (r.previous >= s.begin && r.previous < s.side) r.previous = journal_[r.previous].previous;
    }
    for (std::uint32_t i = s.begin; i < s.side; ++i) {
      Saved& e = journal_[i];
      Cell& cell = cellAt(static_cast<std::uint32_t>(e.location));
      if (cell.entry == i) cell.entry = e.previous;
      e.location = kDead;
      e.value = nullptr;
    }
  }
  next_ = std::max(next_, s.largest);
  if (splits_.empty()) {
    // A large journal goes back to the heap, which every later step shares,
    // rather than staying reserved for the rest of the run.
    if (journal_.capacity() > kKeptJournal) {
      decltype(journal_)().swap(journal_);
    } else {
      journal_.clear();
    }
    return;
  }
  // Every entry left holds what its cell held when the split opened: the
  // enclosing side keeps it unless it saved the cell before.
  const std::uint32_t outer = splits_.back().side;
  std::uint32_t kept = s.begin;
  for (std::uint32_t i = s.begin; i < journalSize(); ++i) {
    Saved& e = journal_[i];
    if (e.location == kDead) continue;
    Cell& cell = cellAt(static_cast<std::uint32_t>(e.location));
    const std::uint32_t p = e.previous;
    if (p >= outer && p < s.begin && journal_[p].location == e.location) {
      cell.entry = p;
      e.value = nullptr;
      continue;
    }
    cell.entry = kept;
    if (kept != i) journal_[kept] = std::move(e);
    ++kept;
  }
  journal_.resize(kept);
}

}  // namespace varnel
