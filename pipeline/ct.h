// Hooks for checking constant-time behaviour under valgrind memcheck.
//
// In a build configured with VARNEL_CT_CHECK the pipeline marks its copy of
// the secret's bytes undefined before anything reads them, so memcheck
// reports every branch, memory index or system-call argument that depends on
// them. The pipeline declassifies exactly what it prints, after the checker
// proved it public. In every other build both hooks compile to nothing.
#pragma once

#include <cstddef>

#ifdef VARNEL_CT_CHECK
#include <valgrind/memcheck.h>
#define VARNEL_CT_SECRET(addr, len) VALGRIND_MAKE_MEM_UNDEFINED((addr), (len))
#define VARNEL_CT_DECLASSIFY(addr, len) VALGRIND_MAKE_MEM_DEFINED((addr), (len))
#else
#define VARNEL_CT_SECRET(addr, len) ((void)(addr), (void)(len))
#define VARNEL_CT_DECLASSIFY(addr, len) ((void)(addr), (void)(len))
#endif
