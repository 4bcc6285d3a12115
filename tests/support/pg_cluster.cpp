#include "support/pg_cluster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glob.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

namespace lumarin {

namespace {

bool IsRoot() { return geteuid() == 0; }

bool Executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// Closes every descriptor above stderr: a child must hold no pipe of the
// test process (a reader waiting for its end would wait for the server).
void CloseInherited() {
  const long max = sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < (max > 0 && max < 65536 ? max : 65536); ++fd) close(fd);
}

// Runs a server tool (as the postgres user when we are root) and waits;
// throws with its output when it fails.
void RunTool(const std::vector<std::string>& argv, const std::string& logFile) {
  std::vector<std::string> full;
  if (IsRoot()) full = {"/usr/sbin/runuser", "-u", "postgres", "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (std::string& a : full) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    CloseInherited();
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream in(logFile);
    std::stringstream text;
    text << in.rdbuf();
    throw std::runtime_error(full[IsRoot() ? 4 : 0] + " failed: " + text.str());
  }
}

// A loopback port nobody listens on at this moment.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  if (port == 0) throw std::runtime_error("no free loopback port");
  return port;
}

void GiveToPostgres(const std::string& path) {
  if (!IsRoot()) return;
  const passwd* pw = getpwnam("postgres");
  if (!pw) throw std::runtime_error("there is no postgres user to run the server as");
  if (chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0)
    throw std::runtime_error("cannot hand " + path + " to postgres");
}

// The watcher: a process of its own session that waits for `watched` to end,
// then stops the server and removes the folder. It outlives a test process
// killed by any signal; after a clean removal it finds nothing to do.
void StartWatcher(pid_t watched, const std::string& root, const std::string& bin) {
  const std::string as = IsRoot() ? "/usr/sbin/runuser -u postgres -- " : "";
  const std::string script = "tail -s 1 --pid=\"$0\" -f /dev/null 2>/dev/null; [ -d \"$1/data\" ] && " + as +
                             "\"$2/pg_ctl\" -D \"$1/data\" -m immediate -w stop >/dev/null 2>&1; rm -rf \"$1\"";
  const std::string pidText = std::to_string(watched);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A grandchild, so that the test process keeps no child of its own.
    if (fork() != 0) _exit(0);
    setsid();
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    CloseInherited();
    execl("/bin/sh", "sh", "-c", script.c_str(), pidText.c_str(), root.c_str(), bin.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

struct ConnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};

std::unique_ptr<PGconn, ConnDeleter> AdminConnection(const PgCluster& c, const std::string& database) {
  const std::string port = std::to_string(c.port());
  const char* keys[] = {"host", "port", "user", "dbname", "connect_timeout", nullptr};
  const char* values[] = {c.socketDir().c_str(), port.c_str(), "postgres", database.c_str(), "10", nullptr};
  std::unique_ptr<PGconn, ConnDeleter> conn(PQconnectdbParams(keys, values, 0));
  if (PQstatus(conn.get()) != CONNECTION_OK)
    throw std::runtime_error("cannot connect to the test server: " + std::string(PQerrorMessage(conn.get())));
  return conn;
}

std::string UriEscape(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : text) {
    if (isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    }
  }
  return out;
}

}  // namespace

std::string PgBinDir() {
  glob_t found{};
  std::string best;
  if (glob("/usr/lib/postgresql/*/bin", 0, nullptr, &found) == 0) {
    int bestVersion = -1;
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      const std::string dir = found.gl_pathv[i];
      const int version = std::atoi(dir.c_str() + std::strlen("/usr/lib/postgresql/"));
      if (version > bestVersion && Executable(dir + "/initdb") && Executable(dir + "/pg_ctl") &&
          Executable(dir + "/postgres")) {
        bestVersion = version;
        best = dir;
      }
    }
  }
  globfree(&found);
  return best;
}

bool PgRequiredByCi() {
  const char* ci = std::getenv("CI");
  return ci && *ci;
}

