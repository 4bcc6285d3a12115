/*
 * Builds the rule choice: four radio items whose ids follow the MatchMode order, a spec box
 * limited by a key filter, a minimum spin box and three labels. UpdateEnabled runs on every toggle
 * and once at construction, so the spec widgets are usable only while item 1 is checked. The
 * getters read the controls directly, and KeepWith lets the host page store the choice, the spec
 * and the minimum in its own settings group.
 */
#include "app/pages/match_rule_box.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/page_settings.h"
#include "app/pages/key_filters.h"
#include "app/qt_text.h"
#include "core/field_spec.h"

namespace lumarin {

// The hint is UTF-8 and is turned into a QString with fromUtf8 where it becomes the fourth item's
// tooltip.
const char kIsbnAnyHint[] =
    "按第一个010字段$a中的ISBN号比较，不论10位/13位、有无“-”：例如 7-5006-3772-1、7500637721、"
    "978-7-5006-3772-1 都算同一种书。校验位有误的号码按校正后的号码比较；没有ISBN的记录只与完全相同的记录重复。";

MatchRuleBox::MatchRuleBox(QWidget* parent) : QWidget(parent) {
  radMode = new QButtonGroup(this);
  auto* identical = new QRadioButton(QStringLiteral("只有双方MARC记录完全一致才认为重复"), this);
  auto* fields = new QRadioButton(QStringLiteral("只要这些字段："), this);
  auto* isbn = new QRadioButton(QStringLiteral("只要ISBN相同就认为重复"), this);
  radMode->addButton(identical, 0);
  radMode->addButton(fields, 1);
  radMode->addButton(isbn, 2);
  auto* isbnAny = new QRadioButton(QStringLiteral("ISBN号相同（不论10位/13位、有无“-”）"), this);
  isbnAny->setToolTip(QString::fromUtf8(kIsbnAnyHint));
  radMode->addButton(isbnAny, 3);
  // With the first item checked, mode() starts at Identical.
  identical->setChecked(true);

  // The default spec is read with fromLatin1 by its own size, so it needs no terminating zero.
  edtFields = new QLineEdit(QString::fromLatin1(kDefaultFieldSpecList.data(), kDefaultFieldSpecList.size()), this);
  edtFields->setObjectName("edtFields");
  new KeyFilter(edtFields, [](QLineEdit*, QChar c) { return lumarin::IsFieldSpecListKey(c.unicode()); });
  speMin = new QSpinBox(this);
  speMin->setObjectName("speMin");
  speMin->setRange(kMinimumMatchesLow, kMinimumMatchesHigh);
  speMin->setValue(kDefaultMinimumMatches);
  lblComma = new QLabel(QStringLiteral("(逗号分割)，中"), this);
  lblHave = new QLabel(QStringLiteral("有"), this);
  lblMatch = new QLabel(QStringLiteral("个字段匹配即认为重复"), this);

  // "只要这些字段：[spec](逗号分割)，中" on one line, "有 [n] 个字段匹配即认为重复"
  // under it, so that the whole default spec stays readable.
  auto* fieldsRow = new QHBoxLayout;
  fieldsRow->addWidget(fields);
  fieldsRow->addWidget(edtFields, 1);
  fieldsRow->addWidget(lblComma);
  auto* minimumRow = new QHBoxLayout;
  // The spacing equal to the fields item's width puts "有" directly under the spec box.
  minimumRow->addSpacing(fields->sizeHint().width());
  minimumRow->addWidget(lblHave);
  minimumRow->addWidget(speMin);
  minimumRow->addWidget(lblMatch);
  minimumRow->addStretch(1);
  // Rows as close as a list of choices: the page of the MARC check holds
  // four groups in the window's first size.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(identical);
  layout->addLayout(fieldsRow);
  layout->addLayout(minimumRow);
  layout->addWidget(isbn);
  layout->addWidget(isbnAny);

  // The toggled id and state are ignored, because UpdateEnabled reads checkedId() afresh.
  connect(radMode, &QButtonGroup::idToggled, this, [this](int, bool) { UpdateEnabled(); });
  // The setChecked at construction ran before this connect, so this call sets the first enabled
  // state.
  UpdateEnabled();
}

void MatchRuleBox::UpdateEnabled() {
  const bool on = radMode->checkedId() == 1;
  for (QWidget* w : {static_cast<QWidget*>(edtFields), static_cast<QWidget*>(speMin), static_cast<QWidget*>(lblComma),
                     static_cast<QWidget*>(lblHave), static_cast<QWidget*>(lblMatch)})
    w->setEnabled(on);
}

MatchMode MatchRuleBox::mode() const {
  // Any id outside 1 to 3, including -1 when nothing is checked, gives Identical.
  switch (radMode->checkedId()) {
    case 1:
      return MatchMode::Fields;
    case 2:
      return MatchMode::Isbn;
    case 3:
      return MatchMode::IsbnAny;
    default:
      return MatchMode::Identical;
  }
}

void MatchRuleBox::KeepWith(KeptSettings& kept) {
  kept.Keep(radMode, QStringLiteral("rule"));
  kept.Keep(edtFields, QStringLiteral("fields"));
  kept.Keep(speMin, QStringLiteral("minimum"));
}

// FromQ gives the text in GBK; ShowFieldSpecList turns GBK back with ToQ.
std::string MatchRuleBox::fieldSpecList() const { return FromQ(edtFields->text()); }

int MatchRuleBox::minimum() const { return speMin->value(); }

void MatchRuleBox::ShowFieldSpecList(const std::string& gbk) { edtFields->setText(ToQ(gbk)); }

}  // namespace lumarin
