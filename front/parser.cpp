#include "front/parser.h"

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "front/matchers.h"
#include "base/errors.h"
#include "lang/messages.h"

namespace varnel {
namespace {

// The grammar procedures. Each runs as a frame of the explicit stack; a
// procedure "calls" another by pushing its frame and naming the step at which
// it resumes, and finds the callee's outcome in the engine's result register.
enum class Proc : unsigned char {
  ReadTerm,  // level 1 and then the coercion loop
  Level,     // one of the operator levels 1 to 4
  Apply,     // level 5: prefixes, one atom, then arguments
  Atom,      // the atom choice
  ReadType,  // arrow chain of modified types
  Modified,  // modifiers and one base type
  Base,      // the base-type choice
};

// Resume points, one enumeration per procedure.
enum class TermStep : unsigned char { Start, AfterLevel, AfterType };
enum class LevelStep : unsigned char { Start, AfterFirst, AfterRight };
enum class ApplyStep : unsigned char { Start, AfterHead, AfterArgument };
enum class AtomStep : unsigned char {
  Start,
  LetBound,
  LetBody,
  ParenInner,
  IfCondition,
  IfThen,
  IfElse,
  FnType,
  FnBody,
};
enum class TypeStep : unsigned char { Start, AfterFirst, AfterRight };
enum class ModifiedStep : unsigned char { Start, AfterBase };
enum class BaseStep : unsigned char { Start, AfterInner };

// Prefix operators of terms and modifiers of types, recorded on a side stack
// while the operand after them is parsed.
enum class Mark : unsigned char { Deref, Ref, TypeRef, TypePrivate, TypePublic };

// The operators of levels 1 to 4, each level in the order it tries them
// (a longer operator before any operator that is a prefix of it).
enum class Op : unsigned char { Seq, Assign, Eq, Le, Ge, Gt, Lt, Add, Sub, Mul, Div, Mod };
struct OpText {
  std::string_view text;
  Op op;
};
constexpr OpText kLevel1[] = {{";", Op::Seq}};
constexpr OpText kLevel2[] = {{":=", Op::Assign}, {"=", Op::Eq}, {"<=", Op::Le},
                              {">=", Op::Ge},     {">", Op::Gt}, {"<", Op::Lt}};
constexpr OpText kLevel3[] = {{"+", Op::Add}, {"-", Op::Sub}};
constexpr OpText kLevel4[] = {{"*", Op::Mul}, {"/", Op::Div}, {"%", Op::Mod}};
// Indexed by level - 1.
constexpr std::span<const OpText> kLevels[] = {kLevel1, kLevel2, kLevel3, kLevel4};

// The names a parse attempt looked up, as bits of the engine's name table.
// A name beyond the table sets `overflow`, and such a mask vouches for
// nothing.
struct NameMask {
  static constexpr std::size_t kBits = 256;
  std::array<std::uint64_t, kBits / 64> bits{};
  bool overflow = false;

