/*
 * Builds the de-duplication page with two independent parts, one for MARC record files and one for
 * ISBN text files. Each part turns its fields into a settings struct for RunMarcDedup or
 * RunIsbnDedup inside RunGuarded. The MARC part takes its matching rule from a MatchRuleBox, whose
 * settings are kept with the paths under the dedup key. After a run, the page acts on the returned
 * report. A MARC run may write the field list back into the rule box or focus its field; an ISBN
 * run may show the input field's hint and empty that field.
 */
#include "app/pages/dedup_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/page_settings.h"
#include "app/pages/match_rule_box.h"
#include "app/qt_text.h"
#include "features/dedup.h"

namespace lumarin {

LUMARIN_REGISTER_PAGE(DedupPage, "数据去重")

namespace {

// One "caption [field] [button]" row of a part.
void FileRow(QGridLayout* grid, int row, const QString& caption, QLineEdit** edit, QPushButton** button,
             const QString& buttonText, QWidget* parent) {
  *edit = new QLineEdit(parent);
  *button = new QPushButton(buttonText, parent);
  // The caption goes in column 0, the edit in column 1 and the button in column 2, so every row of
  // a part lines up.
  grid->addWidget(new QLabel(caption, parent), row, 0);
  grid->addWidget(*edit, row, 1);
  grid->addWidget(*button, row, 2);
}

}  // namespace

DedupPage::DedupPage(PageEnv& env, QWidget* parent) : LumarinPage(env, parent) {
  auto* marc = new QGroupBox(QStringLiteral("对MARC文件去重："), this);
  auto* marcGrid = new QGridLayout(marc);
  FileRow(marcGrid, 0, QStringLiteral("原始MARC文件："), &edtMarcIn, &btnMarcBrowse, QStringLiteral("浏览..."), marc);
  FileRow(marcGrid, 1, QStringLiteral("去重后MARC文件："), &edtMarcOut, &btnMarcSave, QStringLiteral("存为..."), marc);
  rule = new MatchRuleBox(marc);
  // The rule box and the start button span all three columns.
  marcGrid->addWidget(rule, 2, 0, 1, 3);
  btnMarcStart = new QPushButton(QStringLiteral("开  始"), marc);
  btnMarcStart->setObjectName("btnMarcStart");
  marcGrid->addWidget(btnMarcStart, 3, 0, 1, 3, Qt::AlignHCenter);
  // Object names are set only here because FileRow creates these edits.
  edtMarcIn->setObjectName("edtMarcIn");
  edtMarcOut->setObjectName("edtMarcOut");

  auto* isbn = new QGroupBox(QStringLiteral("对ISBN文件去重："), this);
  auto* isbnGrid = new QGridLayout(isbn);
  FileRow(isbnGrid, 0, QStringLiteral("原始ISBN文件："), &edtIsbnIn, &btnIsbnBrowse, QStringLiteral("浏览..."), isbn);
  FileRow(isbnGrid, 1, QStringLiteral("去重后ISBN文件："), &edtIsbnOut, &btnIsbnSave, QStringLiteral("存为..."), isbn);
  edtIsbnIn->setToolTip(QStringLiteral("请指定原始ISBN文件"));
  edtIsbnIn->setObjectName("edtIsbnIn");
  edtIsbnOut->setObjectName("edtIsbnOut");
  btnIsbnStart = new QPushButton(QStringLiteral("开  始"), isbn);
  btnIsbnStart->setObjectName("btnIsbnStart");
  isbnGrid->addWidget(btnIsbnStart, 2, 0, 1, 3, Qt::AlignHCenter);

  QGroupBox* help =
      HelpFrame(QStringLiteral("\n　　数据去重，即把重复多余的数据记录去掉，以确保数据文件中所有记录都是\n不重复的。") +
                    QStringLiteral("\n\n　　“ISBN号相同（不论10位/13位、有无“-”）”：") +
                    QString::fromUtf8(kIsbnAnyHint) + QStringLiteral("每种书只保留第一条。"),
                this, &memHelp);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(marc);
  layout->addWidget(isbn);
  layout->addWidget(help, 1);

  connect(btnMarcBrowse, &QPushButton::clicked, this, [this] { PickOpenFile(edtMarcIn, "*.iso", kMarcFilter); });
  connect(btnMarcSave, &QPushButton::clicked, this,
          [this] { PickSaveFile(edtMarcOut, "*.iso", kIsoOnlyFilter, QStringLiteral("iso")); });
  connect(btnIsbnBrowse, &QPushButton::clicked, this, [this] { PickOpenFile(edtIsbnIn, "*.txt", kTextFilter); });
  connect(btnIsbnSave, &QPushButton::clicked, this,
          [this] { PickSaveFile(edtIsbnOut, "*.txt", kTextFilter, QStringLiteral("txt")); });
  connect(btnMarcStart, &QPushButton::clicked, this, &DedupPage::StartMarc);
  connect(btnIsbnStart, &QPushButton::clicked, this, &DedupPage::StartIsbn);

  auto* kept = new KeptSettings(this, QStringLiteral("dedup"));
  kept->Keep(edtMarcIn, QStringLiteral("marcIn"));
  kept->Keep(edtMarcOut, QStringLiteral("marcOut"));
  // The rule box stores its own choices in the same KeptSettings, between the MARC and ISBN paths.
  rule->KeepWith(*kept);
  kept->Keep(edtIsbnIn, QStringLiteral("isbnIn"));
  kept->Keep(edtIsbnOut, QStringLiteral("isbnOut"));
}

void DedupPage::StartMarc() {
  MarcDedupSettings s;
  s.inputFile = PathFromQ(edtMarcIn->text());
  s.outputFile = PathFromQ(edtMarcOut->text());
  s.mode = rule->mode();
  s.fieldSpecList = rule->fieldSpecList();
  s.minimum = rule->minimum();
  RunGuarded([&] {
    MarcDedupReport report;
    RunMarcDedup(env_.ctx, s, &report);
    // Shown only in field mode, with s.fieldSpecList as it stands after the run.
    if (s.mode == MatchMode::Fields) rule->ShowFieldSpecList(s.fieldSpecList);
    if (report.focusFieldSpec) rule->edtFields->setFocus();
  });
}

void DedupPage::StartIsbn() {
  IsbnDedupSettings s;
  s.inputFile = PathFromQ(edtIsbnIn->text());
  s.outputFile = PathFromQ(edtIsbnOut->text());
  RunGuarded([&] {
    IsbnDedupReport report;
    RunIsbnDedup(env_.ctx, s, &report);
    if (report.hintAndClearInput) {
      // On the field's own line, at its right end (or over the emptied
      // field itself near the screen's edge), never over the field below.
      // Qt puts a hint a cursor's height below the point it is given.
      const int cursorHeight = 16;
      const int tipHeight = edtIsbnIn->fontMetrics().height() + 4;
      // With a 24-pixel field and a 14-pixel font, for example, tipHeight is 18 and y is (24 - 18)
      // / 2 - 16 = -13. Once Qt adds its cursor offset of 16, the tip's top lands 3 pixels down
      // and the tip sits centred on the field's line. x is 2 pixels past the right edge.
      const QPoint at(edtIsbnIn->width() + 2, (edtIsbnIn->height() - tipHeight) / 2 - cursorHeight);
      // The tip text is the hint set on the field in the constructor.
      QToolTip::showText(edtIsbnIn->mapToGlobal(at), edtIsbnIn->toolTip(), edtIsbnIn);
      // Cleared inside the guarded lambda, so this happens only when RunIsbnDedup returned
      // normally and asked for it.
      edtIsbnIn->clear();
    }
  });
}

}  // namespace lumarin
