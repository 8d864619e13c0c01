// The reports a run can end with, as the exact bytes to write and the exit
// status.
//
// Each report kind has one formatter here, and every fixed piece of text
// comes from lang/messages.h, so a report's shape is decided in one place.
// A Report is plain data: writing it and ending the process is the driver's
// part. The timeout report is the exception in form only: its text must be
// ready before the alarm can fire (the signal handler only copies bytes), so
// it is built at compile time into a fixed buffer sized from its pieces.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "lang/messages.h"

namespace varnel {

enum class ReportKind { Result, ParseError, TypeError, Unhandled };

struct Report {
  ReportKind kind;
  std::string text;  // the complete output, newline included
  int status;        // the process's exit status
};

// line (already ending in "\n"), status 0.
Report resultReport(std::string line);
// kind + "\n" + message + "\n", status 1.
Report parseErrorReport(const std::string& message);
Report typeErrorReport(const std::string& message);
// "unhandled exception: " + description + "\n", status 1.
Report unhandledReport(const std::string& description);

// The description of an internal failure, as it follows "unhandled exception: ".
std::string describe(const Fail& e);

// A report text held in a buffer of exactly its own size.
template <std::size_t N>
struct FixedReport {
  std::array<char, N> bytes{};
  constexpr std::string_view view() const { return {bytes.data(), N}; }
};

constexpr std::size_t timeoutReportSize(const char* message) {
  return std::char_traits<char>::length(msg::kTimeoutErrorKind) + 1 + std::char_traits<char>::length(message) + 1;
}

// "Timeout Error:\n" + Message + "\n", built at compile time from one of
// the catalogue's constants.
template <const char* const& Message>
constexpr FixedReport<timeoutReportSize(Message)> timeoutReport() {
  FixedReport<timeoutReportSize(Message)> r;
  std::size_t n = 0;
  for (const char* p = msg::kTimeoutErrorKind; *p != '\0'; ++p) r.bytes[n++] = *p;
  r.bytes[n++] = '\n';
  for (const char* p = Message; *p != '\0'; ++p) r.bytes[n++] = *p;
  r.bytes[n++] = '\n';
  return r;
}

}  // namespace varnel