  void add(std::size_t index) {
    if (index >= kBits) {
      overflow = true;
      return;
    }
    bits[index / 64] |= std::uint64_t{1} << (index % 64);
  }
  void merge(const NameMask& o) {
    for (std::size_t w = 0; w < bits.size(); ++w) bits[w] |= o.bits[w];
    overflow = overflow || o.overflow;
  }
};

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// One activation of a procedure. Kept small: the stack holds about seven
// frames per nesting level, and touching fresh memory is most of the cost of
// a deep parse. What only some procedures need lives on side stacks that
// follow the same last-in, first-out order.
struct Frame {
  Proc proc = Proc::ReadTerm;
  unsigned char step = 0;
  unsigned char level = 0;  // Level: 1 to 4
  Op op = Op::Seq;          // Level: the operator whose right operand is pending
  std::uint32_t start = 0;  // index of the stream the procedure was given
  std::uint32_t cur = 0;    // index where the procedure continues
  // Apply, Modified: where this frame's marks start; ReadType: where its
  // arrow chain starts; Atom: its entry in the form stack, or kNone.
  std::uint32_t base = kNone;
  Scope scope;  // term procedures
  TermPtr acc;  // the term built so far
};

// The parts of a "let", "if" or "fn" form an Atom frame holds while it
// reads the next part.
struct FormState {
  std::string_view name;  // the let or fn binder
  VarId var = 0;          // its number
  TermPtr part;           // the bound term of a let, the condition of an if
  TermPtr part2;          // the then branch of an if
  TyconPtr type;          // the parameter type of a fn
};

// A failed attempt of Apply or Atom at one position, kept so that the same
// attempt need not run again (see Engine). Packed, since a deep failure
// leaves one for every level it unwinds.
struct FailureRecord {
  Scope scope;                   // the scope the attempt ran in
  std::string_view expected;     // the failure's message text; empty: no message
  std::uint32_t at = 0;          // where the message points (positioned messages)
  std::uint32_t names = 0;       // the names it looked up (a mask pool index)
  ParseOutcomeKind kind = ParseOutcomeKind::SoftFail;
  bool plain = false;            // the message is one of the plain texts
};

// The callee's outcome, read by the caller when it resumes.
struct Result {
  ParseOutcomeKind kind = ParseOutcomeKind::SoftFail;
  TermPtr term;
  TyconPtr type;
  CharStream rest;
  ExpectList expect;
};

TyconPtr applyModifier(Mark m, const TyconPtr& t) {
  switch (m) {
    case Mark::TypeRef:
      return makeTycon(Label::Public, TyRef{t});
    case Mark::TypePrivate:
    case Mark::TypePublic: {
      Label l = m == Mark::TypePrivate ? Label::Private : Label::Public;
      if (const auto* arrow = std::get_if<TyArrow>(&t->shape)) {
        return makeWrittenArrow(l, arrow->domain, arrow->codomain);
      }
      return makeTycon(l, t->shape);
    }
    case Mark::Deref:
    case Mark::Ref:
      break;
  }
  throw Fail{msg::kImpossible};
}

// Runs the grammar procedures on an explicit stack.
//
// Re-reading after a failure: an operator whose right operand fails is left
// unread, and so is an argument position whose atom fails; when the
// construct that contained them ends without a closing token (the body of a
// "let" or "fn", the "else" branch of an "if"), the enclosing operator level
// or application meets the same operator or argument again and parses the
// same text once more, now in the smaller scope of the enclosing construct.
// Nested, this repeats the same work exponentially often. So every failed
// attempt of Apply or Atom is recorded by position, with the names it looked
// up. An attempt's course depends on the scope only through whether each
// name it looks up is bound (the numbers found show up in successful terms
// only), so when every recorded name has the same boundness in the new scope
// the new attempt would retrace the old one step by step and end in the same
// failure: the record is replayed instead. Otherwise the attempt runs again
// for real (it can then end in ParseError for a name that is no longer
// bound) and its record is replaced. Replaying skips the numbers the rerun
// would have drawn; numbers only need to be distinct. Successes are never
// replayed, so no subtree or binder number is ever shared.
class Engine {
 public:
  Engine(VarCounter* counter, CharStream origin, const ParserTuning& tuning)
      : counter_(counter),
        tuning_(tuning),
        origin_(origin),
        positions_(origin.index() + origin.size() + 1),
        memo_(2 * std::size_t{positions_}, -1),
        nameAt_(positions_, -1),
        maskPool_(1) {
    // At most about seven frames per character of nesting ("(" opens
    // ReadTerm, four levels, Apply and Atom): reserving that up front spares
    // the copies of a growing stack, and untouched capacity costs no page.
    stack_.reserve(7 * std::size_t{positions_} + 8);
    records_.reserve(memo_.size());
  }

  Result run(Proc root) {
    push(root, origin_.index(), Scope(), 1);
    return loop();
  }
  Result run(Proc root, const Scope& scope) {
    push(root, origin_.index(), scope, 1);
    return loop();
  }

 private:
  Result loop() {
    std::uint64_t steps = 0;
    while (!stack_.empty()) {
      if (tuning_.maxSteps != 0 && steps >= tuning_.maxSteps) throw StepLimitExceeded{};
      ++steps;
      if (tuning_.stats != nullptr) ++tuning_.stats->steps;
      step();
    }
    return std::move(result_);
  }

  CharStream at(std::uint32_t index) const { return origin_.at(index); }

  // --- frame management -------------------------------------------------
  // After push() or one of the returns, the caller's Frame& is stale (the
  // vector may have moved or shrunk): every use of them is a tail call.

  static bool memoised(Proc p) { return p == Proc::Apply || p == Proc::Atom; }
  std::size_t memoSlot(Proc p, std::uint32_t index) const {
    return (p == Proc::Apply ? 0 : positions_) + std::size_t{index};
  }

