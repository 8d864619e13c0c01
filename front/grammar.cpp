#include "front/grammar.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "front/engine.h"
#include "front/front.h"
#include "front/matchers.h"
#include "front/report.h"
#include "lang/messages.h"

namespace varnel {
namespace {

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

template <class Step>
unsigned char stepCode(Step s) {
  return static_cast<unsigned char>(s);
}

// Prefix operators of terms and modifiers of types, recorded on a side stack
// while the operand after them is parsed.
enum class Mark : unsigned char { Deref, Ref, TypeRef, TypePrivate, TypePublic };
// A mark and the index of its first character.
struct MarkAt {
  Mark mark;
  std::uint32_t at;
};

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

// The parts of a "let", "if" or "fn" form an Atom frame holds while it
// reads the next part.
struct FormState {
  std::string_view name;  // the let or fn binder
  std::uint32_t nameAt = 0;
  std::uint32_t typeAt = 0;  // where the parameter type of a fn starts
  VarId var = 0;             // its number
  TermPtr part;              // the bound term of a let, the condition of an if
  TermPtr part2;             // the then branch of an if
  TyconPtr type;             // the parameter type of a fn
  CharStream typeEnd;        // the text after that type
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

// The procedures, with the side stacks that only some of them need: marks
// (Apply, Modified: ProcFrame::base is where the frame's marks start), the
// arrow chain (ReadType: where its chain starts) and form states (Atom
// inside a let, if or fn form: its entry, else kNoPlace). Every procedure
// ends in a call or a return of the engine (see front/engine.h).
class Grammar {
 public:
  Grammar(CharStream origin, VarCounter* counter, const ParserTuning& tuning, SourceMap* map)
      : engine_(origin, tuning), counter_(counter), map_(map) {}

  ProcOutcome run(Proc root, const Scope& scope) {
    call(root, engine_.origin().index(), scope, 1);
    return engine_.loop(*this);
  }

