// The MARC check shows the progress of building its index over the buyer
// side (rows of table buyer, or bytes of the buyer file) before the
// progress over the supplier records.
#include <gtest/gtest.h>

#include "core/common.h"
#include "data/main_data.h"
#include "features/buyer_import.h"
#include "features/marc_check.h"
#include "support/file_database.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

// Keeps each bar that was shown: its total and the last position set.
class ProgressLog : public RecordingShell {
 public:
  struct Bar {
    int64_t total = 0, last = 0;
    bool hidden = false;
  };
  void SetProgressTotal(int64_t total) override { bars.push_back({total, 0, false}); }
  void SetProgressPosition(int64_t position) override {
    if (!bars.empty()) bars.back().last = position;
  }
  void HideProgress() override {
    if (!bars.empty()) bars.back().hidden = true;
  }
  std::vector<Bar> bars;
};

}  // namespace

TEST(CheckProgress, TheBuyerIndexShowsItsOwnProgressBeforeTheSupplierPass) {
  TempDir dir;
  std::string buyer, supplier;
  for (int i = 0; i < 25; ++i) {
    const std::string r = MakeBookRecord(std::to_string(i), "7-5006-" + std::to_string(3700 + i) + "-1", "书", "人");
    buyer += r + "\r\n";
    if (i % 5 == 0) supplier += r + "\r\n";
  }
  WriteFile(dir.File("buyer.iso"), buyer);
  WriteFile(dir.File("supplier.iso"), supplier);
  for (BuyerSource source : {BuyerSource::Database, BuyerSource::File}) {
    SCOPED_TRACE(source == BuyerSource::File ? "buyer file" : "table buyer");
    ProgressLog shell;
    FixedClock clock{LocalDateTime{2026, 3, 4, 5, 6, 7}};
    Context ctx{shell, clock, dir.File("ErrorLog.txt"), dir.File("lumdata.mdb")};
    if (source == BuyerSource::Database && FileData(ctx).RowCount(MainTable::Buyer) == 0)
      ASSERT_EQ(ImportBuyerData(ctx, BuyerImportSettings{dir.File("buyer.iso")}), JobOutcome::Done);
    shell.bars.clear();
    MarcCheckSettings s;
    s.buyerSource = source;
    s.buyerFile = dir.File("buyer.iso");
    s.supplierFile = dir.File("supplier.iso");
    s.newTitlesFile = dir.File("new.iso");
    ASSERT_EQ(RunMarcCheck(ctx, s), JobOutcome::Done);
    const int64_t buyerTotal = source == BuyerSource::File ? static_cast<int64_t>(buyer.size()) : 25;
    ASSERT_EQ(shell.bars.size(), 2u);
    EXPECT_EQ(shell.bars[0].total, buyerTotal);
    EXPECT_EQ(shell.bars[0].last, source == BuyerSource::File ? buyerTotal - 2 : buyerTotal);  // before the last CR LF
    EXPECT_TRUE(shell.bars[0].hidden);
    EXPECT_EQ(shell.bars[1].total, 5);
    EXPECT_EQ(shell.bars[1].last, 5);
    EXPECT_TRUE(shell.bars[1].hidden);
  }
}
