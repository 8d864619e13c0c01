// The whole pipeline in-process on an undefined secret, under valgrind
// memcheck.
//
// A program whose result depends on the secret (a private bool) is parsed,
// checked, compiled, run and resolved with the secret's bytes marked
// undefined, exactly as the interpreter does in a VARNEL_CT_CHECK build. That
// must give zero memcheck reports. With --canary the program then branches on
// the resolved payload, which must be reported: this shows that the secret's
// undefinedness survives substitution, the store, the outcome tree and the
// masked resolution, so a clean corpus run means something.
#include <cstdio>
#include <cstring>

#include "bigint/bigint.h"
#include "driver/ct.h"
#include "eval/eval.h"
#include "front/parse.h"
#include "check/check.h"

using namespace varnel;

int main(int argc, char** argv) {
  const bool canary = argc > 1 && std::strcmp(argv[1], "--canary") == 0;
  bigintInitConstants();

  unsigned char bytes[2] = {0x00, 0x07};
  VARNEL_CT_SECRET(bytes, sizeof bytes);
  std::uint32_t secret[BIGINT_WORDS];
  bigint_init(secret);
  bigint_read_from_bytes(secret, bytes, sizeof bytes);

  ParsedProgram parsed = parseProgram(
      "let r = ref (0 :> private int) in\n"
      "(if flag = 7 then r := flag * 2 else r := flag + 1);\n"
      "!r = 14");
  if (!parsed.ok) {
    std::printf("parse error: %s\n", parsed.report.c_str());
    return 2;
  }
  TermPtr wrapped = mkLet(parsed.flagVar, mkCoerce(mkIntLit(secret), privateInt()), parsed.term);
  TyconPtr type = checkProgram(wrapped);
  if (tyconToString(*type) != "private bool") {
    std::printf("unexpected type %s\n", tyconToString(*type).c_str());
    return 2;
  }
  Resolved result = resolveOutcome(run(eval(wrapped, BIGINT_SIZE_IN_BYTES), EvalState{}));
  // As the driver does at release: the selected leaf's address is public.
  VARNEL_CT_DECLASSIFY(&result, sizeof result);
  if (result.value->kind != TermKind::BoolLit) {
    std::printf("result is not a bool\n");
    return 2;
  }
  if (canary) {
    // Deliberately reads the secret-derived payload: memcheck must object.
    std::puts(result.value.as<BoolLit>()->value != 0 ? "selected true" : "selected false");
  }
  return 0;
}
