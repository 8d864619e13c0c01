/*
 * Ends the process with its one report and formats the driver's failure descriptions, each ending
 * in the strerror text and a short errno name in brackets; _exit ends the process without running
 * any exit-time work.
 */
#include "driver/report.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/fdwrite.h"
#include "driver/timelimit.h"

namespace varnel {

void writeReportAndExit(const Report& report) {
  // The alarm is ignored before the write starts, so a time limit expiring during the write does
  // not cut the report short.
  ignoreAlarm();
  writeAll(1, report.text.data(), report.text.size());
  _exit(report.status);
}

// Known codes map to fixed names, so ENOENT gives "noent"; any other number n gives "errno"
// followed by n, such as "errno200".
std::string errnoName(int errnum) {
  switch (errnum) {
    case EPERM:
      return "perm";
    case ENOENT:
      return "noent";
    case ESRCH:
      return "srch";
    case EINTR:
      return "intr";
    case EIO:
      return "io";
    case ENXIO:
      return "nxio";
    case E2BIG:
      return "2big";
    case ENOEXEC:
      return "noexec";
    case EBADF:
      return "badf";
    case ECHILD:
      return "child";
    case EAGAIN:
      return "again";
    case ENOMEM:
      return "nomem";
    case EACCES:
      return "acces";
    case EFAULT:
      return "fault";
    case EBUSY:
      return "busy";
    case EEXIST:
      return "exist";
    case EXDEV:
      return "xdev";
    case ENODEV:
      return "nodev";
    case ENOTDIR:
      return "notdir";
    case EISDIR:
      return "isdir";
    case EINVAL:
      return "inval";
    case ENFILE:
      return "nfile";
    case EMFILE:
      return "mfile";
    case ENOTTY:
      return "notty";
    case ETXTBSY:
      return "txtbsy";
    case EFBIG:
      return "fbig";
    case ENOSPC:
      return "nospc";
    case ESPIPE:
      return "spipe";
    case EROFS:
      return "rofs";
    case EMLINK:
      return "mlink";
    case EPIPE:
      return "pipe";
    case ENAMETOOLONG:
      return "nametoolong";
    case ELOOP:
      return "loop";
    case EOVERFLOW:
      return "overflow";
    case ECONNRESET:
      return "connreset";
    case ETIMEDOUT:
      return "timedout";
    default:
      return "errno" + std::to_string(errnum);
  }
}

namespace {

std::string sysErr(int errnum) { return "SysErr: " + std::string(std::strerror(errnum)) + " [" + errnoName(errnum) + "]"; }

}  // namespace

// The name goes between quotes unescaped; openIn on flag.txt with ENOENT gives: Io: openIn
// "flag.txt" failed with SysErr: <strerror text> [noent].
std::string describe(const IoError& e) { return "Io: " + e.operation + " \"" + e.name + "\" failed with " + sysErr(e.errnum); }

std::string describeFilterFailure(int errnum) {
  return "Seccomp: the system-call filter was not installed: " + sysErr(errnum);
}

}  // namespace varnel
