/*
 * Builds the MARC split page: an input file with its record count, a choice between records per
 * file and number of files with one count box each, the output name, and a start button. The
 * record count comes from inputCount_, which is consulted when a path is browsed, when typing
 * pauses or the field is left, and when the page is activated. The controls unlock in order:
 * choosing a mode enables its box, a positive count in that box enables the output row, and an
 * output name enables Start. Start copies the fields as text into SplitSettings and leaves
 * checking them to RunSplit.
 */
#include "app/pages/split_page.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/page_settings.h"
#include "app/pages/key_filters.h"
#include "app/qt_text.h"
#include "core/common.h"
#include "features/split_merge.h"

namespace lumarin {

LUMARIN_REGISTER_PAGE(SplitPage, "分割MARC文件")

SplitPage::SplitPage(PageEnv& env, QWidget* parent) : LumarinPage(env, parent) {
  edtInput = new QLineEdit(this);
  edtInput->setObjectName("edtInput");
  btnBrowse = new QPushButton(QStringLiteral("浏览..."), this);
  auto* inputRow = new QHBoxLayout;
  inputRow->addWidget(new QLabel(QStringLiteral("要分割的MARC文件："), this));
  inputRow->addWidget(edtInput, 1);
  inputRow->addWidget(btnBrowse);

  edtCount = new QLineEdit(this);
  edtCount->setObjectName("edtCount");
  // Filled by ShowRecordCount and cleared when the path changes; Start passes it on as the shown
  // count.
  edtCount->setReadOnly(true);
  auto* countRow = new QHBoxLayout;
  countRow->addWidget(new QLabel(QStringLiteral("要分割的MARC文件共有"), this));
  countRow->addWidget(edtCount);
  countRow->addWidget(new QLabel(QStringLiteral("条记录"), this));
  countRow->addStretch(1);

  auto* modes = new QGroupBox(this);
  modes->setObjectName("radSplit");
  radSplit = new QButtonGroup(this);
  auto* perFile = new QRadioButton(QStringLiteral("按每个文件存放多少条记录分割："), modes);
  auto* files = new QRadioButton(QStringLiteral("平均分割为多少个文件："), modes);
  // ChooseMode, the focus handler and Start all test these ids; with no button checked, Start
  // sends SplitMode::None.
  radSplit->addButton(perFile, 0);
  radSplit->addButton(files, 1);
  edtPerFile = new QLineEdit(modes);
  edtPerFile->setObjectName("edtPerFile");
  edtFiles = new QLineEdit(modes);
  edtFiles->setObjectName("edtFiles");
  auto* modeGrid = new QGridLayout(modes);
  modeGrid->addWidget(perFile, 0, 0);
  modeGrid->addWidget(edtPerFile, 0, 1);
  modeGrid->addWidget(files, 1, 0);
  modeGrid->addWidget(edtFiles, 1, 1);
  modeGrid->setColumnStretch(2, 1);
  for (QLineEdit* box : {edtPerFile, edtFiles}) {
    // Both boxes start disabled; only ChooseMode, reached through the idToggled handler, enables
    // one of them.
    box->setEnabled(false);
    AcceptCountKeys(box);  // digits, "-" and backspace
  }

  edtOutput = new QLineEdit(this);
  edtOutput->setObjectName("edtOutput");
  btnSaveAs = new QPushButton(QStringLiteral("存为..."), this);
  // The output row and Start also start disabled; ModeBoxChanged and the output handlers unlock
  // them.
  edtOutput->setEnabled(false);
  btnSaveAs->setEnabled(false);
  auto* outputRow = new QHBoxLayout;
  outputRow->addWidget(new QLabel(QStringLiteral("请指定分割后的存放文件名："), this));
  outputRow->addWidget(edtOutput, 1);
  outputRow->addWidget(btnSaveAs);
  auto* note = new QLabel(QStringLiteral("（说明：分割后的存放文件名，会根据具体分割的文件数在\n"
                                         "文件名的后面加上相应的数字，表示是分割的第几个文件。）"),
                          this);

  btnStart = new QPushButton(QStringLiteral("开  始"), this);
  btnStart->setObjectName("btnStart");
  btnStart->setEnabled(false);

  QGroupBox* help =
      HelpFrame(QStringLiteral("“分割MARC文件”，即将一个很大的MARC（ISO）文件分为多个很小的MARC（ISO）\n"
                               "文件。\n"
                               "\n"
                               "操作说明：首先“浏览”指定将要分割的MARC（ISO）文件，这时系统会显示出指定\n"
                               "将分割的MARC（ISO）文件所拥有的记录条数。然后指定多少条记录分割为一个文件\n"
                               "。然后指定分割后的存放文件名。最后点击“开始”。"),
                this, &memHelp);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(inputRow);
  layout->addLayout(countRow);
  layout->addWidget(modes);
  layout->addLayout(outputRow);
  layout->addWidget(note);
  layout->addWidget(btnStart, 0, Qt::AlignHCenter);
  layout->addWidget(help, 1);

  connect(btnBrowse, &QPushButton::clicked, this, [this] {
    PickOpenFile(edtInput, "*.iso", kMarcFilter);
    ShowRecordCount();  // whether or not a file was chosen
  });
  // A typed path is counted as a chosen one: when the field is left or
  // Enter pressed, or once typing has paused.
  typingPause_ = new QTimer(this);
  typingPause_->setSingleShot(true);
  // Half a second without a keystroke counts as a finished path.
  typingPause_->setInterval(500);
  connect(edtInput, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Unless inputCount_.Renamed accepts the new path, the count shown is cleared; each keystroke
    // restarts the pause timer.
    if (!inputCount_.Renamed(PathFromQ(text))) edtCount->clear();
    typingPause_->start();
  });
  connect(typingPause_, &QTimer::timeout, this, &SplitPage::CountTypedFile);
  // The timer and editingFinished may both fire for one path; CountTypedFile relies on
  // inputCount_.Due to count it only when it is due.
  connect(edtInput, &QLineEdit::editingFinished, this, &SplitPage::CountTypedFile);
  // The boxes follow the item however it was chosen; a click also puts the
  // cursor into its box.
  connect(radSplit, &QButtonGroup::idToggled, this, [this](int mode, bool on) {
    if (on) ChooseMode(mode);
  });
  connect(radSplit, &QButtonGroup::idClicked, this,
          [this](int mode) { (mode == 0 ? edtPerFile : edtFiles)->setFocus(); });
  connect(edtPerFile, &QLineEdit::textChanged, this, [this] { ModeBoxChanged(edtPerFile); });
  connect(edtFiles, &QLineEdit::textChanged, this, [this] { ModeBoxChanged(edtFiles); });
  connect(btnSaveAs, &QPushButton::clicked, this, [this] {
    PickSaveFile(edtOutput, "*.iso", kMarcFilter, QStringLiteral("iso"));
    btnStart->setEnabled(true);
  });
  // A typed name serves as well as a picked one.
  connect(edtOutput, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Only a name with non-blank text enables Start; nothing here disables it again.
    if (!text.trimmed().isEmpty()) btnStart->setEnabled(true);
  });
  connect(btnStart, &QPushButton::clicked, this, &SplitPage::Start);

  auto* kept = new KeptSettings(this, QStringLiteral("split"));
  kept->Keep(edtInput, QStringLiteral("input"));
  kept->Keep(radSplit, QStringLiteral("mode"));
  kept->Keep(edtPerFile, QStringLiteral("perFile"));
  kept->Keep(edtFiles, QStringLiteral("files"));
  kept->Keep(edtOutput, QStringLiteral("output"));
}

