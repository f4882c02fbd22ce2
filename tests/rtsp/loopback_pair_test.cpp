// SPDX-License-Identifier: MIT
/*
 * The loopback connection between a relay and the server: connected end
 * to end. (Tests listen on 127.0.0.1 only, so only IPv4 is tried.)
 */
#include <string>

#include <gtest/gtest.h>

#include "loopback_pair.h"

namespace {

std::string pass(GSocket *from, GSocket *to, const std::string &text)
{
  EXPECT_EQ(g_socket_send(from, text.data(), text.size(), nullptr, nullptr),
            static_cast<gssize>(text.size()));
  char buffer[64] = {};
  const gssize n = g_socket_receive(to, buffer, sizeof buffer, nullptr, nullptr);
  return n > 0 ? std::string(buffer, static_cast<gsize>(n)) : std::string();
}

TEST(loopback_pair, connects_the_two_ends)
{
  const GSocketFamily family = G_SOCKET_FAMILY_IPV4;
  GSocket *ours = nullptr, *theirs = nullptr;
  GError *error = nullptr;
  ASSERT_TRUE(loopback_pair(family, &ours, &theirs, &error)) << error->message;
  EXPECT_EQ(g_socket_get_family(ours), family);
  EXPECT_EQ(g_socket_get_family(theirs), family);
  EXPECT_EQ(pass(ours, theirs, "OPTIONS"), "OPTIONS");
  EXPECT_EQ(pass(theirs, ours, "RTSP/1.0 200 OK"), "RTSP/1.0 200 OK");
  GSocketAddress *local = g_socket_get_local_address(ours, nullptr);
  GSocketAddress *peer = g_socket_get_remote_address(theirs, nullptr);
  EXPECT_EQ(port_of(local), port_of(peer));
  g_object_unref(local);
  g_object_unref(peer);
  g_object_unref(ours);
  g_object_unref(theirs);
}

} // namespace
