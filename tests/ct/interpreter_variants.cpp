// Runs like the interpreter's, in two variants for the constant-time
// checks. Both read ./flag.txt into the secret's fixed buffer and standard
// input under the interpreter's bounds, run runPipeline on them and write
// the report, as varnel does.
//
// ct_leaky_load (VARNEL_VARIANT_LEAKY_LOAD), the canary of access_traces.py: right
// after reading the secret it makes the mistake the evaluator's printer once
// made: it chooses between two objects by a mask made from secret data (here
// the secret's lowest bit), with no branch, and then reads through the
// chosen pointer. The same instructions run for every secret and the loaded
// byte goes nowhere, so the instruction count is the same and memcheck
// (which is not told about the bytes read here) stays quiet; only the
// address of that one load differs, by a cache line. access_traces.py must
// report exactly that load as the first difference between a secret with an
// even last byte and one with an odd last byte.
//
// ct_run_twice (VARNEL_VARIANT_RUN_TWICE): runs the pipeline twice in the one
// process and writes the report once, after checking that the two agree
// (status 3 if not). The second run starts from the heap and the pool that
// the first run's work and teardown left, so equal instruction counts and
// traces for this process mean that a run's teardown does not depend on the
// secret either.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/fdwrite.h"
#include "bigint/bigint_checking.h"
#include "pipeline/limits.h"
#include "pipeline/pipeline.h"

namespace {

#ifdef VARNEL_VARIANT_LEAKY_LOAD
// Two objects a cache line apart, standing for two paths' cells.
alignas(64) unsigned char cells[128];
volatile unsigned char sink;

// Not inlined, so that the trace checker can name it as the place of the
// first difference.
__attribute__((noinline)) void readSelectedByLowestBit(unsigned char last) {
  const auto mask = std::uintptr_t{0} - static_cast<std::uintptr_t>(last & 1u);
  const auto even = reinterpret_cast<std::uintptr_t>(&cells[0]);
  const auto odd = reinterpret_cast<std::uintptr_t>(&cells[64]);
  const auto* selected = reinterpret_cast<const volatile unsigned char*>((odd & mask) | (even & ~mask));
  sink = *selected;
}
#endif

// One read, repeated while interrupted; -1 on failure.
ssize_t readOnce(int fd, unsigned char* at, std::size_t room) {
  for (;;) {
    ssize_t n = read(fd, at, room);
    if (n >= 0 || errno != EINTR) return n;
  }
}

[[noreturn]] void fail(const char* what) {
  varnel::writeAll(1, what, std::strlen(what));
  _exit(2);
}

}  // namespace

int main() {
  if (const char* fast = std::getenv("VARNEL_CT_FAST_INTEGERS"); fast != nullptr && std::strcmp(fast, "1") == 0) {
    varnel::bigint_assume_fast_routines();
  }
  varnel::pipelineInit();

  // The secret as the interpreter's intake reads it, with the same calls
  // for every length: a first read that never ends the reading, then reads
  // until one returns nothing.
  varnel::SecretBytes secret;
  const int fd = open("flag.txt", O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open flag.txt\n");
  ssize_t n = readOnce(fd, secret.buffer.data(), secret.buffer.size());
  if (n < 0) fail("cannot read flag.txt\n");
  secret.length = static_cast<std::size_t>(n);
  do {
    n = readOnce(fd, secret.buffer.data() + secret.length, secret.buffer.size() - secret.length);
    if (n < 0) fail("cannot read flag.txt\n");
    secret.length += static_cast<std::size_t>(n);
  } while (n != 0);
  close(fd);

#ifdef VARNEL_VARIANT_LEAKY_LOAD
  // The leak: the last byte of the buffer (the number's lowest byte for a
  // full secret; 0 for the empty one) picks the object read.
  readSelectedByLowestBit(secret.buffer[secret.buffer.size() - 1]);
#endif

  std::string text(varnel::SOURCE_MAX_BYTES, '\0');
  std::size_t got = 0;
  for (;;) {
    n = readOnce(0, reinterpret_cast<unsigned char*>(text.data()) + got, text.size() - got);
    if (n < 0) fail("cannot read standard input\n");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);

  const varnel::Report report = varnel::runPipeline(text, secret);
#ifdef VARNEL_VARIANT_RUN_TWICE
  const varnel::Report again = varnel::runPipeline(text, secret);
  if (again.text != report.text || again.status != report.status) fail("the second run's report differs\n");
#endif
  varnel::writeAll(1, report.text.data(), report.text.size());
  _exit(report.status);
}
