/*
 * Builds the page that rewrites a MARC file in UTF-8 or GBK. Start puts the input path, target
 * encoding, replacement choice and output path into an EncodingConvertSettings and passes it to
 * RunEncodingConvert inside RunGuarded. All four are kept between sessions under the
 * encodingConvert key. The help text explains how records are re-encoded and what happens to
 * characters that cannot be converted.
 */
#include "app/pages/encoding_convert_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/page_settings.h"
#include "app/qt_text.h"
#include "features/encoding_convert.h"

namespace lumarin {

LUMARIN_REGISTER_PAGE(EncodingConvertPage, "转换MARC文件编码")

EncodingConvertPage::EncodingConvertPage(PageEnv& env, QWidget* parent) : LumarinPage(env, parent) {
  edtInput = new QLineEdit(this);
  edtInput->setObjectName("edtInput");
  btnBrowse = new QPushButton(QStringLiteral("浏览..."), this);
  edtOutput = new QLineEdit(this);
  edtOutput->setObjectName("edtOutput");
  btnSaveAs = new QPushButton(QStringLiteral("另存..."), this);
  // Created without a parent; the page layout takes it over when it is added below.
  auto* files = new QGridLayout;
  files->addWidget(new QLabel(QStringLiteral("原始MARC文件："), this), 0, 0);
  files->addWidget(edtInput, 0, 1);
  files->addWidget(btnBrowse, 0, 2);

  auto* target = new QGroupBox(QStringLiteral("转换为："), this);
  // The name goes on the group box because the QButtonGroup is not a widget.
  target->setObjectName("radTarget");
  radTarget = new QButtonGroup(this);
  auto* utf8 = new QRadioButton(QStringLiteral("UTF-8"), target);
  auto* gbk = new QRadioButton(QStringLiteral("GBK"), target);
  // The ids are what Start tests: 1 means GBK and anything else means UTF-8.
  radTarget->addButton(utf8, 0);
  radTarget->addButton(gbk, 1);
  utf8->setChecked(true);
  chkReplace = new QCheckBox(QStringLiteral("无法转换的字符用替代符写出"), target);
  chkReplace->setObjectName("chkReplace");
  auto* targetRow = new QHBoxLayout(target);
  targetRow->addWidget(utf8);
  targetRow->addWidget(gbk);
  targetRow->addSpacing(24);
  targetRow->addWidget(chkReplace);
  targetRow->addStretch(1);

  // One grid, so that the two path fields line up.
  files->addWidget(target, 1, 0, 1, 3);
  files->addWidget(new QLabel(QStringLiteral("转换后的MARC文件："), this), 2, 0);
  files->addWidget(edtOutput, 2, 1);
  files->addWidget(btnSaveAs, 2, 2);

  btnStart = new QPushButton(QStringLiteral("开  始"), this);
  btnStart->setObjectName("btnStart");

  QGroupBox* help = HelpFrame(
      QStringLiteral(
          "\n    \"浏览\"指定\"原始MARC文件\"，选择要转换成的编码，\"另存\"指定\"转换后的MARC文件\"，然后\"开始\"。\n"
          "    每条记录按它原来的编码读出，文字转换后重写记录长度和目次，并改写记录中的编码标识："
          "CNMARC/UNIMARC记录为100字段$a第26-29位（UTF-8为\"50\"，GBK为\"0110\"），"
          "MARC 21记录为头标第9位（UTF-8为\"a\"）。原始MARC文件不变。\n"
          "    文件中有GBK没有的字符（或不是有效编码的字节）时，默认不写出文件，并说明共有多少个、"
          "在哪几条记录中；勾选\"无法转换的字符用替代符写出\"后，这些字符写成\"〓\""
          "（转换为UTF-8时为U+FFFD），并在完成时说明个数。"),
      this);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(files);
  layout->addWidget(btnStart, 0, Qt::AlignHCenter);
  layout->addWidget(help, 1);

  connect(btnBrowse, &QPushButton::clicked, this, [this] { PickOpenFile(edtInput, "*.iso", kMarcFilter); });
  connect(btnSaveAs, &QPushButton::clicked, this,
          [this] { PickSaveFile(edtOutput, "*.iso", kMarcFilter, QStringLiteral("iso")); });
  connect(btnStart, &QPushButton::clicked, this, &EncodingConvertPage::Start);

  auto* kept = new KeptSettings(this, QStringLiteral("encodingConvert"));
  kept->Keep(edtInput, QStringLiteral("input"));
  kept->Keep(edtOutput, QStringLiteral("output"));
  kept->Keep(radTarget, QStringLiteral("target"));
  kept->Keep(chkReplace, QStringLiteral("replace"));
}

void EncodingConvertPage::Start() {
  EncodingConvertSettings settings;
  settings.inputFile = PathFromQ(edtInput->text());
  settings.outputFile = PathFromQ(edtOutput->text());
  // Any id other than 1, including -1 when nothing is checked, gives UTF-8.
  settings.target = radTarget->checkedId() == 1 ? TextEncoding::Gbk : TextEncoding::Utf8;
  settings.replace = chkReplace->isChecked();
  RunGuarded([&] { RunEncodingConvert(env_.ctx, settings); });
}

}  // namespace lumarin
