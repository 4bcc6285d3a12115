/*
 * Builds the page that compares a buyer's ISBN file with a supplier's. Start gathers the two input
 * paths, the two output paths and the any-form switch into IsbnCheckSettings for RunIsbnCheck
 * inside RunGuarded. The report can ask for either input path to be cleared afterwards. The output
 * fields come from a shared CheckOutputBox, and the page copies their pointers so it can connect
 * and keep them as its own.
 */
#include "app/pages/isbn_check_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/page_settings.h"
#include "app/pages/check_output_box.h"
#include "app/qt_text.h"
#include "features/isbn_check.h"

namespace lumarin {

LUMARIN_REGISTER_PAGE(IsbnCheckPage, "利用双方ISBN文件自动匹配查重")

namespace {

// Creates the edit and browse button through the out-parameters, lays them out in a titled row,
// and returns the group for the page layout.
QGroupBox* FileGroup(const QString& caption, QLineEdit** edit, QPushButton** button, QWidget* parent) {
  auto* group = new QGroupBox(caption, parent);
  *edit = new QLineEdit(group);
  *button = new QPushButton(QStringLiteral("浏览..."), group);
  auto* row = new QHBoxLayout(group);
  row->addWidget(*edit, 1);
  row->addWidget(*button);
  return group;
}

const char kHelp[] =
    "\n　　1、\"浏览...\"指定采购方ISBN文件；\n"
    "　　2、\"浏览...\"指定供应方ISBN文件；\n"
    "　　3、\"存为...\"指定输出文件；\n"
    "　　4、\"开  始\"。\n\n"
    "　　提示一：如要得到采购方有而供应方没有的图书，把供应方的ISBN文件指定为采购方ISBN文件、"
    "把采购方的ISBN文件指定为供应方ISBN文件即可。\n"
    "　　提示二：ISBN文件中如有重复的条目，请先在\"数据去重\"中去重，使文件中的每一条都是唯一的。\n"
    "　　提示三：逐行比较时整行须完全相同。勾选\"按ISBN号自动匹配\"后按ISBN号比较，不论10位/13位、有无\"-\"："
    "例如 7-5006-3772-1、7500637721、978-7-5006-3772-1 都算同一条；行中ISBN后面的内容（如复本数）不影响匹配，"
    "校验位有误的按校正后的号码比较，没有ISBN的行不与任何行匹配。";

// Shown as the checkbox's tooltip; it repeats the point made in the help text.
const char kAnyFormHint[] =
    "按ISBN号比较，不论10位/13位、有无“-”：例如 7-5006-3772-1、7500637721、978-7-5006-3772-1 都算同一条。";

}  // namespace

IsbnCheckPage::IsbnCheckPage(PageEnv& env, QWidget* parent) : LumarinPage(env, parent) {
  auto* buyer = FileGroup(QStringLiteral("指定采购方ISBN文件:"), &edtBuyer, &btnBuyerBrowse, this);
  auto* supplier = FileGroup(QStringLiteral("指定供应方ISBN文件:"), &edtSupplier, &btnSupplierBrowse, this);
  edtBuyer->setObjectName("edtBuyer");
  edtSupplier->setObjectName("edtSupplier");

  auto* output = new CheckOutputBox(QStringLiteral("输出:"), this);
  // Borrowed from the box so the connects and KeptSettings below can use them like the page's own
  // fields.
  edtNew = output->edtNew;
  btnNewSave = output->btnNewSave;
  edtCommon = output->edtCommon;
  btnCommonSave = output->btnCommonSave;

  chkAnyForm = new QCheckBox(QStringLiteral("按ISBN号自动匹配"), this);
  chkAnyForm->setObjectName("chkAnyForm");
  chkAnyForm->setToolTip(QString::fromUtf8(kAnyFormHint));
  btnStart = new QPushButton(QStringLiteral("开  始"), this);
  btnStart->setObjectName("btnStart");
  auto* help = HelpFrame(QString::fromUtf8(kHelp), this, &memHelp);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(buyer);
  layout->addWidget(supplier);
  layout->addWidget(output);
  layout->addWidget(chkAnyForm);
  layout->addWidget(btnStart, 0, Qt::AlignHCenter);
  layout->addWidget(help, 1);

  connect(btnBuyerBrowse, &QPushButton::clicked, this, [this] { PickOpenFile(edtBuyer, "*.txt", kTextFilter); });
  connect(btnSupplierBrowse, &QPushButton::clicked, this, [this] { PickOpenFile(edtSupplier, "*.txt", kTextFilter); });
  connect(btnNewSave, &QPushButton::clicked, this,
          [this] { PickSaveFile(edtNew, "*.txt", kTextFilter, QStringLiteral("txt")); });
  connect(btnCommonSave, &QPushButton::clicked, this,
          [this] { PickSaveFile(edtCommon, "*.txt", kTextFilter, QStringLiteral("txt")); });
  connect(btnStart, &QPushButton::clicked, this, &IsbnCheckPage::Start);

  // Every path and the checkbox are restored under the isbnCheck key.
  auto* kept = new KeptSettings(this, QStringLiteral("isbnCheck"));
  kept->Keep(edtBuyer, QStringLiteral("buyer"));
  kept->Keep(edtSupplier, QStringLiteral("supplier"));
  kept->Keep(edtNew, QStringLiteral("new"));
  kept->Keep(edtCommon, QStringLiteral("common"));
  kept->Keep(chkAnyForm, QStringLiteral("anyForm"));
}

void IsbnCheckPage::Start() {
  IsbnCheckSettings s;
  s.buyerFile = PathFromQ(edtBuyer->text());
  s.supplierFile = PathFromQ(edtSupplier->text());
  s.newFile = PathFromQ(edtNew->text());
  s.commonFile = PathFromQ(edtCommon->text());
  s.anyForm = chkAnyForm->isChecked();
  RunGuarded([&] {
    IsbnCheckReport report;
    RunIsbnCheck(env_.ctx, s, &report);
    // Runs only when RunIsbnCheck returned normally, since it is inside the guarded lambda.
    if (report.clearBuyerFile) edtBuyer->clear();
    if (report.clearSupplierFile) edtSupplier->clear();
  });
}

}  // namespace lumarin
