// Several clerks scanning the same titles at once, each a lumarin-cli
// process of its own over one database (every backend of
// support/database_backends.h): the totals are exact, nothing goes above
// the target, the answers add up to the tally, and a clerk killed in the
// middle of a scan loses no purchase it was answered.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "data/database.h"
#include "support/database_backends.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

// One clerk's lumarin-cli: its lines from a file, its answers into a file.
class ClerkProcess {
 public:
  ClerkProcess(const std::string& location, const std::string& clerk, const std::vector<std::string>& scanArgs,
               const std::string& input, const TempDir& dir) {
    const std::string in = dir.File(clerk + ".in");
    out_ = dir.File(clerk + ".out");
    err_ = dir.File(clerk + ".err");
    WriteFile(in, input);
    std::vector<std::string> args = {LUMARIN_CLI_EXE, "--db", location, "--clerk", clerk, "scan"};
    args.insert(args.end(), scanArgs.begin(), scanArgs.end());
    pid_ = fork();
    if (pid_ == 0) {
      const int i = open(in.c_str(), O_RDONLY), o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(i, 0);
      dup2(o, 1);
      dup2(e, 2);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  // Waits for the end; the exit code.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Out() const { return ReadFile(out_); }
  std::string Err() const { return ReadFile(err_); }

 private:
  pid_t pid_ = -1;
  std::string out_, err_;
};

// What one clerk's answers say it bought, per title.
struct Answers {
  std::map<std::string, int> bought;
  int scans = 0;
};

// Continuous mode: "KEY" then "现有[h]本，已采购[b]本，继续采购[n]本" (or "不做采购").
Answers ContinuousAnswers(const std::string& out) {
  Answers a;
  static const std::regex pair(
      "([^\n]+)\n现有\\[(-?\\d+)\\]本，(?:已采购\\[(-?\\d+)\\]本，)?(?:继续采购\\[(\\d+)\\]本|不做采购)\n");
  for (std::sregex_iterator it(out.begin(), out.end(), pair), end; it != end; ++it) {
    ++a.scans;
    a.bought[(*it)[1]] += (*it)[4].matched ? std::stoi((*it)[4]) : 0;
  }
  return a;
}

// Confirm mode: "KEY  确认采购[ q ]本。", maybe followed by what others did.
Answers ConfirmAnswers(const std::string& out) {
  Answers a;
  static const std::regex line("([^\n]+)  确认采购\\[ (\\d+) \\]本。\n");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
    ++a.scans;
    a.bought[(*it)[1]] += std::stoi((*it)[2]);
  }
  return a;
}

class ConcurrentClerks : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    backend_ = DatabaseBackendNamed(GetParam());
    const std::string why = backend_.unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    location_ = backend_.fresh(dir_.path());
  }

  std::unique_ptr<Database> Open() {
    DatabaseOptions options;
    options.clock = &clock_;
    options.clerk = "test";
    return OpenDatabase(location_, options);
  }
  // Titles "T01".."Tnn"; every fifth held once.
  std::vector<std::string> Titles(int n) {
    std::vector<std::string> titles;
    std::unique_ptr<Database> db = Open();
    std::unique_ptr<HoldingsLoad> load = db->LoadHoldings(LoadMode::Append);
    for (int i = 1; i <= n; ++i) {
      titles.push_back((i < 10 ? "T0" : "T") + std::to_string(i));
      if (i % 5 == 0) load->Append("held", titles.back(), 1, "record");
    }
    load->Commit();
    return titles;
  }
  int Held(const std::string& title) { return std::stoi(title.substr(1)) % 5 == 0 ? 1 : 0; }
  std::map<std::string, int> Tally() {
    std::map<std::string, int> tally;
    Open()->ForEachTallyRow([&](const TallyRow& r) { tally[r.isbn] += r.rsnumber; });
    return tally;
  }
  // The titles in an order of the clerk's own, `lines` after each.
  static std::string Input(std::vector<std::string> titles, int clerk, const std::string& after = "") {
    std::shuffle(titles.begin(), titles.end(), std::mt19937(1234 + clerk));
    std::string input;
    for (const std::string& t : titles) input += t + "\n" + after;
    return input;
  }

  TempDir dir_;
  DatabaseBackend backend_;
  std::string location_;
  FixedClock clock_{LocalDateTime{2026, 3, 4, 5, 6, 7}};
};

TEST_P(ConcurrentClerks, ContinuousClerksBuyExactlyTheTargetTogether) {
  constexpr int kClerks = 8, kTarget = 3;
  const std::vector<std::string> titles = Titles(50);
  std::vector<std::unique_ptr<ClerkProcess>> clerks;
  for (int c = 0; c < kClerks; ++c)
    clerks.push_back(std::make_unique<ClerkProcess>(
        location_, "clerk" + std::to_string(c),
        std::vector<std::string>{"--mode", "continuous", "--target", std::to_string(kTarget), "--convert", "none"},
        Input(titles, c), dir_));
  std::map<std::string, int> answered;
  for (auto& clerk : clerks) {
    EXPECT_EQ(clerk->Wait(), 0) << clerk->Err();
    const Answers a = ContinuousAnswers(clerk->Out());
    EXPECT_EQ(a.scans, 50) << clerk->Out();
    for (const auto& [title, n] : a.bought) answered[title] += n;
  }
  const std::map<std::string, int> tally = Tally();
  for (const std::string& t : titles) {
    EXPECT_EQ(tally.count(t) ? tally.at(t) : 0, kTarget - Held(t)) << t;
    EXPECT_EQ(answered[t], kTarget - Held(t)) << t;
  }
}

