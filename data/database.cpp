#include "data/database.h"

#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/context.h"
#include "core/paths.h"
#include "core/text.h"
#include "data/main_data.h"

namespace lumarin {

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes of a URI part.
std::string PercentDecoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape needs two characters after the '%' and both must be hex digits; otherwise the '%'
    // is copied as it is, so "%4G" and a trailing "%4" pass through unchanged.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Falls back from $USER to the password database entry of the real uid, then to the literal
// "user", so it never returns empty.
std::string LoginName() {
  if (const char* user = std::getenv("USER"); user && *user) return user;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return pw->pw_name;
  return "user";
}

// The %XX form of a URI part: every byte but the unreserved ones.
std::string PercentEncoded(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~') {
      out += c;
    } else {
      out += '%';
      // High nibble then low, with upper-case digits: a space (0x20) becomes "%20".
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// The parts of a server URI that name where it is (never the password).
struct ServerPlace {
  std::string host, port, dbname, user;
};

ServerPlace ParseServerUri(const std::string& uri) {
  ServerPlace place;
  // Callers pass only URIs that IsServerLocation accepted, so "://" is present.
  std::string rest = uri.substr(uri.find("://") + 3);
  std::string query;
  if (size_t q = rest.find('?'); q != std::string::npos) {
    query = rest.substr(q + 1);
    rest.erase(q);
  }
  std::string path;
  if (size_t slash = rest.find('/'); slash != std::string::npos) {
    path = rest.substr(slash + 1);
    rest.erase(slash);
  }
  // The last '@' splits userinfo from the hosts; only the text before the first ':' of userinfo is
  // kept, so any password is dropped.
  if (size_t at = rest.rfind('@'); at != std::string::npos) {
    std::string userinfo = rest.substr(0, at);
    rest.erase(0, at + 1);
    place.user = PercentDecoded(userinfo.substr(0, userinfo.find(':')));
  }
  // host[:port], [v6]:port; several hosts separated by commas: the first.
  std::string hostport = rest.substr(0, rest.find(','));
  // A bracketed IPv6 host keeps its brackets and is not percent-decoded; the port follows "]:".
  if (!hostport.empty() && hostport[0] == '[') {
    size_t close = hostport.find(']');
    place.host = hostport.substr(0, close == std::string::npos ? hostport.size() : close + 1);
    if (close != std::string::npos && close + 1 < hostport.size() && hostport[close + 1] == ':')
      place.port = hostport.substr(close + 2);
  } else if (size_t colon = hostport.find(':'); colon != std::string::npos) {
    place.host = PercentDecoded(hostport.substr(0, colon));
    place.port = hostport.substr(colon + 1);
  } else {
    place.host = PercentDecoded(hostport);
  }
  place.dbname = PercentDecoded(path);
  size_t from = 0;
  // Query keys override the URI's parts; for "a=1&host=h2,h3" host becomes "h2". After the last
  // pair `from` passes the end and the loop stops.
  while (from <= query.size() && !query.empty()) {
    size_t end = query.find('&', from);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(from, end - from);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos) {
      const std::string key = pair.substr(0, eq);
      const std::string value = PercentDecoded(pair.substr(eq + 1));
      if (key == "host") place.host = value.substr(0, value.find(','));
      if (key == "port") place.port = value.substr(0, value.find(','));
      if (key == "dbname") place.dbname = value;
      if (key == "user") place.user = value;
    }
    from = end + 1;
  }
  if (place.host.empty()) place.host = "localhost";
  if (place.port.empty()) place.port = "5432";
  // No dbname falls back to the user, then to the login name.
  if (place.dbname.empty()) place.dbname = place.user.empty() ? LoginName() : place.user;
  return place;
}

}  // namespace

bool IsServerLocation(const std::string& fileOrUri) {
  return StartsWith(fileOrUri, "postgresql://") || StartsWith(fileOrUri, "postgres://");
}

