// Compact renderings of parsed trees for the front-end tests.
//
// Terms print as S-expressions with every binder and variable shown by its
// number (v0 is flag), so a single string pins the shape, the grouping and
// the numbering at once. Types print as the user sees them ("private " prefix,
// "ref(...)", every arrow parenthesised), and an arrow whose effect differs
// from its label is marked with "~effect", which a correctly built written
// type never shows.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "bigint/bigint_text.h"
#include "lang/term.h"
#include "lang/tycon.h"

namespace varnel::testing {

inline std::string typeText(const Tycon& t) {
  std::string out = t.label == Label::Private ? "private " : "";
  if (std::holds_alternative<TyUnit>(t.shape)) return out + "unit";
  if (std::holds_alternative<TyBool>(t.shape)) return out + "bool";
  if (std::holds_alternative<TyInt>(t.shape)) return out + "int";
  if (const auto* r = std::get_if<TyRef>(&t.shape)) return out + "ref(" + typeText(*r->element) + ")";
  const auto& a = std::get<TyArrow>(t.shape);
  out += "(" + typeText(*a.domain) + " -> " + typeText(*a.codomain) + ")";
  if (a.effect != t.label) out += a.effect == Label::Private ? "~private" : "~public";
  return out;
}

// Recursive: meant for the small trees of table tests.
inline std::string termText(const TermPtr& t) {
  auto v = [](VarId id) { return std::string("v").append(std::to_string(id)); };
  switch (t->kind) {
    case TermKind::Unit:
      return "()";
    case TermKind::BoolLit:
      return t.as<BoolLit>()->value ? "true" : "false";
    case TermKind::IntLit:
      return bigintToDecimalVariableTime(t.as<IntLit>()->value);
    case TermKind::Var:
      return v(t.as<Var>()->id);
    case TermKind::Lambda: {
      auto l = t.as<Lambda>();
      return "(fn " + v(l->param) + " : " + typeText(*l->paramType) + " " + termText(l->body) + ")";
    }
    case TermKind::App: {
      auto a = t.as<App>();
      return "(app " + termText(a->function) + " " + termText(a->argument) + ")";
    }
    case TermKind::Let: {
      auto l = t.as<Let>();
      return "(let " + v(l->var) + " " + termText(l->bound) + " " + termText(l->body) + ")";
    }
    case TermKind::If: {
      auto i = t.as<If>();
      return "(if " + termText(i->condition) + " " + termText(i->thenBranch) + " " + termText(i->elseBranch) + ")";
    }
    case TermKind::Ref:
      return "(ref " + termText(t.as<Ref>()->init) + ")";
    case TermKind::Deref:
      return "(! " + termText(t.as<Deref>()->target) + ")";
    case TermKind::Assign: {
      auto a = t.as<Assign>();
      return "(:= " + termText(a->target) + " " + termText(a->newValue) + ")";
    }
    case TermKind::ArithOp: {
      auto a = t.as<ArithOp>();
      return std::string("(") + std::string(operatorText(a->op)) + " " + termText(a->left) + " " + termText(a->right) +
             ")";
    }
    case TermKind::CompareOp: {
      auto c = t.as<CompareOp>();
      return std::string("(") + std::string(operatorText(c->op)) + " " + termText(c->left) + " " + termText(c->right) +
             ")";
    }
    case TermKind::Coerce: {
      auto c = t.as<Coerce>();
      return "(:> " + termText(c->expr) + " " + typeText(*c->targetType) + ")";
    }
  }
  return "?";
}

// termText with the variable numbers renamed in order of first appearance:
// equal for two trees that differ only in the numbers their binders drew.
inline std::string canonicalTermText(const TermPtr& t) {
  std::string text = termText(t), out;
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < text.size();) {
    bool var = text[i] == 'v' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9' &&
               (i == 0 || text[i - 1] == ' ' || text[i - 1] == '(');
    if (!var) {
      out += text[i++];
      continue;
    }
    std::size_t j = i + 1;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    std::string id = text.substr(i, j - i);
    std::size_t k = 0;
    while (k < seen.size() && seen[k] != id) ++k;
    if (k == seen.size()) seen.push_back(id);
    out += '#';
    out += std::to_string(k);
    i = j;
  }
  return out;
}

}  // namespace varnel::testing