  // Pushes a frame for p at `start`, or, when a recorded failure of the same
  // attempt is known to repeat in `scope`, puts that failure in the result
  // register at once (the caller resumes as if the callee had returned).
  void push(Proc p, std::uint32_t start, Scope scope, unsigned level = 0) {
    if (memoised(p) && tuning_.replayFailures) {
      std::int32_t r = memo_[memoSlot(p, start)];
      if (r >= 0) {
        const FailureRecord& rec = records_[static_cast<std::size_t>(r)];
        if (replays(rec, scope)) {
          if (tuning_.stats != nullptr) ++tuning_.stats->replays;
          result_.kind = rec.kind;
          result_.expect = unpack(rec);
          // The names count for every attempt the replay is part of.
          if (!masks_.empty()) mergeNames(rec.names);
          return;
        }
        if (tuning_.stats != nullptr) ++tuning_.stats->reruns;
      }
    }
    if (memoised(p)) masks_.push_back(0);
    Frame f;
    f.proc = p;
    f.level = static_cast<unsigned char>(level);
    f.start = start;
    f.cur = start;
    f.scope = std::move(scope);
    switch (p) {
      case Proc::Apply:
      case Proc::Modified:
        f.base = static_cast<std::uint32_t>(marks_.size());
        break;
      case Proc::ReadType:
        f.base = static_cast<std::uint32_t>(chain_.size());
        break;
      case Proc::ReadTerm:
      case Proc::Level:
      case Proc::Atom:
      case Proc::Base:
        break;
    }
    stack_.push_back(std::move(f));
  }
  void push(Proc p, CharStream s, Scope scope, unsigned level = 0) {
    push(p, s.index(), std::move(scope), level);
  }

  bool replays(const FailureRecord& rec, const Scope& scope) const {
    const NameMask& names = maskPool_[rec.names];
    if (names.overflow) return false;
    if (rec.scope.identical(scope)) return true;
    for (std::size_t w = 0; w < names.bits.size(); ++w) {
      for (std::uint64_t b = names.bits[w]; b != 0; b &= b - 1) {
        std::string_view name = names_[w * 64 + static_cast<std::size_t>(std::countr_zero(b))];
        if (rec.scope.lookup(name).has_value() != scope.lookup(name).has_value()) return false;
      }
    }
    return true;
  }

  // Pops the top frame, whose outcome is already in the result register:
  // records it if it is a failed Apply or Atom, and hands the names it looked
  // up on to the nearest Apply or Atom below it.
  void pop() {
    Frame& f = stack_.back();
    if (f.proc == Proc::Atom && f.base != kNone) forms_.pop_back();
    if (memoised(f.proc)) {
      std::uint32_t names = masks_.back();
      if (result_.kind != ParseOutcomeKind::Success) {
        FailureRecord rec = pack(result_.kind, result_.expect, f.scope, names);
        std::int32_t& slot = memo_[memoSlot(f.proc, f.start)];
        if (slot >= 0) {
          records_[static_cast<std::size_t>(slot)] = std::move(rec);
        } else {
          slot = static_cast<std::int32_t>(records_.size());
          records_.push_back(std::move(rec));
        }
      }
      masks_.pop_back();
      if (!masks_.empty()) mergeNames(names);
    }
    stack_.pop_back();
  }

  static FailureRecord pack(ParseOutcomeKind kind, const ExpectList& e, const Scope& scope, std::uint32_t names) {
    FailureRecord rec;
    rec.scope = scope;
    rec.names = names;
    rec.kind = kind;
    if (!e.empty()) {
      rec.expected = e[0].expected;
      rec.plain = e[0].plain;
      rec.at = rec.plain ? 0 : e[0].at.index();
    }
    return rec;
  }
  ExpectList unpack(const FailureRecord& rec) const {
    if (rec.expected.empty()) return ExpectList();
    return ExpectList(rec.plain ? Expectation::plainText(rec.expected)
                                : Expectation::positioned(rec.expected, at(rec.at)));
  }

  // The mask of the innermost Apply or Atom frame, made its own before it
  // is first written (masks start as the shared empty entry 0).
  NameMask& ownMask() {
    if (masks_.back() == 0) {
      masks_.back() = static_cast<std::uint32_t>(maskPool_.size());
      maskPool_.emplace_back();
    }
    return maskPool_[masks_.back()];
  }
  void mergeNames(std::uint32_t names) {
    if (names == 0) return;
    NameMask& mine = ownMask();  // may grow the pool: read `names` after it
    mine.merge(maskPool_[names]);
  }

  void returnTerm(TermPtr t, CharStream rest) {
    result_.kind = ParseOutcomeKind::Success;
    result_.term = std::move(t);
    result_.rest = rest;
    pop();
  }
  void returnType(TyconPtr t, CharStream rest) {
    result_.kind = ParseOutcomeKind::Success;
    result_.type = std::move(t);
    result_.rest = rest;
    pop();
  }
  void returnFailure(ParseOutcomeKind kind, ExpectList e) {
    result_.kind = kind;
    result_.expect = e;
    pop();
  }
  // The callee's failure, unchanged.
  void passFailure() { pop(); }

