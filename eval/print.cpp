// The printer of released values.
//
// The value is public (the checker proved its type releasable), but it may
// hold choices made under secret conditions whose masks select nothing that
// shows: the type fixes which kind is printed, and a reference chosen among
// several cells reads every candidate, so the work and the addresses read
// depend on the program alone.
//
// It reads only what its text needs. The candidates for the value being
// printed are kept as a list, each with its mask, instead of being joined
// into one value: a reference reads each candidate cell once (candidates of
// one cell number are merged by ORing their masks), an integer or a boolean
// is assembled from the candidates' words under their masks, and a function
// prints "fn" without its closures being joined or read.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "base/errors.h"
#include "bigint/bigint_text.h"
#include "eval/eval.h"
#include "eval/join.h"
#include "lang/messages.h"

namespace varnel {
namespace {

struct Candidate {
  Mask mask;
  const Value* value;
};

struct Cell {
  Mask mask;
  std::int32_t location;
};

// Calls use(alternative, mask) for every alternative of kind `kind` among
// the candidates, under the candidate's mask ANDed with the alternative's.
// Raises Fail "Impossible!" when there is none: the value does not fit its
// type.
template <class Use>
void forEachOfKind(std::span<const Candidate> candidates, ValueKind kind, Use use) {
  bool any = false;
  for (const Candidate& c : candidates) {
    const Alternatives of(*c.value, kind);
    for (std::uint32_t i = 0; i < of.size(); ++i) use(of.value(i), c.mask & of.mask(i));
    any = any || !of.empty();
  }
  if (!any) throw Fail{msg::kImpossibleBang};
}

}  // namespace

std::string valueToString(const ValuePtr& value, const EvalState& state, const Tycon& type) {
  // The candidates of the level being printed: one, held in place (no
  // allocation for the commonest print), until a level has several.
  Candidate one{~Mask{0}, value.get()};
  std::vector<Candidate> several;
  std::span<const Candidate> candidates(&one, 1);
  std::vector<Cell> cells;
  std::string text;
  const Tycon* t = &type;
  // Reference chains are followed iteratively: "ref " per level.
  for (;;) {
    switch (shapeKind(*t)) {
      case ShapeKind::Unit:
        forEachOfKind(candidates, ValueKind::Unit, [](const Value&, Mask) {});
        return text + "()";
      case ShapeKind::Bool: {
        std::uint32_t payload = 0;
        forEachOfKind(candidates, ValueKind::Bool, [&payload](const Value& v, Mask m) {
          payload |= static_cast<const BoolValue&>(v).payload & static_cast<std::uint32_t>(m);
        });
        return text + (payload == 0 ? "false" : "true");
      }
      case ShapeKind::Int: {
        BigWide n{};
        forEachOfKind(candidates, ValueKind::Int, [&n](const Value& v, Mask m) {
          const BigWide& w = static_cast<const IntValue&>(v).value;
          for (int i = 0; i < BIGWIDE_WORDS; ++i) n.w[i] |= w.w[i] & m;
          n.nan |= w.nan & m;
        });
        std::uint32_t buffer[BIGINT_WORDS];
        bigwide_to_buffer(buffer, &n);
        return text + bigintToDecimalVariableTime(buffer);
      }
      case ShapeKind::Arrow:
        forEachOfKind(candidates, ValueKind::Closure, [](const Value&, Mask) {});
        return text + "fn";
      case ShapeKind::Ref: {
        text += "ref ";
        t = std::get<TyRef>(t->shape).element.get();
        if (candidates.size() == 1 && candidates[0].value->kind == ValueKind::Loc) {
          // One plain location: its cell, under the same mask.
          one = {candidates[0].mask, state.read(static_cast<const LocValue&>(*candidates[0].value).location).get()};
          candidates = std::span<const Candidate>(&one, 1);
          continue;
        }
        cells.clear();
        forEachOfKind(candidates, ValueKind::Loc, [&cells](const Value& v, Mask m) {
          cells.push_back({m, static_cast<const LocValue&>(v).location});
        });
        // Location numbers are public: sorting and merging by them reads
        // each cell once whatever the masks.
        std::stable_sort(cells.begin(), cells.end(),
                         [](const Cell& a, const Cell& b) { return a.location < b.location; });
        several.clear();
        for (std::size_t i = 0; i < cells.size();) {
          Mask m = 0;
          const std::int32_t location = cells[i].location;
          for (; i < cells.size() && cells[i].location == location; ++i) m |= cells[i].mask;
          several.push_back({m, state.read(location).get()});
        }
        // Candidate cells that all hold one node hold that value whatever
        // the masks (a decision on node addresses, which are public).
        const Value* first = several.front().value;
        if (std::all_of(several.begin(), several.end(), [first](const Candidate& c) { return c.value == first; })) {
          one = {~Mask{0}, first};
          candidates = std::span<const Candidate>(&one, 1);
        } else {
          candidates = several;
        }
        continue;
      }
    }
  }
}

}  // namespace varnel