std::unique_ptr<PgCluster> PgCluster::Start(const PgClusterOptions& options) {
  std::unique_ptr<PgCluster> c(new PgCluster);
  c->bin_ = PgBinDir();
  if (c->bin_.empty())
    throw std::runtime_error(
        "the PostgreSQL server binaries are not installed (/usr/lib/postgresql/*/bin; Debian package postgresql, "
        "installed by scripts/setup.sh)");
  if (IsRoot() && !Executable("/usr/sbin/runuser")) throw std::runtime_error("runuser is missing");
  char tmpl[] = "/tmp/lumarin-pg-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  c->root_ = tmpl;
  c->owned_ = true;
  try {
    GiveToPostgres(c->root_);
    StartWatcher(options.watchedPid > 0 ? options.watchedPid : getpid(), c->root_, c->bin_);
    const std::string log = c->root_ + "/tools.log";
    RunTool({c->bin_ + "/initdb", "-D", c->root_ + "/data", "-U", "postgres", "-A", "trust", "-E", "UTF8", "--locale=C",
             "--no-sync", "--no-instructions"},
            log);
    {
      std::ofstream hba(c->root_ + "/data/pg_hba.conf", std::ios::trunc);
      hba << "local all postgres trust\n"
             "local all all scram-sha-256\n"
             "host all all 127.0.0.1/32 scram-sha-256\n";
    }
    {
      std::ofstream conf(c->root_ + "/data/postgresql.conf", std::ios::app);
      conf << "\nlisten_addresses = '127.0.0.1'\n"
           << "unix_socket_directories = '" << c->root_ << "'\n"
           << "fsync = " << (options.durable ? "on" : "off") << "\n"
           << "synchronous_commit = " << (options.durable ? "on" : "off") << "\n"
           << "full_page_writes = " << (options.durable ? "on" : "off") << "\n"
           << "shared_buffers = " << options.sharedBuffersMb << "MB\n"
           << "max_connections = 200\n"
           << "log_min_messages = warning\n"
           << "password_encryption = 'scram-sha-256'\n";
    }
    c->Launch();
    c->Admin(std::string("CREATE ROLE ") + kPgTestRole + " LOGIN CREATEDB PASSWORD '" + kPgTestPassword + "'");
  } catch (...) {
    c->Remove();
    throw;
  }
  return c;
}

// Starts the server on a free port; another process may take the port
// between the look and the start, so a few ports are tried.
void PgCluster::Launch() {
  std::string last;
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreePort();
    try {
      RunTool({bin_ + "/pg_ctl", "-D", root_ + "/data", "-l", root_ + "/server.log", "-o",
               "-p " + std::to_string(port_), "-w", "-t", "60", "start"},
              root_ + "/tools.log");
      return;
    } catch (const std::runtime_error& e) {
      last = e.what();
    }
  }
  throw std::runtime_error("the test server did not start: " + last);
}

std::unique_ptr<PgCluster> PgCluster::Attach(const std::string& stateFile) {
  std::ifstream in(stateFile);
  if (!in) throw std::runtime_error("the test server's state file " + stateFile + " is missing");
  std::unique_ptr<PgCluster> c(new PgCluster);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "absent") throw std::runtime_error(value);
    if (key == "root") c->root_ = value;
    if (key == "port") c->port_ = std::atoi(value.c_str());
    if (key == "bin") c->bin_ = value;
  }
  if (c->root_.empty() || c->port_ == 0)
    throw std::runtime_error("the test server's state file " + stateFile + " is incomplete");
  return c;
}

void PgCluster::WriteState(const std::string& path) const {
  std::ofstream out(path, std::ios::trunc);
  out << "root=" << root_ << "\nport=" << port_ << "\nbin=" << bin_ << "\n";
  if (!out) throw std::runtime_error("cannot write " + path);
}

PgCluster::~PgCluster() {
  if (owned_) Remove();
}

void PgCluster::Stop() {
  RunTool({bin_ + "/pg_ctl", "-D", root_ + "/data", "-m", "fast", "-w", "-t", "60", "stop"}, root_ + "/tools.log");
}