  bool calleeOk() const { return result_.kind == ParseOutcomeKind::Success; }
  TermPtr takeTerm() { return std::move(result_.term); }
  TyconPtr takeType() { return std::move(result_.type); }

  void step() {
    Frame& f = stack_.back();
    switch (f.proc) {
      case Proc::ReadTerm:
        return readTerm(f);
      case Proc::Level:
        return level(f);
      case Proc::Apply:
        return apply(f);
      case Proc::Atom:
        return atom(f);
      case Proc::ReadType:
        return readType(f);
      case Proc::Modified:
        return modified(f);
      case Proc::Base:
        return base(f);
    }
  }

  // --- readTerm ---------------------------------------------------------

  void readTerm(Frame& f) {
    switch (static_cast<TermStep>(f.step)) {
      case TermStep::Start:
        f.step = static_cast<unsigned char>(TermStep::AfterLevel);
        return push(Proc::Level, f.start, f.scope, 1);
      case TermStep::AfterLevel:
        if (!calleeOk()) return passFailure();
        f.acc = takeTerm();
        f.cur = result_.rest.index();
        return coercions(f);
      case TermStep::AfterType:
        // A broken type after ":>" makes the whole term fail softly.
        if (!calleeOk()) return returnFailure(ParseOutcomeKind::SoftFail, result_.expect);
        f.acc = mkCoerce(std::move(f.acc), takeType());
        f.cur = result_.rest.index();
        return coercions(f);
    }
  }

  void coercions(Frame& f) {
    ParseOutcome<Matched> m = symbol(at(f.cur), ":>");
    if (!m.ok()) return returnTerm(std::move(f.acc), at(f.cur));
    f.step = static_cast<unsigned char>(TermStep::AfterType);
    return push(Proc::ReadType, m.rest, Scope());
  }

  // --- operator levels 1 to 4 ------------------------------------------

  void operand(Frame& f, std::uint32_t s) {
    if (f.level < 4) return push(Proc::Level, s, f.scope, f.level + 1u);
    return push(Proc::Apply, s, f.scope);
  }

  void level(Frame& f) {
    switch (static_cast<LevelStep>(f.step)) {
      case LevelStep::Start:
        f.step = static_cast<unsigned char>(LevelStep::AfterFirst);
        return operand(f, f.start);
      case LevelStep::AfterFirst:
        if (!calleeOk()) return passFailure();
        f.acc = takeTerm();
        f.cur = result_.rest.index();
        return operators(f);
      case LevelStep::AfterRight:
        // A right operand that cannot be read leaves its operator unread.
        if (!calleeOk()) return returnTerm(std::move(f.acc), at(f.cur));
        f.acc = combine(f.op, std::move(f.acc), takeTerm());
        f.cur = result_.rest.index();
        return operators(f);
    }
  }

  void operators(Frame& f) {
    for (const OpText& o : kLevels[f.level - 1]) {
      ParseOutcome<Matched> m = symbol(at(f.cur), o.text);
      if (m.ok()) {
        f.op = o.op;
        f.step = static_cast<unsigned char>(LevelStep::AfterRight);
        return operand(f, m.rest.index());
      }
    }
    return returnTerm(std::move(f.acc), at(f.cur));
  }

  TermPtr combine(Op op, TermPtr a, TermPtr b) {
    switch (op) {
      case Op::Seq:
        return mkLet(counter_->draw(), std::move(a), std::move(b));
      case Op::Assign:
        return mkAssign(std::move(a), std::move(b));
      case Op::Eq:
        return mkCompareOp(CompareOperator::Eq, std::move(a), std::move(b));
      case Op::Le:
        return mkCompareOp(CompareOperator::Le, std::move(a), std::move(b));
      case Op::Ge:
        return mkCompareOp(CompareOperator::Ge, std::move(a), std::move(b));
      case Op::Gt:
        return mkCompareOp(CompareOperator::Gt, std::move(a), std::move(b));
      case Op::Lt:
        return mkCompareOp(CompareOperator::Lt, std::move(a), std::move(b));
      case Op::Add:
        return mkArithOp(ArithOperator::Add, std::move(a), std::move(b));
      case Op::Sub:
        return mkArithOp(ArithOperator::Sub, std::move(a), std::move(b));
      case Op::Mul:
        return mkArithOp(ArithOperator::Mul, std::move(a), std::move(b));
      case Op::Div:
        return mkArithOp(ArithOperator::Div, std::move(a), std::move(b));
      case Op::Mod:
        return mkArithOp(ArithOperator::Mod, std::move(a), std::move(b));
    }
    throw Fail{msg::kImpossible};
  }

