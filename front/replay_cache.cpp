/*
 * Bookkeeping for the replay cache. A fixed per-position memo holds failure records, and a name
 * table gives each looked-up name a small id. A boundness test then decides whether a recorded
 * failure can be reused in a new scope.
 */
#include "front/replay_cache.h"

#include <bit>
#include <utility>

namespace varnel {

ReplayCache::ReplayCache(CharStream origin)
    : origin_(origin),
      positions_(origin.index() + origin.size() + 1),
      memo_(kKinds * std::size_t{positions_}, -1),
      nameAt_(positions_, -1),
      maskPool_(1) {
  // There is one slot per (kind, position) and at most one record per slot, so push_back never
  // reallocates and pointers returned by find stay valid.
  records_.reserve(memo_.size());
}

bool ReplayCache::replays(const FailureRecord& rec, const Scope& scope) const {
  const NameMask& names = maskPool_[rec.names];
  if (names.overflow) return false;
  if (rec.scope.identical(scope)) return true;
  for (std::size_t w = 0; w < names.bits.size(); ++w) {
    // b &= b - 1 clears the lowest set bit; for example, bits[1] = 0b101 visits name ids 64 and
    // 66.
    for (std::uint64_t b = names.bits[w]; b != 0; b &= b - 1) {
      std::string_view name = names_[w * 64 + static_cast<std::size_t>(std::countr_zero(b))];
      if (rec.scope.lookup(name).has_value() != scope.lookup(name).has_value()) return false;
    }
  }
  return true;
}

void ReplayCache::record(std::size_t kind, std::uint32_t start, ParseOutcomeKind outcome,
                         const std::optional<Expectation>& expect, const Scope& scope, std::uint32_t names) {
  FailureRecord rec;
  rec.scope = scope;
  rec.names = names;
  rec.kind = outcome;
  if (expect) {
    rec.expected = expect->expected;
    rec.plain = expect->plain;
    rec.at = rec.plain ? 0 : expect->at.index();
  }
  std::int32_t& r = memo_[slot(kind, start)];
  if (r >= 0) {
    records_[static_cast<std::size_t>(r)] = std::move(rec);
  } else {
    r = static_cast<std::int32_t>(records_.size());
    records_.push_back(std::move(rec));
  }
}

std::optional<Expectation> ReplayCache::expectation(const FailureRecord& rec) const {
  if (rec.expected.empty()) return std::nullopt;
  return rec.plain ? Expectation::plainText(rec.expected) : Expectation::positioned(rec.expected, origin_.at(rec.at));
}

void ReplayCache::noteLookup(std::uint32_t at, std::string_view name) {
  // Caching the id per text index means the hash lookup runs once per position, however often the
  // name there is read again.
  std::int32_t& id = nameAt_[at];
  if (id < 0) {
    auto [it, fresh] = nameIds_.try_emplace(name, static_cast<std::int32_t>(names_.size()));
    if (fresh) names_.push_back(name);
    id = it->second;
  }
  ownMask().add(static_cast<std::size_t>(id));
}

}  // namespace varnel
