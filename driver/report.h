// How the process ends: writing its one report and exiting.
//
// writeReportAndExit first sets the alarm to be ignored, then writes the
// report's whole text to standard output with write(2) (no stdio buffer can
// be left unflushed) and ends the process with _exit and the report's
// status. The texts themselves come from the pipeline's formatters; only the
// description of a failed read of the inputs is the driver's own, since
// intake is.
#pragma once

#include <string>

#include "base/errors.h"
#include "pipeline/report.h"

namespace varnel {

[[noreturn]] void writeReportAndExit(const Report& report);

// The short lower-case errno name ("noent", "acces", "isdir", ...).
std::string errnoName(int errnum);
// "Io: " + operation + " \"name\" failed with SysErr: " + strerror + " [errno name]".
std::string describe(const IoError& e);
// "Seccomp: the system-call filter was not installed: SysErr: " + strerror +
// " [errno name]": a run whose filter failed ends with this before it runs.
std::string describeFilterFailure(int errnum);

}  // namespace varnel