  // --- level 5: application ---------------------------------------------

  // Reads "!" and "ref" prefixes onto the mark stack; never fails.
  CharStream prefixes(CharStream s) {
    for (;;) {
      if (ParseOutcome<Matched> m = symbol(s, "!"); m.ok()) {
        marks_.push_back(Mark::Deref);
        s = m.rest;
      } else if (ParseOutcome<Matched> r = keyword(s, "ref"); r.ok()) {
        marks_.push_back(Mark::Ref);
        s = r.rest;
      } else {
        return s;
      }
    }
  }

  // Wraps t in the prefixes above `base`, the last one read innermost, and
  // drops them from the mark stack.
  TermPtr wrapPrefixes(TermPtr t, std::uint32_t base) {
    for (std::size_t i = marks_.size(); i > base; --i) {
      t = marks_[i - 1] == Mark::Deref ? mkDeref(std::move(t)) : mkRef(std::move(t));
    }
    marks_.resize(base);
    return t;
  }

  void apply(Frame& f) {
    switch (static_cast<ApplyStep>(f.step)) {
      case ApplyStep::Start: {
        CharStream s = prefixes(at(f.start));
        f.step = static_cast<unsigned char>(ApplyStep::AfterHead);
        return push(Proc::Atom, s, f.scope);
      }
      case ApplyStep::AfterHead:
        if (!calleeOk()) {
          marks_.resize(f.base);
          return returnFailure(ParseOutcomeKind::SoftFail, result_.expect);
        }
        f.acc = wrapPrefixes(takeTerm(), f.base);
        f.cur = result_.rest.index();
        return nextArgument(f);
      case ApplyStep::AfterArgument: {
        if (calleeOk()) {
          TermPtr arg = wrapPrefixes(takeTerm(), f.base);
          f.acc = mkApp(std::move(f.acc), std::move(arg));
          f.cur = result_.rest.index();
          return nextArgument(f);
        }
        bool hadPrefix = marks_.size() > f.base;
        marks_.resize(f.base);
        // Without prefixes the arguments simply end here; prefixes that
        // precede no atom break the whole application.
        if (!hadPrefix) return returnTerm(std::move(f.acc), at(f.cur));
        return returnFailure(ParseOutcomeKind::SoftFail, result_.expect);
      }
    }
  }

  void nextArgument(Frame& f) {
    CharStream s = prefixes(at(f.cur));
    f.step = static_cast<unsigned char>(ApplyStep::AfterArgument);
    return push(Proc::Atom, s, f.scope);
  }

  // --- the atom choice ----------------------------------------------------

  // The form state of an Atom frame that is reading a let, if or fn form.
  FormState& form(const Frame& f) { return forms_[f.base]; }

  void atom(Frame& f) {
    const ParseOutcomeKind hard = ParseOutcomeKind::HardFail;
    switch (static_cast<AtomStep>(f.step)) {
      case AtomStep::Start:
        return chooseAtom(f);
      case AtomStep::LetBound: {
        if (!calleeOk()) return returnFailure(hard, result_.expect);
        FormState& st = form(f);
        st.part = takeTerm();
        ParseOutcome<Matched> in = keyword(result_.rest, "in");
        if (!in.ok()) return returnFailure(hard, in.expect);
        st.var = counter_->draw();
        f.step = static_cast<unsigned char>(AtomStep::LetBody);
        return push(Proc::ReadTerm, in.rest, f.scope.insert(st.name, st.var));
      }
      case AtomStep::LetBody: {
        if (!calleeOk()) return returnFailure(hard, result_.expect);
        FormState& st = form(f);
        return returnTerm(mkLet(st.var, std::move(st.part), takeTerm()), result_.rest);
      }
      case AtomStep::ParenInner: {
        if (!calleeOk()) return returnFailure(hard, result_.expect);
        ParseOutcome<Matched> close = keyword(result_.rest, ")");
        if (!close.ok()) return returnFailure(hard, close.expect);
        return returnTerm(takeTerm(), close.rest);
      }
      case AtomStep::IfCondition: {
        if (!calleeOk()) return returnFailure(hard, result_.expect);
        form(f).part = takeTerm();
        ParseOutcome<Matched> then = keyword(result_.rest, "then");
        if (!then.ok()) return returnFailure(hard, then.expect);
        f.step = static_cast<unsigned char>(AtomStep::IfThen);
        return push(Proc::ReadTerm, then.rest, f.scope);
      }
      case AtomStep::IfThen: {
        if (!calleeOk()) return returnFailure(hard, result_.expect);
        form(f).part2 = takeTerm();
        ParseOutcome<Matched> els = keyword(result_.rest, "else");
        if (!els.ok()) return returnFailure(hard, els.expect);
        f.step = static_cast<unsigned char>(AtomStep::IfElse);
        return push(Proc::ReadTerm, els.rest, f.scope);
      }
      case AtomStep::IfElse: {
        if (!calleeOk()) return returnFailure(hard, result_.expect);
        FormState& st = form(f);
        return returnTerm(mkIf(std::move(st.part), std::move(st.part2), takeTerm()), result_.rest);
      }
      case AtomStep::FnType: {
        if (!calleeOk()) return returnFailure(hard, result_.expect);
        FormState& st = form(f);
        st.type = takeType();
        ParseOutcome<Matched> close = symbol(result_.rest, ")");
        if (!close.ok()) return returnFailure(hard, close.expect);
        ParseOutcome<Matched> arrow = symbol(close.rest, "=>");
        if (!arrow.ok()) return returnFailure(hard, arrow.expect);
        st.var = counter_->draw();
        f.step = static_cast<unsigned char>(AtomStep::FnBody);
        return push(Proc::ReadTerm, arrow.rest, f.scope.insert(st.name, st.var));
      }
      case AtomStep::FnBody: {
        if (!calleeOk()) return returnFailure(hard, result_.expect);
        FormState& st = form(f);
        return returnTerm(mkLambda(st.var, std::move(st.type), takeTerm()), result_.rest);
      }
    }
  }