void PgCluster::StartAgain() {
  RunTool({bin_ + "/pg_ctl", "-D", root_ + "/data", "-l", root_ + "/server.log", "-o", "-p " + std::to_string(port_),
           "-w", "-t", "60", "start"},
          root_ + "/tools.log");
}

void PgCluster::Restart() {
  Stop();
  StartAgain();
}

void PgCluster::Remove() {
  if (root_.empty()) return;
  struct stat st {};
  if (stat((root_ + "/data/postmaster.pid").c_str(), &st) == 0) {
    try {
      RunTool({bin_ + "/pg_ctl", "-D", root_ + "/data", "-m", "immediate", "-w", "stop"}, "/dev/null");
    } catch (const std::runtime_error&) {
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
  root_.clear();
}

void PgCluster::Admin(const std::string& sql, const std::string& database) const {
  auto conn = AdminConnection(*this, database);
  PGresult* r = PQexec(conn.get(), sql.c_str());
  const ExecStatusType st = PQresultStatus(r);
  const std::string message = PQresultErrorMessage(r);
  PQclear(r);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw std::runtime_error(sql + ": " + message);
}

std::string PgCluster::AdminValue(const std::string& sql, const std::string& database) const {
  auto conn = AdminConnection(*this, database);
  PGresult* r = PQexec(conn.get(), sql.c_str());
  const ExecStatusType st = PQresultStatus(r);
  std::string value;
  if (st == PGRES_TUPLES_OK && PQntuples(r) > 0 && PQnfields(r) > 0) value = PQgetvalue(r, 0, 0);
  const std::string message = PQresultErrorMessage(r);
  PQclear(r);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw std::runtime_error(sql + ": " + message);
  return value;
}

std::string PgCluster::Uri(const std::string& user, const std::string& password, const std::string& database) const {
  std::string uri = "postgresql://" + UriEscape(user);
  if (!password.empty()) uri += ":" + UriEscape(password);
  return uri + "@127.0.0.1:" + std::to_string(port_) + "/" + UriEscape(database);
}

PgCluster* SharedPgCluster(std::string* whyAbsent) {
  static std::mutex lock;
  static std::unique_ptr<PgCluster> cluster;
  static std::string why;
  static bool tried = false;
  std::lock_guard<std::mutex> hold(lock);
  if (!tried) {
    tried = true;
    try {
      const char* state = std::getenv("LUMARIN_TEST_PG_STATE");
      cluster = state && *state ? PgCluster::Attach(state) : PgCluster::Start();
    } catch (const std::exception& e) {
      why = e.what();
    }
  }
  if (!cluster && whyAbsent) *whyAbsent = why;
  return cluster.get();
}

std::string UniquePgName(const std::string& prefix) {
  static std::atomic<int> counter{0};
  static const unsigned salt = std::random_device{}() % 100000;
  return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(salt) + "_" + std::to_string(++counter);
}

PgTestDatabase::PgTestDatabase() {
  std::string why;
  cluster_ = SharedPgCluster(&why);
  if (!cluster_) throw std::runtime_error("no PostgreSQL server for the tests: " + why);
  name_ = UniquePgName("lumarin_t");
  cluster_->Admin("CREATE DATABASE " + name_ + " OWNER " + kPgTestRole);
}

PgTestDatabase::PgTestDatabase(PgCluster& cluster) : cluster_(&cluster), name_(UniquePgName("lumarin_t")) {
  cluster_->Admin("CREATE DATABASE " + name_ + " OWNER " + kPgTestRole);
}

PgTestDatabase::~PgTestDatabase() {
  try {
    cluster_->Admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (const std::exception&) {
    // A cluster stopped by the test itself is removed with its databases.
  }
}

std::string PgTestDatabase::uri() const { return cluster_->Uri(kPgTestRole, kPgTestPassword, name_); }

std::string PgTestDatabase::UriWithoutPassword() const { return cluster_->Uri(kPgTestRole, "", name_); }

}  // namespace lumarin