void SplitPage::Activated() { CountTypedFile(); }

void SplitPage::CountTypedFile() {
  // Stopping a pending pause keeps a count triggered by leaving the field from being repeated by
  // the timer.
  typingPause_->stop();
  // A page not shown (a path restored at start) is counted when it comes up.
  if (isVisible() && inputCount_.Due(PathFromQ(edtInput->text()))) ShowRecordCount();
}

void SplitPage::ShowRecordCount() {
  RunGuarded([&] { edtCount->setText(QString::number(inputCount_.Count(env_.ctx, PathFromQ(edtInput->text())))); });
}

void SplitPage::ChooseMode(int mode) {
  QLineEdit* chosen = mode == 0 ? edtPerFile : edtFiles;
  QLineEdit* other = mode == 0 ? edtFiles : edtPerFile;
  // The other box is disabled but keeps its text, which Start still sends as perFileText or
  // filesText.
  other->setEnabled(false);
  chosen->setEnabled(true);
  // Re-evaluating the chosen box lets a change of mode lock or unlock the output row at once; for
  // example, per-file 0 and files 5 enables the row when switching to files.
  ModeBoxChanged(chosen);
}

void SplitPage::ModeBoxChanged(QLineEdit* box) {
  bool ok = false;
  // Text that is not a whole number, such as 12a, gives ok false, and -3 or 0 parse but are not
  // positive; in each of these cases the output row is disabled.
  const bool positive = box->text().toLongLong(&ok) > 0 && ok;
  edtOutput->setEnabled(positive);
  btnSaveAs->setEnabled(positive);
}

void SplitPage::Start() {
  SplitSettings s;
  s.inputFile = PathFromQ(edtInput->text());
  bool ok = false;
  // An empty or non-numeric count leaves s.shownCount at its default.
  const long long shown = edtCount->text().toLongLong(&ok);
  if (ok) s.shownCount = shown;
  s.mode = radSplit->checkedId() == 0   ? SplitMode::RecordsPerFile
           : radSplit->checkedId() == 1 ? SplitMode::NumberOfFiles
                                        : SplitMode::None;
  s.perFileText = FromQ(edtPerFile->text());
  s.filesText = FromQ(edtFiles->text());
  s.outputName = PathFromQ(edtOutput->text());
  RunGuarded([&] {
    SplitReport report;
    RunSplit(env_.ctx, s, &report);
    // Focus goes to the box of the mode actually sent, and to the per-file box when the mode is
    // None.
    if (report.focusModeBox) (s.mode == SplitMode::NumberOfFiles ? edtFiles : edtPerFile)->setFocus();
  });
}

}  // namespace lumarin