  // Gives frame f a form state for the let, if or fn form it has started.
  FormState& beginForm(Frame& f) {
    f.base = static_cast<std::uint32_t>(forms_.size());
    return forms_.emplace_back();
  }

  // Alternatives in order. A failed first token hands over to the next
  // alternative; once the first token of "let", "(", "if" or "fn" is read,
  // any later failure is hard.
  void chooseAtom(Frame& f) {
    const ParseOutcomeKind hard = ParseOutcomeKind::HardFail;
    const CharStream s = at(f.start);
    if (ParseOutcome<BigIntBuffer> n = integerLiteral(s); n.ok()) {
      return returnTerm(mkIntLit(n.value.data()), n.rest);
    }
    if (ParseOutcome<Matched> m = keyword(s, "true"); m.ok()) return returnTerm(mkBoolLit(1), m.rest);
    if (ParseOutcome<Matched> m = keyword(s, "false"); m.ok()) return returnTerm(mkBoolLit(0), m.rest);
    if (ParseOutcome<Matched> m = symbol(s, "()"); m.ok()) return returnTerm(mkUnit(), m.rest);
    if (ParseOutcome<Matched> m = keyword(s, "let"); m.ok()) {
      ParseOutcome<std::string_view> x = identifier(m.rest);
      if (!x.ok()) return returnFailure(hard, x.expect);
      ParseOutcome<Matched> eq = symbol(x.rest, "=");
      if (!eq.ok()) return returnFailure(hard, eq.expect);
      beginForm(f).name = x.value;
      f.step = static_cast<unsigned char>(AtomStep::LetBound);
      return push(Proc::ReadTerm, eq.rest, f.scope);
    }
    if (ParseOutcome<Matched> m = openParen(s); m.ok()) {
      f.step = static_cast<unsigned char>(AtomStep::ParenInner);
      return push(Proc::ReadTerm, m.rest, f.scope);
    }
    if (ParseOutcome<Matched> m = keyword(s, "if"); m.ok()) {
      beginForm(f);
      f.step = static_cast<unsigned char>(AtomStep::IfCondition);
      return push(Proc::ReadTerm, m.rest, f.scope);
    }
    if (ParseOutcome<Matched> m = keyword(s, "fn"); m.ok()) {
      ParseOutcome<Matched> open = openParen(m.rest);
      if (!open.ok()) return returnFailure(hard, open.expect);
      ParseOutcome<std::string_view> x = identifier(open.rest);
      if (!x.ok()) return returnFailure(hard, x.expect);
      ParseOutcome<Matched> colon = symbol(x.rest, ":");
      if (!colon.ok()) return returnFailure(hard, colon.expect);
      beginForm(f).name = x.value;
      f.step = static_cast<unsigned char>(AtomStep::FnType);
      return push(Proc::ReadType, colon.rest, Scope());
    }
    if (ParseOutcome<std::string_view> x = identifier(s); x.ok()) {
      noteLookup(s, x.value);
      if (std::optional<VarId> v = f.scope.lookup(x.value)) return returnTerm(mkVar(*v), x.rest);
      // An unbound name with text after it ends the parse; at the very end
      // of the text it falls through to the catch-all.
      if (!x.rest.empty()) throw ParseError{unboundNameMessage(x.value, x.rest.pos())};
    }
    return returnFailure(hard, ExpectList::at(msg::kExpectExpression, s));
  }

