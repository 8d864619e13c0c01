/*
 * Builds each report kind's exact output text and exit status. Results exit with 0 and every error
 * report exits with 1; kindReport puts the Parse or Type Error heading on its own line above the
 * message.
 */
#include "pipeline/report.h"

#include <utility>

namespace varnel {

namespace {
Report kindReport(ReportKind kind, const char* heading, const std::string& message) {
  return Report{kind, std::string(heading) + "\n" + message + "\n", 1};
}
}  // namespace

Report resultReport(std::string line) { return Report{ReportKind::Result, std::move(line), 0}; }

Report parseErrorReport(const std::string& message) {
  return kindReport(ReportKind::ParseError, msg::kParseErrorKind, message);
}

Report typeErrorReport(const std::string& message) {
  return kindReport(ReportKind::TypeError, msg::kTypeErrorKind, message);
}

Report unhandledReport(const std::string& description) {
  // The prefix is joined directly to the description, with no heading line as kindReport adds.
  return Report{ReportKind::Unhandled, std::string(msg::kUnhandledPrefix) + description + "\n", 1};
}

std::string describe(const Fail& e) { return "Fail: " + e.message; }

}  // namespace varnel
