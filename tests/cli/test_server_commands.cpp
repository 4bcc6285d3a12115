// --db postgresql://...: every command that uses the database does on a
// server what it does on the file, and no command shows the password, on
// the terminal or in the error log.
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "core/text.h"
#include "support/marc_builder.h"
#include "support/pg_cluster.h"
#include "support/tcp_proxy.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

// Each test gets a fresh PgTestDatabase, made only after LUMARIN_REQUIRE_PG, plus a buyer file and
// a supplier file written into its folder.
class ServerCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LUMARIN_REQUIRE_PG();
    server_ = std::make_unique<PgTestDatabase>();
    // The buyer file holds 7-5006-3772-1 with 3 copies in 905 f, 7-5006-3773-x with a lower-case x
    // and no copies field, and a record with no 010 at all; the supplier file shares 7-5006-3773-x
    // and adds 7-02-003344-X, so check-marc finds one common book and one new one.
    WriteFile(marc_, MakeRecord({{"010", "  " + Sf('a', "7-5006-3772-1")},
                                 {"200", "1 " + Sf('a', Gbk("围城"))},
                                 {"905", "  " + Sf('f', "3")}}) +
                         "\r\n" +
                         MakeRecord({{"010", "  " + Sf('a', "7-5006-3773-x")}, {"200", "1 " + Sf('a', Gbk("家"))}}) +
                         "\r\n" + MakeRecord({{"200", "1 " + Sf('a', Gbk("无号"))}}) + "\r\n");
    WriteFile(supplier_,
              MakeRecord({{"010", "  " + Sf('a', "7-5006-3773-x")}, {"200", "1 " + Sf('a', Gbk("家"))}}) + "\r\n" +
                  MakeRecord({{"010", "  " + Sf('a', "7-02-003344-X")}, {"200", "1 " + Sf('a', Gbk("春"))}}) + "\r\n");
  }

  // One run of `args` (a file name "@NAME" stands for a file of the run's
  // own folder) against `db`.
  CliResult Run(const std::string& db, const std::string& folder, std::vector<std::string> args,
                const std::string& input = {}) {
    // Only a leading @ is rewritten: with folder /tmp/r, "@isbns.txt" becomes "/tmp/r/isbns.txt";
    // empty arguments and all others stay as they are.
    for (std::string& a : args)
      if (!a.empty() && a[0] == '@') a = folder + "/" + a.substr(1);
    // Database and error-log options go before the command, and the log lands in the run's own
    // folder, so the file run and the server run never share a log.
    args.insert(args.begin(), {"--db", db, "--error-log", folder + "/ErrorLog.txt"});
    return RunCliWith(args, input);
  }

  TempDir dir_;
  std::string marc_ = dir_.File("buyer.iso"), supplier_ = dir_.File("supplier.iso");
  std::unique_ptr<PgTestDatabase> server_;
};

// Each step runs first on a file and then on the server, and code, standard output, standard error
// and any written file must match; the steps run in order, so imports and scans feed the exports,
// adjustments and clears after them.
TEST_F(ServerCommandTest, EveryCommandUsingTheDatabaseAnswersOnTheServerAsOnTheFile) {
  struct Step {
    std::vector<std::string> args;
    std::string input;
    const char* output;  // a file the step writes ("" none)
  };
  const std::vector<Step> steps = {
      {{"import-buyer", marc_, "--copies-field", "905f"}, "", ""},
      {{"export-isbn", "@isbns.txt"}, "", "isbns.txt"},
      {{"buyer", "list"}, "", ""},
      {{"scan", "--mode", "reminder", "--convert", "any"}, "9787500637721\n750063773X\n", ""},
      {{"scan", "--mode", "continuous", "--target", "4"}, "7500637721\n7500637721\n750063773X\n", ""},
      {{"scan", "--mode", "confirm"}, "750063773X\n2\n702003344X\n\n", ""},
      {{"scan", "--mode", "continuous", "--convert", "none"}, "rm 7-5006-3773-X\n", ""},
      {{"tally", "export", "@tally.txt", "--with-copies"}, "", "tally.txt"},
      {{"check-marc", "--supplier", supplier_, "--buyer-db", "--new", "@new.iso", "--common", "@common.iso"},
       "",
       "new.iso"},
      {{"tally", "adjust", "1"}, "", ""},
      {{"tally", "delete-zero"}, "", ""},
      {{"tally", "export", "@tally2.txt", "--with-copies"}, "", "tally2.txt"},
      {{"tally", "clear"}, "", ""},
      {{"buyer", "clear"}, "", ""},
      {{"buyer", "list"}, "", ""},
  };
  // Two folders keep the runs' written files apart, so each pair of files named alike can be
  // compared.
  TempDir fileRun, serverRun;
  std::string answers;
  const std::string file = fileRun.File("lumdata.mdb");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args[0] + " " + (step.args.size() > 1 ? step.args[1] : ""));
    const CliResult onFile = Run(file, fileRun.path(), step.args, step.input);
    const CliResult onServer = Run(server_->uri(), serverRun.path(), step.args, step.input);
    // The file run must succeed; the server run only has to give the same code as the file run.
    EXPECT_EQ(onFile.code, 0) << onFile.err;
    EXPECT_EQ(onServer.code, onFile.code) << onServer.err;
    EXPECT_EQ(onServer.out, onFile.out);
    EXPECT_EQ(onServer.err, onFile.err);
    // Only the server's answers are gathered, for the checks after the loop.
    answers += onServer.out;
    // An empty output name means the step writes no file; its first character alone decides.
    if (*step.output) {
      EXPECT_EQ(ReadFile(serverRun.File(step.output)), ReadFile(fileRun.File(step.output)));
    }
  }
  // The scans answered from the holdings and bought.
  EXPECT_NE(answers.find("围城, 已有"), std::string::npos) << answers;
  // 7-5006-3772-1 is held with 3 copies from 905 f, so the continuous scan with target 4 continues
  // buying 4 - 3 = 1.
  EXPECT_NE(answers.find("现有[3]本，已采购[0]本，继续采购[1]本"), std::string::npos) << answers;
}