  // Notes, for the attempt in progress, that the name read at x was looked
  // up.
  void noteLookup(CharStream x, std::string_view name) {
    std::int32_t& id = nameAt_[x.index()];
    if (id < 0) {
      auto [it, fresh] = nameIds_.try_emplace(name, static_cast<std::int32_t>(names_.size()));
      if (fresh) names_.push_back(name);
      id = it->second;
    }
    ownMask().add(static_cast<std::size_t>(id));
  }

  // --- types ---------------------------------------------------------------

  void readType(Frame& f) {
    switch (static_cast<TypeStep>(f.step)) {
      case TypeStep::Start:
        f.step = static_cast<unsigned char>(TypeStep::AfterFirst);
        return push(Proc::Modified, f.start, Scope());
      case TypeStep::AfterFirst:
        if (!calleeOk()) return passFailure();
        chain_.push_back(takeType());
        f.cur = result_.rest.index();
        return arrows(f);
      case TypeStep::AfterRight:
        // A broken type after "->" leaves the arrow unread.
        if (!calleeOk()) return finishArrows(f);
        chain_.push_back(takeType());
        f.cur = result_.rest.index();
        return arrows(f);
    }
  }

  void arrows(Frame& f) {
    ParseOutcome<Matched> m = symbol(at(f.cur), "->");
    if (!m.ok()) return finishArrows(f);
    f.step = static_cast<unsigned char>(TypeStep::AfterRight);
    return push(Proc::Modified, m.rest, Scope());
  }

  // m1 -> m2 -> ... -> mk groups to the right.
  void finishArrows(Frame& f) {
    TyconPtr t = std::move(chain_.back());
    for (std::size_t i = chain_.size() - 1; i > f.base; --i) {
      t = makeWrittenArrow(Label::Public, std::move(chain_[i - 1]), std::move(t));
    }
    chain_.resize(f.base);
    return returnType(std::move(t), at(f.cur));
  }

  void modified(Frame& f) {
    switch (static_cast<ModifiedStep>(f.step)) {
      case ModifiedStep::Start: {
        CharStream s = at(f.start);
        for (;;) {
          if (ParseOutcome<Matched> m = keyword(s, "ref"); m.ok()) {
            marks_.push_back(Mark::TypeRef);
            s = m.rest;
          } else if (ParseOutcome<Matched> p = keyword(s, "private"); p.ok()) {
            marks_.push_back(Mark::TypePrivate);
            s = p.rest;
          } else if (ParseOutcome<Matched> q = keyword(s, "public"); q.ok()) {
            marks_.push_back(Mark::TypePublic);
            s = q.rest;
          } else {
            break;
          }
        }
        f.step = static_cast<unsigned char>(ModifiedStep::AfterBase);
        return push(Proc::Base, s, Scope());
      }
      case ModifiedStep::AfterBase: {
        if (!calleeOk()) {
          marks_.resize(f.base);
          return returnFailure(ParseOutcomeKind::SoftFail, result_.expect);
        }
        // The modifier nearest the base type applies first.
        TyconPtr t = takeType();
        for (std::size_t i = marks_.size(); i > f.base; --i) t = applyModifier(marks_[i - 1], t);
        marks_.resize(f.base);
        return returnType(std::move(t), result_.rest);
      }
    }
  }

  void base(Frame& f) {
    const CharStream s = at(f.start);
    switch (static_cast<BaseStep>(f.step)) {
      case BaseStep::Start: {
        if (ParseOutcome<Matched> m = keyword(s, "int"); m.ok()) return returnType(publicInt(), m.rest);
        if (ParseOutcome<Matched> m = keyword(s, "bool"); m.ok()) return returnType(publicBool(), m.rest);
        if (ParseOutcome<Matched> m = keyword(s, "unit"); m.ok()) return returnType(publicUnit(), m.rest);
        if (ParseOutcome<Matched> m = openParen(s); m.ok()) {
          f.step = static_cast<unsigned char>(BaseStep::AfterInner);
          return push(Proc::ReadType, m.rest, Scope());
        }
        return typeCatchAll(s);
      }
      case BaseStep::AfterInner: {
        if (!calleeOk()) return returnFailure(ParseOutcomeKind::HardFail, result_.expect);
        // A missing ")" is not reported here: the catch-all reports the "(".
        ParseOutcome<Matched> close = keyword(result_.rest, ")");
        if (!close.ok()) return typeCatchAll(s);
        return returnType(takeType(), close.rest);
      }
    }
  }