  void step(ProcFrame& f) {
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

 private:
  CharStream at(std::uint32_t index) const { return engine_.at(index); }
  const ProcOutcome& callee() const { return engine_.callee(); }

  // --- the source map (only when one is kept) ------------------------------

  // [begin, rest) without the blanks before rest.
  SourceSpan spanTo(std::uint32_t begin, CharStream rest) const {
    std::uint32_t end = rest.index();
    const std::string_view text = at(0).remaining();
    while (end > begin && isBlank(static_cast<unsigned char>(text[end - 1]))) --end;
    return SourceSpan{begin, end};
  }
  void mapTerm(const TermPtr& t, std::uint32_t begin, CharStream rest) {
    if (map_ != nullptr) map_->terms[t.get()] = spanTo(begin, rest);
  }
  void mapType(const TermPtr& t, std::uint32_t begin, CharStream rest) {
    if (map_ != nullptr) map_->types[t.get()] = spanTo(begin, rest);
  }
  // A name found unbound at `at`, kept with the names of `scope`.
  void noteUnbound(std::string_view name, CharStream at, const Scope& scope) {
    if (map_ == nullptr) return;
    SourceMap::Unbound u{std::string(name), {at.index(), at.index() + static_cast<std::uint32_t>(name.size())}, {}};
    for (std::string_view n : scope.names()) u.inScope.emplace_back(n);
    map_->unbound = std::move(u);
  }
  void mapBinder(const FormState& st, BinderKind kind) {
    if (map_ == nullptr) return;
    const auto at = st.nameAt;
    map_->binders[st.var] =
        SourceBinder{std::string(st.name), SourceSpan{at, at + static_cast<std::uint32_t>(st.name.size())}, kind};
  }
  // A term built here and returned with `rest` after it.
  void returnMapped(TermPtr t, std::uint32_t begin, CharStream rest) {
    mapTerm(t, begin, rest);
    return engine_.returnTerm(std::move(t), rest);
  }

  // Calls p; a frame that is pushed gets its place on its side stack.
  void call(Proc p, std::uint32_t start, Scope scope, unsigned level = 0) {
    ProcFrame* f = engine_.call(p, start, std::move(scope), level);
    if (f == nullptr) return;
    switch (p) {
      case Proc::Apply:
      case Proc::Modified:
        f->base = static_cast<std::uint32_t>(marks_.size());
        break;
      case Proc::ReadType:
        f->base = static_cast<std::uint32_t>(chain_.size());
        break;
      case Proc::ReadTerm:
      case Proc::Level:
      case Proc::Atom:
      case Proc::Base:
        break;
    }
  }
  void call(Proc p, CharStream s, Scope scope, unsigned level = 0) { call(p, s.index(), std::move(scope), level); }

  // --- terms -------------------------------------------------------------

  // term = level1 { ":>" type }
  // A broken type after ":>" makes the whole term fail softly.
  void readTerm(ProcFrame& f) {
    switch (static_cast<TermStep>(f.step)) {
      case TermStep::Start:
        f.step = stepCode(TermStep::AfterLevel);
        return call(Proc::Level, f.start, f.scope, 1);
      case TermStep::AfterLevel:
        if (!engine_.calleeOk()) return engine_.passFailure();
        f.acc = engine_.takeTerm();
        f.cur = callee().rest.index();
        return coercions(f);
      case TermStep::AfterType:
        if (!engine_.calleeOk()) return engine_.returnFailure(ParseOutcomeKind::SoftFail, callee().expect);
        f.acc = mkCoerce(std::move(f.acc), engine_.takeType());
        if (map_ != nullptr) {
          // The type starts after the ":>" at f.cur and the blanks after it.
          mapType(f.acc, skipSpace(at(f.cur).drop(2)).index(), callee().rest);
          mapTerm(f.acc, f.start, callee().rest);
        }
        f.cur = callee().rest.index();
        return coercions(f);
    }
  }

  void coercions(ProcFrame& f) {
    ParseOutcome<Matched> m = symbol(at(f.cur), ":>");
    if (!m.ok()) return engine_.returnTerm(std::move(f.acc), at(f.cur));
    f.step = stepCode(TermStep::AfterType);
    return call(Proc::ReadType, m.rest, Scope());
  }

  // level1 = level2 { ";" level2 }
  // level2 = level3 { ( ":=" | "=" | "<=" | ">=" | ">" | "<" ) level3 }
  // level3 = level4 { ( "+" | "-" ) level4 }
  // level4 = apply { ( "*" | "/" | "%" ) apply }
  // Left to right; a right operand that cannot be read leaves its operator
  // unread, and a failed first operand is the level's failure.
  void level(ProcFrame& f) {
    switch (static_cast<LevelStep>(f.step)) {
      case LevelStep::Start:
        f.step = stepCode(LevelStep::AfterFirst);
        return operand(f, f.start);
      case LevelStep::AfterFirst:
        if (!engine_.calleeOk()) return engine_.passFailure();
        f.acc = engine_.takeTerm();
        f.cur = callee().rest.index();
        return operators(f);
      case LevelStep::AfterRight:
        if (!engine_.calleeOk()) return engine_.returnTerm(std::move(f.acc), at(f.cur));
        f.acc = combine(kLevels[f.level - 1][f.choice].op, std::move(f.acc), engine_.takeTerm());
        mapTerm(f.acc, f.start, callee().rest);
        f.cur = callee().rest.index();
        return operators(f);
    }
  }

  void operand(ProcFrame& f, std::uint32_t s) {
    if (f.level < 4) return call(Proc::Level, s, f.scope, f.level + 1u);
    return call(Proc::Apply, s, f.scope);
  }

  void operators(ProcFrame& f) {
    std::span<const OpText> ops = kLevels[f.level - 1];
    for (std::size_t i = 0; i < ops.size(); ++i) {
      ParseOutcome<Matched> m = symbol(at(f.cur), ops[i].text);
      if (m.ok()) {
        f.choice = static_cast<unsigned char>(i);
        f.step = stepCode(LevelStep::AfterRight);
        return operand(f, m.rest.index());
      }
    }
    return engine_.returnTerm(std::move(f.acc), at(f.cur));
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

  // prefix = "!" | "ref"
  // Reads prefixes onto the mark stack; never fails.
  CharStream prefixes(CharStream s) {
    for (;;) {
      if (ParseOutcome<Matched> m = symbol(s, "!"); m.ok()) {
        marks_.push_back(MarkAt{Mark::Deref, s.index()});
        s = m.rest;
      } else if (ParseOutcome<Matched> r = keyword(s, "ref"); r.ok()) {
        marks_.push_back(MarkAt{Mark::Ref, s.index()});
        s = r.rest;
      } else {
        return s;
      }
    }
  }

  // Wraps t, which ends before `rest`, in the prefixes above `base`, the
  // last one read innermost, and drops them from the mark stack.
  TermPtr wrapPrefixes(TermPtr t, std::uint32_t base, CharStream rest) {
    for (std::size_t i = marks_.size(); i > base; --i) {
      t = marks_[i - 1].mark == Mark::Deref ? mkDeref(std::move(t)) : mkRef(std::move(t));
      mapTerm(t, marks_[i - 1].at, rest);
    }
    marks_.resize(base);
    return t;
  }

  // apply = { prefix } atom { { prefix } atom }
  // Application groups to the left; each prefix applies to the atom after
  // it. The arguments end at the first atom that cannot be read, unless
  // prefixes precede it: prefixes that precede no atom break the whole
  // application (softly, with the atom's failure).
  void apply(ProcFrame& f) {
    switch (static_cast<ApplyStep>(f.step)) {
      case ApplyStep::Start: {
        CharStream s = prefixes(at(f.start));
        f.step = stepCode(ApplyStep::AfterHead);
        return call(Proc::Atom, s, f.scope);
      }
      case ApplyStep::AfterHead:
        if (!engine_.calleeOk()) {
          marks_.resize(f.base);
          return engine_.returnFailure(ParseOutcomeKind::SoftFail, callee().expect);
        }
        f.acc = wrapPrefixes(engine_.takeTerm(), f.base, callee().rest);
        f.cur = callee().rest.index();
        return nextArgument(f);
      case ApplyStep::AfterArgument: {
        if (engine_.calleeOk()) {
          TermPtr arg = wrapPrefixes(engine_.takeTerm(), f.base, callee().rest);
          f.acc = mkApp(std::move(f.acc), std::move(arg));
          mapTerm(f.acc, f.start, callee().rest);
          f.cur = callee().rest.index();
          return nextArgument(f);
        }
        bool hadPrefix = marks_.size() > f.base;
        marks_.resize(f.base);
        if (!hadPrefix) return engine_.returnTerm(std::move(f.acc), at(f.cur));
        return engine_.returnFailure(ParseOutcomeKind::SoftFail, callee().expect);
      }
    }
  }

  void nextArgument(ProcFrame& f) {
    CharStream s = prefixes(at(f.cur));
    f.step = stepCode(ApplyStep::AfterArgument);
    return call(Proc::Atom, s, f.scope);
  }

  // atom = integer | "true" | "false" | "()"
  //      | "let" ident "=" term "in" term
  //      | "(" term ")"
  //      | "if" term "then" term "else" term
  //      | "fn" "(" ident ":" type ")" "=>" term
  //      | ident
  // Alternatives in that order. A failed first token hands over to the next
  // alternative; once the first token of "let", "(", "if" or "fn" is read,
  // any later failure is hard. Nothing matching is a hard failure expecting
  // an expression. A let or fn body is read with the binder added to the
  // scope under a fresh number; the "(" of "(" term ")" and of "fn" is never
  // directly followed by ")".
  void atom(ProcFrame& f) {
    const ParseOutcomeKind hard = ParseOutcomeKind::HardFail;
    switch (static_cast<AtomStep>(f.step)) {
      case AtomStep::Start:
        return chooseAtom(f);
      case AtomStep::LetBound: {
        if (!engine_.calleeOk()) return breakForm(callee().expect);
        FormState& st = form(f);
        st.part = engine_.takeTerm();
        ParseOutcome<Matched> in = keyword(callee().rest, "in");
        if (!in.ok()) return breakForm(in.expect);
        st.var = counter_->draw();
        mapBinder(st, BinderKind::Let);
        f.step = stepCode(AtomStep::LetBody);
        return call(Proc::ReadTerm, in.rest, f.scope.insert(st.name, st.var));
      }
      case AtomStep::LetBody: {
        if (!engine_.calleeOk()) return breakForm(callee().expect);
        FormState& st = form(f);
        return endForm(mkLet(st.var, std::move(st.part), engine_.takeTerm()), f.start, callee().rest);
      }
      case AtomStep::ParenInner: {
        if (!engine_.calleeOk()) return engine_.returnFailure(hard, callee().expect);
        ParseOutcome<Matched> close = keyword(callee().rest, ")");
        if (!close.ok()) return engine_.returnFailure(hard, close.expect);
        return engine_.returnTerm(engine_.takeTerm(), close.rest);
      }
      case AtomStep::IfCondition: {
        if (!engine_.calleeOk()) return breakForm(callee().expect);
        form(f).part = engine_.takeTerm();
        ParseOutcome<Matched> then = keyword(callee().rest, "then");
        if (!then.ok()) return breakForm(then.expect);
        f.step = stepCode(AtomStep::IfThen);
        return call(Proc::ReadTerm, then.rest, f.scope);
      }
      case AtomStep::IfThen: {
        if (!engine_.calleeOk()) return breakForm(callee().expect);
        form(f).part2 = engine_.takeTerm();
        ParseOutcome<Matched> els = keyword(callee().rest, "else");
        if (!els.ok()) return breakForm(els.expect);
        f.step = stepCode(AtomStep::IfElse);
        return call(Proc::ReadTerm, els.rest, f.scope);
      }
      case AtomStep::IfElse: {
        if (!engine_.calleeOk()) return breakForm(callee().expect);
        FormState& st = form(f);
        return endForm(mkIf(std::move(st.part), std::move(st.part2), engine_.takeTerm()), f.start, callee().rest);
      }
      case AtomStep::FnType: {
        if (!engine_.calleeOk()) return breakForm(callee().expect);
        FormState& st = form(f);
        st.type = engine_.takeType();
        st.typeEnd = callee().rest;
        ParseOutcome<Matched> close = symbol(callee().rest, ")");
        if (!close.ok()) return breakForm(close.expect);
        ParseOutcome<Matched> arrow = symbol(close.rest, "=>");
        if (!arrow.ok()) return breakForm(arrow.expect);
        st.var = counter_->draw();
        mapBinder(st, BinderKind::Parameter);
        f.step = stepCode(AtomStep::FnBody);
        return call(Proc::ReadTerm, arrow.rest, f.scope.insert(st.name, st.var));
      }
      case AtomStep::FnBody: {
        if (!engine_.calleeOk()) return breakForm(callee().expect);
        FormState& st = form(f);
        TermPtr fn = mkLambda(st.var, std::move(st.type), engine_.takeTerm());
        mapType(fn, st.typeAt, st.typeEnd);
        return endForm(std::move(fn), f.start, callee().rest);
      }
    }
  }

  void chooseAtom(ProcFrame& f) {
    const ParseOutcomeKind hard = ParseOutcomeKind::HardFail;
    const CharStream s = at(f.start);
    if (ParseOutcome<BigIntBuffer> n = integerLiteral(s); n.ok()) {
      return returnMapped(mkIntLit(n.value.data()), f.start, n.rest);
    }
    if (ParseOutcome<Matched> m = keyword(s, "true"); m.ok()) return returnMapped(mkBoolLit(1), f.start, m.rest);
    if (ParseOutcome<Matched> m = keyword(s, "false"); m.ok()) return returnMapped(mkBoolLit(0), f.start, m.rest);
    if (ParseOutcome<Matched> m = symbol(s, "()"); m.ok()) return returnMapped(mkUnit(), f.start, m.rest);
    if (ParseOutcome<Matched> m = keyword(s, "let"); m.ok()) {
      ParseOutcome<std::string_view> x = identifier(m.rest);
      if (!x.ok()) return engine_.returnFailure(hard, x.expect);
      ParseOutcome<Matched> eq = symbol(x.rest, "=");
      if (!eq.ok()) return engine_.returnFailure(hard, eq.expect);
      FormState& st = beginForm(f);
      st.name = x.value;
      st.nameAt = m.rest.index();
      f.step = stepCode(AtomStep::LetBound);
      return call(Proc::ReadTerm, eq.rest, f.scope);
    }
    if (ParseOutcome<Matched> m = openParen(s); m.ok()) {
      f.step = stepCode(AtomStep::ParenInner);
      return call(Proc::ReadTerm, m.rest, f.scope);
    }
    if (ParseOutcome<Matched> m = keyword(s, "if"); m.ok()) {
      beginForm(f);
      f.step = stepCode(AtomStep::IfCondition);
      return call(Proc::ReadTerm, m.rest, f.scope);
    }
    if (ParseOutcome<Matched> m = keyword(s, "fn"); m.ok()) {
      ParseOutcome<Matched> open = openParen(m.rest);
      if (!open.ok()) return engine_.returnFailure(hard, open.expect);
      ParseOutcome<std::string_view> x = identifier(open.rest);
      if (!x.ok()) return engine_.returnFailure(hard, x.expect);
      ParseOutcome<Matched> colon = symbol(x.rest, ":");
      if (!colon.ok()) return engine_.returnFailure(hard, colon.expect);
      FormState& st = beginForm(f);
      st.name = x.value;
      st.nameAt = open.rest.index();
      st.typeAt = colon.rest.index();
      f.step = stepCode(AtomStep::FnType);
      return call(Proc::ReadType, colon.rest, Scope());
    }
    if (ParseOutcome<std::string_view> x = identifier(s); x.ok()) {
      engine_.noteLookup(s, x.value);
      if (std::optional<VarId> v = f.scope.lookup(x.value)) return returnMapped(mkVar(*v), f.start, x.rest);
      // An unbound name with text after it ends the parse; at the very end
      // of the text it falls through to the catch-all.
      noteUnbound(x.value, s, f.scope);
      if (!x.rest.empty()) raiseParseRefusal(unboundName(x.value, x.rest));
    }
    return engine_.returnFailure(hard, expectAt(msg::kExpectExpression, s));
  }

  // Gives frame f a form state for the let, if or fn form it has started;
  // the state lives until the frame returns (endForm, breakForm).
  FormState& beginForm(ProcFrame& f) {
    f.base = static_cast<std::uint32_t>(forms_.size());
    return forms_.emplace_back();
  }
  FormState& form(const ProcFrame& f) { return forms_[f.base]; }
  void endForm(TermPtr t, std::uint32_t begin, CharStream rest) {
    forms_.pop_back();
    return returnMapped(std::move(t), begin, rest);
  }
  void breakForm(std::optional<Expectation> e) {
    forms_.pop_back();
    return engine_.returnFailure(ParseOutcomeKind::HardFail, e);
  }

  // --- types ---------------------------------------------------------------

  // type = modified { "->" modified }
  // m1 -> m2 -> ... -> mk groups to the right; a broken type after "->"
  // leaves the arrow unread.
  void readType(ProcFrame& f) {
    switch (static_cast<TypeStep>(f.step)) {
      case TypeStep::Start:
        f.step = stepCode(TypeStep::AfterFirst);
        return call(Proc::Modified, f.start, Scope());
      case TypeStep::AfterFirst:
        if (!engine_.calleeOk()) return engine_.passFailure();
        chain_.push_back(engine_.takeType());
        f.cur = callee().rest.index();
        return arrows(f);
      case TypeStep::AfterRight:
        if (!engine_.calleeOk()) return finishArrows(f);
        chain_.push_back(engine_.takeType());
        f.cur = callee().rest.index();
        return arrows(f);
    }
  }

  void arrows(ProcFrame& f) {
    ParseOutcome<Matched> m = symbol(at(f.cur), "->");
    if (!m.ok()) return finishArrows(f);
    f.step = stepCode(TypeStep::AfterRight);
    return call(Proc::Modified, m.rest, Scope());
  }

  void finishArrows(ProcFrame& f) {
    TyconPtr t = std::move(chain_.back());
    for (std::size_t i = chain_.size() - 1; i > f.base; --i) {
      t = makeWrittenArrow(Label::Public, std::move(chain_[i - 1]), std::move(t));
    }
    chain_.resize(f.base);
    return engine_.returnType(std::move(t), at(f.cur));
  }

  // modified = { "ref" | "private" | "public" } base
  // The modifier nearest the base type applies first; a failed base type is
  // a soft failure of the whole.
  void modified(ProcFrame& f) {
    switch (static_cast<ModifiedStep>(f.step)) {
      case ModifiedStep::Start: {
        CharStream s = at(f.start);
        for (;;) {
          if (ParseOutcome<Matched> m = keyword(s, "ref"); m.ok()) {
            marks_.push_back(MarkAt{Mark::TypeRef, s.index()});
            s = m.rest;
          } else if (ParseOutcome<Matched> p = keyword(s, "private"); p.ok()) {
            marks_.push_back(MarkAt{Mark::TypePrivate, s.index()});
            s = p.rest;
          } else if (ParseOutcome<Matched> q = keyword(s, "public"); q.ok()) {
            marks_.push_back(MarkAt{Mark::TypePublic, s.index()});
            s = q.rest;
          } else {
            break;
          }
        }
        f.step = stepCode(ModifiedStep::AfterBase);
        return call(Proc::Base, s, Scope());
      }
      case ModifiedStep::AfterBase: {
        if (!engine_.calleeOk()) {
          marks_.resize(f.base);
          return engine_.returnFailure(ParseOutcomeKind::SoftFail, callee().expect);
        }
        TyconPtr t = engine_.takeType();
        for (std::size_t i = marks_.size(); i > f.base; --i) t = applyModifier(marks_[i - 1].mark, t);
        marks_.resize(f.base);
        return engine_.returnType(std::move(t), callee().rest);
      }
    }
  }

  // base = "int" | "bool" | "unit" | "(" type ")"
  // Failures are hard. A missing ")" is reported at the "(" (as the
  // catch-all, expecting a type constructor), not at the missing ")".
  void base(ProcFrame& f) {
    const CharStream s = at(f.start);
    switch (static_cast<BaseStep>(f.step)) {
      case BaseStep::Start: {
        if (ParseOutcome<Matched> m = keyword(s, "int"); m.ok()) return engine_.returnType(publicInt(), m.rest);
        if (ParseOutcome<Matched> m = keyword(s, "bool"); m.ok()) return engine_.returnType(publicBool(), m.rest);
        if (ParseOutcome<Matched> m = keyword(s, "unit"); m.ok()) return engine_.returnType(publicUnit(), m.rest);
        if (ParseOutcome<Matched> m = openParen(s); m.ok()) {
          f.step = stepCode(BaseStep::AfterInner);
          return call(Proc::ReadType, m.rest, Scope());
        }
        return typeCatchAll(s);
      }
      case BaseStep::AfterInner: {
        if (!engine_.calleeOk()) return engine_.returnFailure(ParseOutcomeKind::HardFail, callee().expect);
        ParseOutcome<Matched> close = keyword(callee().rest, ")");
        if (!close.ok()) return typeCatchAll(s);
        return engine_.returnType(engine_.takeType(), close.rest);
      }
    }
  }

  void typeCatchAll(CharStream s) {
    return engine_.returnFailure(ParseOutcomeKind::HardFail, expectAt(msg::kExpectTypeConstructor, s));
  }

  ParseEngine engine_;
  VarCounter* counter_;
  SourceMap* map_;
  std::vector<FormState> forms_;  // one per Atom frame inside a let, if or fn form
  std::vector<MarkAt> marks_;
  std::vector<TyconPtr> chain_;
};

// The typed outcome of a root procedure, taken from the result register.
template <class T>
ParseOutcome<T> outcomeOf(ProcOutcome& r, T ProcOutcome::*value) {
  switch (r.kind) {
    case ParseOutcomeKind::Success:
      return ParseOutcome<T>::success(std::move(r.*value), r.rest);
    case ParseOutcomeKind::SoftFail:
      return ParseOutcome<T>::softFail(r.expect);
    case ParseOutcomeKind::HardFail:
      break;
  }
  return ParseOutcome<T>::hardFail(r.expect);
}

}  // namespace

ParseOutcome<TermPtr> readTerm(CharStream s, const Scope& scope, VarCounter& counter, const ParserTuning& tuning,
                               SourceMap* map) {
  ProcOutcome r = Grammar(s, &counter, tuning, map).run(Proc::ReadTerm, scope);
  return outcomeOf(r, &ProcOutcome::term);
}

ParseOutcome<TyconPtr> readType(CharStream s) {
  VarCounter unused;  // types bind no names
  ProcOutcome r = Grammar(s, &unused, ParserTuning(), nullptr).run(Proc::ReadType, Scope());
  return outcomeOf(r, &ProcOutcome::type);
}

}  // namespace varnel