std::string ServerUri(const ServerAddress& address) {
  const std::string user = PercentEncoded(address.user);
  // Only the user and dbname are encoded; host and port are used as given, and "user@" and ":port"
  // are left out when empty.
  return "postgresql://" + (user.empty() ? std::string() : user + "@") + address.host +
         (address.port.empty() ? std::string() : ":" + address.port) + "/" + PercentEncoded(address.dbname);
}

std::string DatabaseLocation(const std::string& fileOrUri) {
  if (!IsServerLocation(fileOrUri)) return fileOrUri;
  const ServerPlace place = ParseServerUri(fileOrUri);
  return place.host + ":" + place.port + "/" + place.dbname;
}

std::string DatabaseName(const std::string& fileOrUri) {
  // The location is converted from UTF-8 to GBK because the surrounding message text is GBK.
  if (IsServerLocation(fileOrUri)) return Gbk("服务器“") + Utf8ToGbk(DatabaseLocation(fileOrUri)) + Gbk("”");
  return Gbk("数据库“") + PathText(fileOrUri) + Gbk("”");
}

std::unique_ptr<Database> OpenDatabase(const std::string& fileOrUri, const DatabaseOptions& options) {
  std::unique_ptr<Database> db;
  if (IsServerLocation(fileOrUri))
    db = OpenServerDatabase(fileOrUri, options);
  else
    db = std::make_unique<TMainData>(fileOrUri, *options.clock, options.access);
  // The clerk is set on the new connection before it is returned, so its first tally change
  // already records it.
  db->SetClerk(options.clerk.empty() ? DefaultClerkName() : options.clerk);
  return db;
}

std::string DefaultClerkName() {
  char host[256] = {};
  // The buffer is zeroed and one byte is held back, so a truncated host name still ends in a
  // terminator; no host name gives the bare login name.
  if (gethostname(host, sizeof host - 1) != 0 || !*host) return LoginName();
  return LoginName() + "@" + host;
}

std::string NewPurchaseId() {
  unsigned char bytes[16] = {};
  size_t got = 0;
  // getrandom may return fewer bytes than asked or fail with EINTR; the loop retries until all 16
  // bytes are filled.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EDatabaseError(Gbk("无法生成采购编号（系统随机数不可用）"));
    }
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

std::string ReadOnlyMessage(const Database& db) {
  if (!db.IsServer()) return DatabaseReadOnlyMessage(db.path());
  return db.Name() + Gbk("只允许读取（登录的用户没有写入权限），不能导入、采购或修改其中的数据；查看和导出仍可进行");
}

IntegrityReport CheckDatabaseAt(const std::string& fileOrUri, const std::atomic<bool>* stop) {
  // A server gets a default report, whose verdict is Sound.
  if (IsServerLocation(fileOrUri)) return {};
  return CheckDatabaseIntegrity(fileOrUri, stop);
}

Database& MainData(Context& ctx, DbAccess access) {
  const std::string clerk = ctx.clerk.empty() ? DefaultClerkName() : ctx.clerk;
  // The open connection is reused for a read, or for a write when it is writable; only the clerk
  // is brought up to date.
  if (ctx.data && (access == DbAccess::Read || !ctx.data->readOnly())) {
    if (ctx.data->clerk() != clerk) ctx.data->SetClerk(clerk);
    return *ctx.data;
  }
  // A server, or a file that still cannot be written, cannot be made writable by reopening, so the
  // write is refused before anything changes.
  if (ctx.data && (ctx.data->IsServer() || !DatabaseWritable(ctx.databasePath)))
    throw EDatabaseError(ReadOnlyMessage(*ctx.data));
  // A read-only connection gives way to a writable one (the file became
  // writable); the new one is opened first, so a failure keeps the old.
  DatabaseOptions options;
  options.clock = &ctx.clock;
  options.access = access;
  options.clerk = clerk;
  options.password = ctx.databasePassword;
  // ctx.data is only assigned once OpenDatabase returns, so a throw leaves the old connection in
  // place.
  ctx.data = OpenDatabase(ctx.databasePath, options);
  return *ctx.data;
}

}  // namespace lumarin
