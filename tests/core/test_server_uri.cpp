// The server address the window composes, read back as the messages name
// it, and never with a password.
#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "data/database.h"

using namespace lumarin;

namespace {

TEST(ServerUri, ComposesAnAddressThatReadsBackAsItsLocation) {
  const struct {
    ServerAddress address;
    std::string uri, location;
  } cases[] = {
      {{"fair-server", "5432", "fair", "lumarin"},
       "postgresql://lumarin@fair-server:5432/fair",
       "fair-server:5432/fair"},
      {{"h", "", "db", ""}, "postgresql://h/db", "h:5432/db"},
      {{"10.0.0.7", "6000", "书 目/2026", "a@b:c"},
       "postgresql://a%40b%3Ac@10.0.0.7:6000/%E4%B9%A6%20%E7%9B%AE%2F2026",
       "10.0.0.7:6000/书 目/2026"},
      {{"", "", "db", "u"}, "postgresql://u@/db", "localhost:5432/db"},
      {{"h", "", "", "ann"}, "postgresql://ann@h/", "h:5432/ann"},
      {{"h", "5433", "a-b.c_d~e?f&g", ""}, "postgresql://h:5433/a-b.c_d~e%3Ff%26g", "h:5433/a-b.c_d~e?f&g"},
  };
  // An empty port is left out of the URI yet shows as 5432. An empty host reads as localhost, and
  // an empty database reads back as the user name. Reserved characters are percent-encoded in the
  // URI but shown decoded.
  for (const auto& c : cases) {
    const std::string uri = ServerUri(c.address);
    EXPECT_EQ(uri, c.uri);
    EXPECT_TRUE(IsServerLocation(uri)) << uri;
    EXPECT_EQ(DatabaseLocation(uri), c.location) << uri;
    // The display name wraps the location, converted from UTF-8 to GBK, in 服务器“…”.
    EXPECT_EQ(DatabaseName(uri), Gbk("服务器“") + Utf8ToGbk(c.location) + Gbk("”")) << uri;
  }
}

TEST(ServerUri, APasswordInAUriIsNeverShown) {
  // Passwords appear here in the user part, in a query parameter, with an IPv6 host and with the
  // short postgres scheme.
  const std::string uris[] = {
      "postgresql://ann:secret@h:5432/db",
      "postgresql://ann:secret@h/db?sslmode=disable",
      "postgresql://h/db?user=ann&password=secret",
      "postgres://ann:secret@[::1]:5432/db",
  };
  for (const std::string& uri : uris) {
    EXPECT_EQ(DatabaseLocation(uri).find("secret"), std::string::npos) << uri;
    EXPECT_EQ(DatabaseName(uri).find("secret"), std::string::npos) << uri;
  }
}

}  // namespace