  void typeCatchAll(CharStream s) {
    return returnFailure(ParseOutcomeKind::HardFail, ExpectList::at(msg::kExpectTypeConstructor, s));
  }

  VarCounter* counter_;
  ParserTuning tuning_;
  CharStream origin_;        // the stream the parse was given; indices are into its text
  std::uint32_t positions_;  // text size + 1: every stream index
  // Per (Apply or Atom, index): the last failure there, as an index into
  // records_, or -1. There is at most one record per slot, so records_ never
  // outgrows the capacity reserved for it; the pages it does not use are
  // never touched.
  std::vector<std::int32_t> memo_;
  std::vector<FailureRecord> records_;
  std::vector<std::int32_t> nameAt_;  // per index: the name read there, or -1
  std::unordered_map<std::string_view, std::int32_t> nameIds_;
  std::vector<std::string_view> names_;  // by name id
  std::vector<Frame> stack_;
  std::vector<NameMask> maskPool_;    // entry 0 is the empty mask and stays so
  std::vector<std::uint32_t> masks_;  // per Apply or Atom frame on the stack: its pool entry
  std::vector<FormState> forms_;  // one per Atom frame inside a let, if or fn form
  std::vector<Mark> marks_;
  std::vector<TyconPtr> chain_;
  Result result_;
};

}  // namespace

ParseOutcome<TermPtr> readTerm(CharStream s, const Scope& scope, VarCounter& counter,
                          const ParserTuning& tuning) {
  Result r = Engine(&counter, s, tuning).run(Proc::ReadTerm, scope);
  if (r.kind == ParseOutcomeKind::Success) return ParseOutcome<TermPtr>::success(std::move(r.term), r.rest);
  return r.kind == ParseOutcomeKind::SoftFail ? ParseOutcome<TermPtr>::softFail(r.expect)
                                         : ParseOutcome<TermPtr>::hardFail(r.expect);
}

ParseOutcome<TyconPtr> readType(CharStream s) {
  VarCounter unused;  // types bind no names
  Result r = Engine(&unused, s, ParserTuning()).run(Proc::ReadType);
  if (r.kind == ParseOutcomeKind::Success) return ParseOutcome<TyconPtr>::success(std::move(r.type), r.rest);
  return r.kind == ParseOutcomeKind::SoftFail ? ParseOutcome<TyconPtr>::softFail(r.expect)
                                         : ParseOutcome<TyconPtr>::hardFail(r.expect);
}

std::string unboundNameMessage(std::string_view name, SourcePos next) {
  std::string out = msg::kUnboundName1;
  out += name;
  out += msg::kUnboundName2;
  out += msg::kAt;
  out += std::to_string(next.line);
  out += ':';
  out += std::to_string(next.column);
  return out;
}

ParsedProgram parseProgramWith(std::string_view text, const ParserTuning& tuning) {
  ParsedProgram out;
  VarCounter counter;
  out.flagVar = counter.draw();
  const Scope initial = Scope().insert("flag", out.flagVar);
  const SourceText source(text);
  try {
    ParseOutcome<TermPtr> whole = readTerm(skipSpace(CharStream(source, 0)), initial, counter, tuning);
    if (std::optional<std::string> report = parseReport(whole)) {
      out.report = std::move(*report);
      return out;
    }
    out.ok = true;
    out.term = std::move(whole.value);
  } catch (const ParseError& e) {
    out.report = e.message;
  }
  return out;
}

std::optional<std::string> parseReport(const ParseOutcome<TermPtr>& whole) {
  switch (whole.kind) {
    case ParseOutcomeKind::Success: {
      if (whole.rest.empty()) return std::nullopt;
      // The first unread character is not blank (trailing whitespace was
      // skipped); the message points one character further.
      CharStream second = whole.rest.drop(1);
      if (second.empty()) return std::string(msg::kParseErrorPlain);
      return std::string(msg::kParseErrorExpected) + failString(msg::kExpectEof, second.pos(), second);
    }
    case ParseOutcomeKind::SoftFail:
    case ParseOutcomeKind::HardFail:
      break;
  }
  if (whole.expect.empty()) return std::string(msg::kParseErrorPlain);
  return std::string(msg::kParseErrorExpected) + whole.expect[0].text();
}

}  // namespace varnel
