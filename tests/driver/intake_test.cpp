/*
 * Tests how the driver reads its two inputs: source text through readSource on a descriptor, and
 * the secret through readSecretBytes on a path. Pipes feed readSource empty, over-long and slowly
 * written input, and a bad descriptor shows its error. The SecretFile fixture writes a private
 * file per test and removes it afterwards. Failures must come back as IoError with the operation,
 * the input's name and the errno.
 */
#include "driver/intake.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "base/errors.h"

namespace varnel {
namespace {

// Holds both ends of a pipe; closeWriter sets the write end to -1 so the destructor does not close
// it a second time.
struct Pipe {
  int fds[2];
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  // ASSERT_EQ inside a void member only returns from this helper, so a short write is reported but
  // the test goes on.
  void write(const std::string& s) { ASSERT_EQ(::write(fds[1], s.data(), s.size()), (ssize_t)s.size()); }
  void closeWriter() {
    close(fds[1]);
    fds[1] = -1;
  }
};

TEST(ReadSource, EmptyInputGivesEmptyText) {
  Pipe p;
  p.closeWriter();
  EXPECT_EQ(readSource(p.fds[0]), "");
}

TEST(ReadSource, StopsAfterExactly2048BytesAndLeavesTheRestUnread) {
  Pipe p;
  std::string text(SOURCE_MAX_BYTES, 'a');
  text[0] = '\xff';  // bytes pass through unchanged
  p.write(text + "XYZ");
  std::string got = readSource(p.fds[0]);
  EXPECT_EQ(got, text);
  char rest[3];
  EXPECT_EQ(read(p.fds[0], rest, 3), 3);  // nothing past the bound was consumed
  EXPECT_EQ(std::string(rest, 3), "XYZ");
}

TEST(ReadSource, ReadsEveryPieceOfASlowlyWrittenPipe) {
  Pipe p;
  // The pauses make readSource see several short reads before end of input, so it must keep
  // reading until a read returns nothing.
  std::thread writer([&] {
    for (const char* piece : {"let x ", "= 1 ", "in x"}) {
      p.write(piece);
      usleep(50'000);
    }
    p.closeWriter();
  });
  EXPECT_EQ(readSource(p.fds[0]), "let x = 1 in x");
  writer.join();
}

TEST(ReadSource, ReadErrorNamesInputNAndStdin) {
  try {
    // Descriptor -1 makes the read fail with EBADF, and the error still names the input "<stdin>".
    readSource(-1);
    FAIL() << "no error raised";
  } catch (const IoError& e) {
    EXPECT_EQ(e.operation, "inputN");
    EXPECT_EQ(e.name, "<stdin>");
    EXPECT_EQ(e.errnum, EBADF);
  }
}

// Each test gets a path of its own (test name and process id): ctest runs
// these tests in parallel processes, and other checkouts may run them at
// the same time, so a shared name made them delete each other's file.
class SecretFile : public ::testing::Test {
 protected:
  std::string path = ::testing::TempDir() + "varnel_secret_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(getpid());
  void put(const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    close(fd);
  }
  void TearDown() override { unlink(path.c_str()); }
};

TEST_F(SecretFile, UsesAtMost36BytesExactlyAsStored) {
  struct Case {
    std::string content;
    std::string used;
  } cases[] = {
      {"", ""},
      {"A", "A"},
      {"AB\n", "AB\n"},
      {std::string(36, '\xff'), std::string(36, '\xff')},
      {std::string(36, '\xff') + "more", std::string(36, '\xff')},
  };
  for (const Case& c : cases) {
    // The same path serves every case; O_TRUNC keeps a longer earlier content from showing through
    // in a later case.
    put(c.content);
    SecretBytes got = readSecretBytes(path.c_str());
    EXPECT_EQ(std::string(got.bytes().begin(), got.bytes().end()), c.used);
  }
}

TEST_F(SecretFile, MissingFileFailsInOpenIn) {
  try {
    readSecretBytes(path.c_str());
    FAIL() << "no error raised";
  } catch (const IoError& e) {
    EXPECT_EQ(e.operation, "openIn");
    EXPECT_EQ(e.name, path);
    EXPECT_EQ(e.errnum, ENOENT);
  }
}

TEST_F(SecretFile, DirectoryFailsInInputN) {
  // Opening a directory read-only succeeds, so the failure comes only at the read, as EISDIR;
  // rmdir is needed because TearDown's unlink leaves directories in place.
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  try {
    readSecretBytes(path.c_str());
    FAIL() << "no error raised";
  } catch (const IoError& e) {
    EXPECT_EQ(e.operation, "inputN");
    EXPECT_EQ(e.errnum, EISDIR);
  }
  rmdir(path.c_str());
}

}  // namespace
}  // namespace varnel
