/*
 * Renders a compiled Program as text, one line per code node. dumpProgram writes a header line for
 * each function and then its body tree, indented two blanks per level. codeLine gives a single
 * node's line on its own. Both go through appendNode, so a node reads the same in either. The body
 * is walked with an explicit stack that prints a node before its children a, b, c, each with its
 * whole subtree. Constants show only their value kind.
 */
#include "eval/dump.h"

#include <utility>
#include <vector>

namespace varnel {
namespace {

// Gives the name each code kind has in the dump. A value outside the enum falls through to "?".
const char* kindName(CodeKind kind) {
  switch (kind) {
    case CodeKind::Const:
      return "const";
    case CodeKind::Argument:
      return "argument";
    case CodeKind::Capture:
      return "capture";
    case CodeKind::Local:
      return "local";
    case CodeKind::Lambda:
      return "lambda";
    case CodeKind::App:
      return "app";
    case CodeKind::AppReadyFunction:
      return "app-ready-function";
    case CodeKind::AppReadyArgument:
      return "app-ready-argument";
    case CodeKind::AppReady:
      return "app-ready";
    case CodeKind::Let:
      return "let";
    case CodeKind::LetReady:
      return "let-ready";
    case CodeKind::LetAssign:
      return "let-assign";
    case CodeKind::If:
      return "if";
    case CodeKind::IfReady:
      return "if-ready";
    case CodeKind::IfOrder:
      return "if-order";
    case CodeKind::Ref:
      return "ref";
    case CodeKind::RefReady:
      return "ref-ready";
    case CodeKind::Deref:
      return "deref";
    case CodeKind::DerefReady:
      return "deref-ready";
    case CodeKind::Assign:
      return "assign";
    case CodeKind::AssignReadyTarget:
      return "assign-ready-target";
    case CodeKind::AssignReadyValue:
      return "assign-ready-value";
    case CodeKind::AssignReady:
      return "assign-ready";
    case CodeKind::Operator:
      return "operator";
    case CodeKind::OperatorReadyLeft:
      return "operator-ready-left";
    case CodeKind::OperatorReadyRight:
      return "operator-ready-right";
    case CodeKind::OperatorReady:
      return "operator-ready";
  }
  return "?";
}

}  // namespace

// Unlike kindName, this is declared in the header for other code to use. An out-of-range kind
// gives "?".
const char* valueKindText(ValueKind kind) {
  switch (kind) {
    case ValueKind::Unit:
      return "unit";
    case ValueKind::Bool:
      return "bool";
    case ValueKind::Int:
      return "int";
    case ValueKind::Loc:
      return "loc";
    case ValueKind::Closure:
      return "fn";
    case ValueKind::Choice:
      return "choice";
  }
  return "?";
}

namespace {

// Whether a node of this kind keeps its slot: variables say where they read,
// a `let` where it binds (0: nowhere, the body never reads it).
bool showsSlot(CodeKind kind) {
  return kind == CodeKind::Capture || kind == CodeKind::Local || kind == CodeKind::Let ||
         kind == CodeKind::LetReady || kind == CodeKind::LetAssign;
}

// The kinds whose line also carries the operator's text.
bool isOperator(CodeKind kind) {
  return kind == CodeKind::Operator || kind == CodeKind::OperatorReadyLeft || kind == CodeKind::OperatorReadyRight ||
         kind == CodeKind::OperatorReady;
}

// Appends `label` and the number n. (Built by appending: GCC 12 warns
// falsely on `" " + std::to_string(n)`.)
void appendNumber(std::string& out, const char* label, std::uint64_t n) {
  out += label;
  out += std::to_string(n);
}

// One node: its kind and every decision recorded on it.
void appendNode(std::string& out, const Code& c) {
  out += kindName(c.kind);
  if (isOperator(c.kind)) {
    out += " ";
    // The operator is stored as a raw number and is cast back to Operator before it is named.
    out += operatorText(static_cast<Operator>(c.op));
  }
  if (c.kind == CodeKind::Const) {
    out += " ";
    // A Const with no constant prints "none". Otherwise it prints the value's kind, never its
    // contents.
    out += c.constant ? valueKindText(c.constant->kind) : "none";
  }
  if (showsSlot(c.kind)) appendNumber(out, " slot ", c.slot);
  if (c.direct != 0) appendNumber(out, " direct ", c.direct);
  if (c.readySides & kThenReady) out += " then-ready";
  if (c.readySides & kElseReady) out += " else-ready";
  if (c.publicCondition) out += " public";
  const FunctionCode* function = c.function;
  // A constant closure names the function it holds in place of c.function, so a literal function
  // value still shows which function it builds.
  if (c.kind == CodeKind::Const && c.constant && c.constant->kind == ValueKind::Closure) {
    function = static_cast<const ClosureValue&>(*c.constant).function;
  }
  // Functions are named by their index, not by address, so the text does not vary with where they
  // were allocated.
  if (function != nullptr) appendNumber(out, " function ", function->index);
  if (c.kind == CodeKind::Lambda) {
    out += " captures [";
    // Each capture shows where it is read from, as its kind and slot, e.g. "captures [local 2,
    // capture 0]".
    for (std::size_t i = 0; i < c.captures.size(); ++i) {
      if (i > 0) out += ", ";
      out += kindName(c.captures[i].kind);
      appendNumber(out, " ", c.captures[i].slot);
    }
    out += "]";
  }
}

class Dumper {
 public:
  std::string run(const Program& program) {
    for (const auto& f : program.functions) {
      appendNumber(out_, "function ", f->index);
      // This is a pointer comparison: program.main points at one of the functions the program
      // owns.
      if (f.get() == program.main) out_ += " (main)";
      appendNumber(out_, ": frame ", f->frameSize);
      if (f->direct) out_ += " direct";
      out_ += "\n";
      // Body nodes start at depth 1, so the root sits two blanks under its header line.
      node(f->body, 1);
    }
    return std::move(out_);
  }

 private:
  // An explicit stack: a program's nesting may be as deep as its text.
  void node(const Code* root, int depth) {
    // Each entry pairs a node with its depth, since the depth cannot be recovered from the stack's
    // size.
    std::vector<std::pair<const Code*, int>> stack{{root, depth}};
    while (!stack.empty()) {
      auto [c, d] = stack.back();
      stack.pop_back();
      line(*c, d);
      // The children are pushed c, b, a, so a is popped first. Its whole subtree prints before b
      // and then c.
      for (const Code* child : {c->c, c->b, c->a}) {
        if (child != nullptr) stack.emplace_back(child, d + 1);
      }
    }
  }

  void line(const Code& c, int depth) {
    // Depth d gives 2·d blanks, e.g. depth 3 gives six.
    out_.append(static_cast<std::size_t>(2 * depth), ' ');
    appendNode(out_, c);
    out_ += "\n";
  }

  std::string out_;
};

}  // namespace

// A fresh Dumper is made for each call, so its output buffer always starts empty.
std::string dumpProgram(const Program& program) { return Dumper().run(program); }

std::string codeLine(const Code& code) {
  std::string line;
  appendNode(line, code);
  return line;
}

}  // namespace varnel