// A laptop's file into the team's server and the server back into a file:
// holdings whole, the tally per title and per clerk.
TEST_F(ServerCommandTest, DbCopyMovesHoldingsAndTallyBetweenFileAndServer) {
  const std::string laptop = dir_.File("laptop.mdb"), backup = dir_.File("backup.mdb");
  const auto run = [&](const std::string& db, std::vector<std::string> args, const std::string& input = {}) {
    return Run(db, dir_.path(), std::move(args), input);
  };
  // wang on the laptop, target 4: 7500637721 is held with 3 and buys 1, 702003344X is not held and
  // buys 4; li on the server, target 2, buys 2 of 702003344X.
  ASSERT_EQ(run(laptop, {"import-buyer", marc_, "--copies-field", "905f"}).code, 0);
  ASSERT_EQ(
      run(laptop, {"--clerk", "wang", "scan", "--mode", "continuous", "--target", "4"}, "7500637721\n702003344X\n")
          .code,
      0);
  ASSERT_EQ(
      run(server_->uri(), {"--clerk", "li", "scan", "--mode", "continuous", "--target", "2"}, "702003344X\n").code, 0);

  // The copy into the server keeps li's row already there next to wang's rows, as the per-clerk
  // listing below shows.
  CliResult r = RunCliWith({"db", "copy", laptop, server_->uri(), "--yes"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find(kPgTestPassword), std::string::npos) << r.out;
  EXPECT_EQ(run(server_->uri(), {"buyer", "list"}).out, run(laptop, {"buyer", "list"}).out);
  const std::string byClerk = run(server_->uri(), {"tally", "list", "--by-clerk"}).out;
  // 7-02-003344-X: two bought by li on the server, four by wang on the laptop.
  EXPECT_NE(byClerk.find("7-02-003344-X\tli\t2"), std::string::npos) << byClerk;
  EXPECT_NE(byClerk.find("7-02-003344-X\twang\t4"), std::string::npos) << byClerk;
  EXPECT_NE(byClerk.find("7-5006-3772-1\twang\t1"), std::string::npos) << byClerk;

  // The copy from the server into a file that does not exist yet runs without --yes.
  r = RunCliWith({"db", "copy", server_->uri(), backup});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(run(backup, {"buyer", "list"}).out, run(server_->uri(), {"buyer", "list"}).out);
  ASSERT_EQ(run(backup, {"tally", "export", "@backup.txt", "--with-copies"}).code, 0);
  ASSERT_EQ(run(server_->uri(), {"tally", "export", "@server.txt", "--with-copies"}).code, 0);
  EXPECT_EQ(ReadFile(dir_.File("backup.txt")), ReadFile(dir_.File("server.txt")));
  // Per title the tally adds both clerks: 2 by li plus 4 by wang gives 6.
  EXPECT_NE(ReadFile(dir_.File("server.txt")).find("7-02-003344-X 6"), std::string::npos);
}

TEST_F(ServerCommandTest, NoCommandShowsThePasswordWhenTheServerFails) {
  const std::string closed = "127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/fair";
  const std::string wrong = "127.0.0.1:" + std::to_string(server_->cluster().port()) + "/" + server_->name();
  struct Case {
    std::string uri, place;
  };
  // The two URIs use the postgresql and postgres schemes; place is the address without
  // credentials, which each error must name.
  const Case cases[] = {
      {"postgresql://clerk:Pw-Not-Shown-1@" + closed, closed},
      {"postgres://" + std::string(kPgTestRole) + ":Pw-Not-Shown-1@" + wrong, wrong},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"import-buyer", marc_},
      {"scan", "--mode", "continuous"},
      {"tally", "list"},
      {"buyer", "list"},
      {"export-isbn", "@isbns.txt"},
      {"check-marc", "--supplier", supplier_, "--buyer-db", "--new", "@new.iso"}};
  for (const Case& c : cases) {
    for (const auto& command : commands) {
      SCOPED_TRACE(c.uri + " " + command[0]);
      // Every command gets the same input line, though only scan reads it.
      const CliResult r = Run(c.uri, dir_.path(), command, "7500637721\n");
      EXPECT_NE(r.code, 0);
      EXPECT_NE(r.err.find(c.place), std::string::npos) << r.err;
      EXPECT_EQ((r.out + r.err).find("Pw-Not-Shown-1"), std::string::npos) << r.out << r.err;
      // The error log Run points at the fixture's folder is checked as well as the terminal text.
      EXPECT_EQ(ReadFile(dir_.File("ErrorLog.txt")).find("Pw-Not-Shown-1"), std::string::npos);
    }
    // The server on either side of a copy.
    const std::string file = dir_.File("copy.mdb");
    // The failing server is tried as the source and as the target of a copy; these runs pass no
    // error log, so only the terminal text is checked.
    for (const std::vector<std::string>& copy : {std::vector<std::string>{"db", "copy", c.uri, file, "--yes"},
                                                 std::vector<std::string>{"db", "copy", file, c.uri, "--yes"}}) {
      SCOPED_TRACE(copy[2] + " -> " + copy[3]);
      const CliResult r = RunCliWith(copy);
      EXPECT_NE(r.code, 0);
      EXPECT_NE(r.err.find(c.place), std::string::npos) << r.err;
      EXPECT_EQ((r.out + r.err).find("Pw-Not-Shown-1"), std::string::npos) << r.out << r.err;
    }
  }
}

}  // namespace
