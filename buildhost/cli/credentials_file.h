// SPDX-License-Identifier: MIT
/* The users of a credentials file: user:password lines, as the RTSP server
 * and the ONVIF services read them. */
#ifndef WSPTZMD_HOST_CREDENTIALS_FILE_H
#define WSPTZMD_HOST_CREDENTIALS_FILE_H

#include <string>
#include <vector>

#include <glib.h>

namespace wsptzmd_host {

/* The largest credentials file read. */
constexpr gsize CREDENTIALS_MAX_BYTES = 64 * 1024;

/* One user; the password is a secret that no message may show. */
struct credential {
  std::string user;
  std::string password;
};

/*
 * Reads `path` into `users` (replacing what it held): each user:password
 * line, blank lines and lines starting with # skipped. The file must be a
 * regular file that neither group nor others may access, as ssh asks of a
 * private key, and hold at least one user. No message ever quotes a line of
 * the file, since it holds passwords. Returns false after reporting the
 * problem in one line, with `users` empty.
 */
bool read_credentials_file(const char *path, std::vector<credential> *users);

} // namespace wsptzmd_host

#endif
