/*
 * Builds the page that checks a MARC file without changing it and lists each damaged place the
 * reader skipped, padded or re-read. Start empties the table and the summary, then runs
 * RunMarcVerify inside RunGuarded. It fills one row per place with the offset, DamageWhat and
 * DamageHow, then shows MarcVerifySummary under the table. The file path is kept under "verify".
 */
#include "app/pages/marc_verify_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/page_settings.h"
#include "app/qt_text.h"
#include "features/marc_verify.h"

namespace lumarin {

LUMARIN_REGISTER_PAGE(MarcVerifyPage, "检查MARC文件")

MarcVerifyPage::MarcVerifyPage(PageEnv& env, QWidget* parent) : LumarinPage(env, parent) {
  edtMarcFile = new QLineEdit(this);
  edtMarcFile->setObjectName("edtMarcFile");
  btnBrowse = new QPushButton(QStringLiteral("浏览..."), this);
  btnStart = new QPushButton(QStringLiteral("开  始"), this);
  btnStart->setObjectName("btnStart");
  auto* input = new QHBoxLayout;
  input->addWidget(new QLabel(QStringLiteral("MARC文件"), this));
  input->addWidget(edtMarcFile, 1);
  input->addWidget(btnBrowse);
  input->addWidget(btnStart);

  // The table starts empty and read-only and selects whole rows; the offset column fits its
  // numbers while the other two share the remaining width.
  grdDamage = new QTableWidget(0, 3, this);
  grdDamage->setObjectName("grdDamage");
  grdDamage->setHorizontalHeaderLabels({QStringLiteral("偏移"), QStringLiteral("问题"), QStringLiteral("处理")});
  grdDamage->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdDamage->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdDamage->setWordWrap(true);
  grdDamage->verticalHeader()->setVisible(false);
  grdDamage->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  grdDamage->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  grdDamage->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);

  lblSummary = new QLabel(QStringLiteral("检查读取时会跳过、补齐或重读的每一处损坏，不修改文件。"), this);
  lblSummary->setObjectName("lblSummary");
  lblSummary->setWordWrap(true);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(input);
  layout->addWidget(grdDamage, 1);
  layout->addWidget(lblSummary);

  connect(btnBrowse, &QPushButton::clicked, this, [this] { PickOpenFile(edtMarcFile, "*.iso", kMarcFilter); });
  connect(btnStart, &QPushButton::clicked, this, &MarcVerifyPage::Start);
  (new KeptSettings(this, QStringLiteral("verify")))->Keep(edtMarcFile, QStringLiteral("marc"));
}

void MarcVerifyPage::Start() {
  MarcVerifySettings settings;
  settings.marcFile = PathFromQ(edtMarcFile->text());
  // Cleared before the run, so a refused or failing run leaves an empty table rather than the
  // previous file's results.
  grdDamage->setRowCount(0);
  lblSummary->clear();
  RunGuarded([&] {
    MarcVerifyReport report;
    // On a refused run the table stays empty, and the report may also ask for the path to be
    // cleared.
    if (RunMarcVerify(env_.ctx, settings, &report) == JobOutcome::Refused) {
      if (report.clearMarcFile) edtMarcFile->clear();
      return;
    }
    const auto& places = report.check.places;
    grdDamage->setRowCount(static_cast<int>(places.size()));
    for (int row = 0; row < static_cast<int>(places.size()); ++row) {
      const DamagePlace& p = places[static_cast<size_t>(row)];
      auto* offset = new QTableWidgetItem(QString::number(p.offset));
      offset->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      grdDamage->setItem(row, 0, offset);
      grdDamage->setItem(row, 1, new QTableWidgetItem(ToQ(DamageWhat(p))));
      grdDamage->setItem(row, 2, new QTableWidgetItem(ToQ(DamageHow(p))));
    }
    // With word wrap on, the rows grow to show the full wrapped text of the two description
    // columns.
    grdDamage->resizeRowsToContents();
    // Each "\r\r" in the summary becomes one space, so "A\r\rB" shows as "A B" on the label.
    lblSummary->setText(ToQ(MarcVerifySummary(report.check)).replace(QStringLiteral("\r\r"), QStringLiteral(" ")));
  });
}

}  // namespace lumarin