// Confirm clerks take whatever is suggested while continuous clerks buy to
// the target: every copy the tally holds is one a clerk was told it bought.
TEST_P(ConcurrentClerks, ConfirmAndContinuousAnswersAddUpToTheTally) {
  const std::vector<std::string> titles = Titles(30);
  std::vector<std::unique_ptr<ClerkProcess>> confirm, continuous;
  for (int c = 0; c < 4; ++c) {
    confirm.push_back(std::make_unique<ClerkProcess>(
        location_, "confirm" + std::to_string(c),
        std::vector<std::string>{"--mode", "confirm", "--target", "2", "--convert", "none"}, Input(titles, c, "\n"),
        dir_));
    continuous.push_back(std::make_unique<ClerkProcess>(
        location_, "continuous" + std::to_string(c),
        std::vector<std::string>{"--mode", "continuous", "--target", "2", "--convert", "none"}, Input(titles, 10 + c),
        dir_));
  }
  std::map<std::string, int> answered;
  for (auto* group : {&confirm, &continuous}) {
    for (auto& clerk : *group) {
      EXPECT_EQ(clerk->Wait(), 0) << clerk->Err();
      const std::string out = clerk->Out();
      const Answers a = group == &confirm ? ConfirmAnswers(out) : ContinuousAnswers(out);
      for (const auto& [title, n] : a.bought) answered[title] += n;
    }
  }
  const std::map<std::string, int> tally = Tally();
  for (const std::string& t : titles) EXPECT_EQ(tally.count(t) ? tally.at(t) : 0, answered[t]) << t;
}

// A clerk killed while a scan is under way: every purchase it answered is
// in the tally, and the one in flight counts once or not at all.
TEST_P(ConcurrentClerks, AClerkKilledMidScanLosesNoAnsweredPurchase) {
  const std::vector<std::string> titles = Titles(20);
  auto other = std::make_unique<ClerkProcess>(
      location_, "other", std::vector<std::string>{"--mode", "continuous", "--target", "3", "--convert", "none"},
      Input(titles, 7), dir_);
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    close(toChild[1]);
    close(fromChild[0]);
    execl(LUMARIN_CLI_EXE, LUMARIN_CLI_EXE, "--db", location_.c_str(), "--clerk", "killed", "scan", "--mode", "confirm",
          "--target", "3", "--convert", "none", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  std::string answers;
  std::map<std::string, int> answered;
  char buf[512];
  const size_t inFlight = titles.size() / 2;
  for (size_t i = 0; i <= inFlight; ++i) {
    // A purchase scan, then "1" into the quantity field.
    const std::string scan = titles[i] + "\n", one = "1\n";
    ASSERT_EQ(write(toChild[1], scan.data(), scan.size()), static_cast<ssize_t>(scan.size()));
    while (answers.find("现采购：") == std::string::npos) {
      const ssize_t n = read(fromChild[0], buf, sizeof buf);
      ASSERT_GT(n, 0) << answers;
      answers.append(buf, static_cast<size_t>(n));
    }
    answers.clear();
    ASSERT_EQ(write(toChild[1], one.data(), one.size()), static_cast<ssize_t>(one.size()));
    if (i == inFlight) break;  // killed before its answer is read
    while (answers.find("本。\n") == std::string::npos) {
      const ssize_t n = read(fromChild[0], buf, sizeof buf);
      ASSERT_GT(n, 0) << answers;
      answers.append(buf, static_cast<size_t>(n));
    }
    for (const auto& [title, n] : ConfirmAnswers(answers).bought) answered[title] += n;
    answers.clear();
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(toChild[1]);
  close(fromChild[0]);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(other->Wait(), 0) << other->Err();
  std::map<std::string, int> byOther = ContinuousAnswers(other->Out()).bought;

  const std::map<std::string, int> tally = Tally();
  EXPECT_EQ(answered.size(), inFlight);
  for (size_t i = 0; i < titles.size(); ++i) {
    const std::string& t = titles[i];
    const int answeredHere = (answered.count(t) ? answered.at(t) : 0) + byOther[t];
    const int now = tally.count(t) ? tally.at(t) : 0;
    if (i == inFlight)
      EXPECT_TRUE(now == answeredHere || now == answeredHere + 1) << t << ": " << now << " vs " << answeredHere;
    else
      EXPECT_EQ(now, answeredHere) << t << "\n" << other->Out();
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ConcurrentClerks, ::testing::ValuesIn(DatabaseBackendNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
