// SPDX-License-Identifier: MIT
#include "credentials_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "owned_fd.h"
#include "report.h"

namespace wsptzmd_host {

namespace {

/* A buffer that holds secrets: wiped before it is released. */
class secret_buffer {
public:
  // One byte more than `bytes` is allocated and zeroed, so that up to `bytes` bytes of text are
  // still followed by the zero byte at which parse_lines stops.
  explicit secret_buffer(gsize bytes) : data(static_cast<char *>(g_malloc0(bytes + 1))), size(bytes)
  {
  }
  ~secret_buffer()
  {
    // A plain memset just before the free could be optimised away; explicit_bzero is not. The
    // extra byte is wiped too, since read_all may fill it.
    explicit_bzero(data, size + 1);
    g_free(data);
  }
  secret_buffer(const secret_buffer &) = delete;
  secret_buffer &operator=(const secret_buffer &) = delete;

  char *const data;
  const gsize size;
};

/* A user name that Digest can carry in a quoted header value. */
bool user_name_fits(const char *user, std::size_t length)
{
  if (length == 0)
    return false;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(user[i]);
    // The unsigned value matters: where char is signed, bytes from 0x80 would be negative and fail
    // the first test. As it is they pass, so a UTF-8 name is accepted.
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\')
      return false;
  }
  return true;
}

/* Reads the whole file into `buffer`; returns the bytes read, or -1 after
 * reporting. */
gssize read_all(int fd, const char *path, secret_buffer &buffer)
{
  gsize got = 0;
  for (;;) {
    // Asks for up to one byte beyond the limit, which tells a file of exactly `size` bytes from a
    // larger one. As got never exceeds size here, the request is never for 0 bytes, and a result
    // of 0 means the end of the file.
    const ssize_t n = read(fd, buffer.data + got, buffer.size + 1 - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      report("--credentials %s: %s", quote_input(path).c_str(), g_strerror(errno));
      return -1;
    }
    if (n == 0)
      return static_cast<gssize>(got);
    got += static_cast<gsize>(n);
    if (got > buffer.size) {
      report("--credentials %s: larger than %" G_GSIZE_FORMAT " bytes", quote_input(path).c_str(),
             buffer.size);
      return -1;
    }
  }
}

// Cuts `text` into lines in place, writing zero bytes over the line ends. On failure the users of
// earlier lines are still in `users`; read_credentials_file clears them.
bool parse_lines(char *text, const std::string &quoted, std::vector<credential> *users)
{
  unsigned line_number = 0;
  for (char *line = text; *line;) {
    char *end = std::strchr(line, '\n');
    char *next = end ? end + 1 : line + std::strlen(line);
    if (end)
      *end = '\0';
    else
      end = next;
    ++line_number;
    // Drops the carriage return of a CRLF line end, which would otherwise become part of the
    // password or make a blank line look filled.
    if (end > line && end[-1] == '\r')
      *--end = '\0';
    if (*line != '\0' && *line != '#') {
      // The first colon separates the two, so a password may hold more of them: bob:a:b is user
      // bob with password a:b. Spaces are kept on both sides.
      char *colon = std::strchr(line, ':');
      if (!colon || !user_name_fits(line, static_cast<std::size_t>(colon - line)) ||
          colon[1] == '\0') {
        /* The line is not quoted: it may hold a password. */
        report("--credentials %s: line %u is not user:password (a user name without control "
               "characters, quotes or backslashes, and a password that is not empty)",
               quoted.c_str(), line_number);
        return false;
      }
      users->push_back({std::string(line, colon), std::string(colon + 1)});
    }
    line = next;
  }
  if (users->empty()) {
    report("--credentials %s: no user:password line", quoted.c_str());
    return false;
  }
  return true;
}

} // namespace

bool read_credentials_file(const char *path, std::vector<credential> *users)
{
  users->clear();
  const std::string quoted = quote_input(path);
  /* The checks are made on the open file itself, so that the file read is
   * the file checked. */
  owned_fd file{open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  struct stat info;
  if (file.fd < 0 || fstat(file.fd, &info) != 0) {
    report("--credentials %s: %s", quoted.c_str(), g_strerror(errno));
    return false;
  }
  // O_NONBLOCK above lets the open of a FIFO without a writer return at once, to be refused here
  // instead of hanging.
  if (!S_ISREG(info.st_mode)) {
    report("--credentials %s: not a regular file", quoted.c_str());
    return false;
  }
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    report("--credentials %s: permissions %04o are too open: the file holds passwords and must "
           "not be accessible by group or others (chmod 600)",
           quoted.c_str(), static_cast<unsigned>(info.st_mode & 07777));
    return false;
  }

  secret_buffer buffer(CREDENTIALS_MAX_BYTES);
  const gssize length = read_all(file.fd, path, buffer);
  if (length < 0)
    return false;
  // parse_lines would take a zero byte for the end of the text and silently leave out the users
  // after it.
  if (std::memchr(buffer.data, '\0', static_cast<std::size_t>(length))) {
    report("--credentials %s: not a text file (holds a zero byte)", quoted.c_str());
    return false;
  }
  if (!parse_lines(buffer.data, quoted, users)) {
    users->clear();
    return false;
  }
  return true;
}

} // namespace wsptzmd_host
