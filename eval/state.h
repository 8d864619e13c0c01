// The state of a run: the store and the location counter.
//
// The store is an array of cells indexed by location number, in chunks of
// a fixed size that are never moved once made, so reading or writing a
// cell costs the same few instructions wherever it is. There is one store
// for the whole run, not one per path: the two sides of an `if` (and the
// alternatives of a call of a choice of closures) run one after the other
// on it, and what each wrote is kept apart in a journal.
//
// A split (eval/machine.cpp opens one for every `if` that is not selected
// at once and every call of a choice) marks the journal. While a side runs,
// the first write of each cell saves what the cell held before it (its
// value when the side started) in the journal; later writes of that cell
// on that side save nothing. When the side ends it is set aside: every
// cell it wrote swaps its value with the saved one, so the cells hold the
// split's starting values again and the journal holds the side's. The next
// side runs from there. Joining the two (joinSides, driven by the joiner,
// eval/join.h) gives every cell either side wrote one value and sets that
// aside in turn; closing the split puts the kept values in the cells, and
// what those cells held when the split opened becomes the enclosing split's
// journal (or, at the top, is dropped). So a split costs time and journal
// space in the number of cells its sides wrote, nothing for those they did
// not, and no step recurses however deep splits nest.
//
// A cell knows its newest journal entry and each entry the one before it
// for that cell, so whether a side already saved a cell is one comparison,
// and a cell has at most one entry per side of a pending split. Which cells
// are written, and so which entries exist, follows the program's shape
// only: both sides of every split always run, and a location number never
// depends on a condition (a write through a choice of locations writes every
// candidate). Nothing here looks at a mask; the joiner's callback does.
//
// Location numbers never depend on a condition. Every side of a split
// starts from the split's counter, and where the split closes the run
// continues from the largest counter any side reached. A cell that only one
// side allocated keeps that side's value: the others hold no location of
// it, except inside choices whose mask for it is zero.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/pool.h"
#include "eval/value.h"

namespace varnel {

class EvalState {
 public:
  EvalState() = default;
  // A state whose counter starts at `nextLocation`, with no cell stored.
  explicit EvalState(std::int32_t nextLocation) : next_(nextLocation) {}
  EvalState(EvalState&&) noexcept = default;
  EvalState& operator=(EvalState&&) noexcept = default;
  EvalState(const EvalState&) = delete;
  EvalState& operator=(const EvalState&) = delete;

  // The number the next `ref` on this path gets.
  std::int32_t nextLocation() const { return next_; }

  // Stores `value` at the counter n, advances the counter to n + 1 and
  // returns Loc n. Raises Overflow when n is 2147483647, leaving the state
  // as it was.
  ValuePtr allocate(ValuePtr value);
  // Writes `value` at `location` (replacing or inserting); the counter
  // unchanged. Raises NotFound for a negative location, leaving the state
  // as it was.
  void write(std::int32_t location, ValuePtr value);
  // The value stored at `location`; raises NotFound when there is none.
  const ValuePtr& read(std::int32_t location) const {
    const auto n = static_cast<std::uint32_t>(location);
    if (n >= cellCount()) notFound();
    const ValuePtr& v = cellAt(n).value;
    if (!v) notFound();
    return v;
  }

  // ---- splits. They nest (a split opened while another is pending closes
  // first), and each operation applies to the innermost pending one.

  // Every side of the split starts from the state as it is now.
  void openSplit() { splits_.push_back(Split{journalSize(), journalSize(), next_, next_}); }
  // The side that ran is set aside and the state is the split's start
  // again. Only while nothing is set aside.
  void setAside() {
    Split& s = splits_.back();
    if (journalSize() != s.side) swapWithJournal(s.side);
    restart(s);
  }
  // The side that ran and the one set aside become one set-aside side, and
  // the state is the split's start again. Every cell either side wrote gets
  // `join(context, whenTrue, whenFalse)`, called with both sides' values,
  // never null (a cell that only one side has keeps that side's value);
  // whenTrue is the set-aside side's when `setAsideIsTrue`. The callback
  // may change in place an argument that it alone holds.
  using CellJoin = ValuePtr (*)(void* context, ValuePtr whenTrue, ValuePtr whenFalse);
  void joinSides(bool setAsideIsTrue, CellJoin join, void* context);
  // Whether neither side wrote a cell (so joinSides has nothing to join).
  bool splitUnwritten() const { return journalSize() == splits_.back().begin; }
  // Ends the split, keeping the set-aside side's cells (`keepSetAside`) or
  // those of the side that ran last; the counter is the largest any side
  // reached. What the kept cells held when the split opened is saved for
  // the enclosing split's running side, unless it saved them before.
  void closeSplit(bool keepSetAside) {
    const Split& s = splits_.back();
    if (journalSize() != s.begin) return closeWrittenSplit(keepSetAside);
    next_ = std::max(next_, s.largest);
    splits_.pop_back();
  }

 private:
  struct Cell {
    ValuePtr value;           // null: no location stored here
    std::uint32_t entry = 0;  // the cell's newest journal entry (valid only if it names this cell)
  };
  // What a cell held before a side first wrote it (or, set aside, what the
  // side left in it).
  struct Saved {
    std::int32_t location = kDead;  // kDead: an entry that is being dropped
    std::uint32_t previous = 0;     // the cell's entry before this one (as Cell::entry)
    ValuePtr value;
  };
  // One pending split: its entries are [begin, end of journal); those of
  // the set-aside side [begin, side), of the running one [side, end).
  struct Split {
    std::uint32_t begin;
    std::uint32_t side;
    std::int32_t start;    // the counter every side starts from
    std::int32_t largest;  // the largest counter a side set aside reached
  };
  static constexpr std::int32_t kDead = -1;
  // 16 cells (256 bytes) a chunk: most programs make a few cells, and a
  // chunk is built and torn down whole, so a bigger one costs them more
  // than it saves a program of many cells (one more directory pointer and
  // allocation per 16 cells).
  static constexpr unsigned kChunkBits = 4;
  static constexpr std::uint32_t kChunkCells = 1u << kChunkBits;

  [[noreturn]] static void notFound();
  std::uint32_t cellCount() const { return static_cast<std::uint32_t>(chunks_.size()) << kChunkBits; }
  Cell& cellAt(std::uint32_t n) const { return chunks_[n >> kChunkBits][n & (kChunkCells - 1)]; }
  std::uint32_t journalSize() const { return static_cast<std::uint32_t>(journal_.size()); }
  // The cell of location `n`, making the chunks up to it.
  Cell& cellFor(std::uint32_t n) {
    if (n >= cellCount()) grow(n);
    return cellAt(n);
  }
  void grow(std::uint32_t n);
  void closeWrittenSplit(bool keepSetAside);
  // Saves the cell's value in the running side's entries unless it is there.
  void save(Cell& cell, std::int32_t location);
  // Swaps every entry of [from, end of journal) with its cell's value.
  void swapWithJournal(std::uint32_t from);
  void restart(Split& s) {
    s.side = journalSize();
    s.largest = std::max(s.largest, next_);
    next_ = s.start;
  }

  // A chunk's cells, from the pool.
  struct ChunkRelease {
    void operator()(Cell* cells) const noexcept;
  };
  using Chunk = std::unique_ptr<Cell[], ChunkRelease>;

  std::int32_t next_ = 0;
  std::vector<Chunk, PoolAllocator<Chunk>> chunks_;
  std::vector<Saved, PoolAllocator<Saved>> journal_;
  std::vector<Split, PoolAllocator<Split>> splits_;
};

}  // namespace varnel
