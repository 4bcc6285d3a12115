/*
 * Builds the page that writes the ISBNs found in a MARC file to a text file. The MARC file row
 * comes first, then an output box for the ISBN file, then two output options, a centred start
 * button, and a help frame that takes the spare height. Start reads the two paths and the option
 * into IsbnListSettings and calls RunIsbnList inside RunGuarded. The two paths and the option are
 * kept under "isbnList".
 */
#include "app/pages/isbn_list_page.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/page_settings.h"
#include "app/qt_text.h"
#include "features/isbn_list.h"

namespace lumarin {

LUMARIN_REGISTER_PAGE(IsbnListPage, "从MARC数据中输出ISBN")

IsbnListPage::IsbnListPage(PageEnv& env, QWidget* parent) : LumarinPage(env, parent) {
  edtMarcFile = new QLineEdit(this);
  edtMarcFile->setObjectName("edtMarcFile");
  btnBrowse = new QPushButton(QStringLiteral("浏览..."), this);
  auto* input = new QHBoxLayout;
  input->addWidget(new QLabel(QStringLiteral("MARC文件"), this));
  input->addWidget(edtMarcFile, 1);
  input->addWidget(btnBrowse);

  auto* output = new QGroupBox(QStringLiteral("输出："), this);
  edtIsbnFile = new QLineEdit(output);
  edtIsbnFile->setObjectName("edtIsbnFile");
  btnSaveAs = new QPushButton(QStringLiteral("另存..."), output);
  auto* outputRow = new QHBoxLayout(output);
  outputRow->addWidget(new QLabel(QStringLiteral("ISBN文件"), output));
  outputRow->addWidget(edtIsbnFile, 1);
  outputRow->addWidget(btnSaveAs);

  auto* options = new QGroupBox(QStringLiteral("输出选项:"), this);
  options->setObjectName("radIsbn");
  // The group is parented to the page, while its buttons belong to the options box. Ids 0 and 1
  // are the values Start passes on.
  radIsbn = new QButtonGroup(this);
  auto* asIs = new QRadioButton(QStringLiteral("按在MARC数据中的原样输出（例：7-5006-3772-1）"), options);
  auto* stripped = new QRadioButton(QStringLiteral("将\"-\"号去除后输出（例：7500637721）"), options);
  radIsbn->addButton(asIs, 0);
  radIsbn->addButton(stripped, 1);
  // Output as it appears in the MARC data is the default.
  asIs->setChecked(true);
  auto* optionRows = new QVBoxLayout(options);
  optionRows->addWidget(asIs);
  optionRows->addWidget(stripped);

  btnStart = new QPushButton(QStringLiteral("开  始"), this);
  btnStart->setObjectName("btnStart");

  QGroupBox* help =
      HelpFrame(QStringLiteral("\n    \"浏览\"指定\"MARC文件\"，指定\"另存\"输出的\"ISBN文件\"，选择输出选项，\n"
                               "然后\"开始\"。即可从MARC数据中输出ISBN。"),
                this);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(input);
  layout->addWidget(output);
  layout->addWidget(options);
  layout->addWidget(btnStart, 0, Qt::AlignHCenter);
  // Stretch 1 lets the help frame take all spare height, which keeps the rows above at their
  // natural sizes.
  layout->addWidget(help, 1);

  connect(btnBrowse, &QPushButton::clicked, this, [this] { PickOpenFile(edtMarcFile, "*.iso", kMarcFilter); });
  connect(btnSaveAs, &QPushButton::clicked, this,
          [this] { PickSaveFile(edtIsbnFile, "*.txt", kTextFilter, QStringLiteral("txt")); });
  // Start reads the widgets when it is clicked, so edits made after the page was built are used.
  connect(btnStart, &QPushButton::clicked, this, &IsbnListPage::Start);

  auto* kept = new KeptSettings(this, QStringLiteral("isbnList"));
  kept->Keep(edtMarcFile, QStringLiteral("marc"));
  kept->Keep(edtIsbnFile, QStringLiteral("isbn"));
  // Only the two paths and the option are kept. The buttons hold no state.
  kept->Keep(radIsbn, QStringLiteral("option"));
}

void IsbnListPage::Start() {
  IsbnListSettings settings;
  settings.marcFile = PathFromQ(edtMarcFile->text());
  settings.isbnFile = PathFromQ(edtIsbnFile->text());
  // Only id 1 selects option 1. Both 0 and -1 (nothing checked) give option 0, the output as in
  // the MARC data.
  settings.outputOption = radIsbn->checkedId() == 1 ? 1 : 0;
  RunGuarded([&] {
    IsbnListReport report;
    RunIsbnList(env_.ctx, settings, &report);
    // The MARC path is cleared only when the report asks for it.
    if (report.clearMarcFile) edtMarcFile->clear();
  });
}

}  // namespace lumarin
