/*
 * Restores a page's named fields from the program's INI settings file and writes them back as they
 * change. Each Keep overload reads the field's key first and sets the field only when that key
 * exists. It then connects the field's change signal, so that each later change is stored under
 * "group/key". Tables and flat lists are restored item by item and stored again as a whole when
 * their rows change. Their model watchers are dropped once the widget is destroyed, so a view
 * emptying its model during teardown does not overwrite what was stored.
 */
#include "app/page_settings.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>

namespace lumarin {

// Opens the same organisation and application names as KeptSettings, so both read and write one
// file.
QSettings ProgramSettings() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(kSettingsOrganisation),
                   QString::fromLatin1(kSettingsApplication));
}

namespace {

// A table's cell under its table's key: "row_column".
QString CellKey(const QString& table, int row, int column) {
  // For example, table key "batchEdit/table", row 2, column 3 gives "batchEdit/table/2_3".
  return table + QStringLiteral("/%1_%2").arg(row).arg(column);
}

void SaveCell(QSettings& settings, const QString& table, const QTableWidgetItem* item) {
  const QString key = CellKey(table, item->row(), item->column());
  // An empty cell removes its key instead of storing "", so on restore that cell is skipped and
  // keeps whatever the table already holds there.
  if (item->text().isEmpty())
    settings.remove(key);
  else
    settings.setValue(key, item->text());
}

}  // namespace

// The store is a child of this object, which is a child of the page, so it lives exactly as long
// as the page.
KeptSettings::KeptSettings(QObject* page, const QString& group)
    : QObject(page),
      settings_(new QSettings(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(kSettingsOrganisation),
                              QString::fromLatin1(kSettingsApplication), this)),
      group_(group) {}

void KeptSettings::Keep(QLineEdit* edit, const QString& key) {
  QSettings& settings = *settings_;
  // The value is restored before the connection below exists, so it is not written straight back.
  // Handlers the page connected earlier still see the change.
  if (settings.contains(Key(key))) edit->setText(settings.value(Key(key)).toString());
  connect(edit, &QLineEdit::textChanged, this,
          [this, key](const QString& text) { settings_->setValue(Key(key), text); });
}

void KeptSettings::Keep(QAbstractButton* box, const QString& key) {
  QSettings& settings = *settings_;
  if (settings.contains(Key(key))) box->setChecked(settings.value(Key(key)).toBool());
  connect(box, &QAbstractButton::toggled, this, [this, key](bool on) { settings_->setValue(Key(key), on); });
}

void KeptSettings::Keep(QButtonGroup* group, const QString& key) {
  QSettings& settings = *settings_;
  if (settings.contains(Key(key))) {
    // button() returns null for an id no longer in the group; the group is then left as it was.
    if (QAbstractButton* button = group->button(settings.value(Key(key)).toInt())) button->setChecked(true);
  }
  // idToggled fires for the button turned off as well as for the one turned on. Only the "on" call
  // writes, so the stored id is always the checked button.
  connect(group, &QButtonGroup::idToggled, this, [this, key](int id, bool on) {
    if (on) settings_->setValue(Key(key), id);
  });
}

void KeptSettings::Keep(QSpinBox* box, const QString& key) {
  QSettings& settings = *settings_;
  if (settings.contains(Key(key))) box->setValue(settings.value(Key(key)).toInt());
  connect(box, &QSpinBox::valueChanged, this, [this, key](int value) { settings_->setValue(Key(key), value); });
}

void KeptSettings::Keep(QTableWidget* table, const QString& key) {
  QSettings& settings = *settings_;
  const QString rowsKey = Key(key) + QStringLiteral("/rows");
  if (settings.contains(rowsKey)) {
    // A negative stored count becomes 0. Cells are read only up to the table's own columnCount, so
    // stored cells beyond it are ignored.
    table->setRowCount(std::max(0, settings.value(rowsKey).toInt()));
    for (int r = 0; r < table->rowCount(); ++r) {
      for (int c = 0; c < table->columnCount(); ++c) {
        const QString cell = CellKey(Key(key), r, c);
        if (!settings.contains(cell)) continue;
        QTableWidgetItem* item = table->item(r, c);
        // Cells that had no item get one here. The itemChanged connection is made only after this
        // loop, so filling the cells saves nothing.
        if (!item) table->setItem(r, c, item = new QTableWidgetItem);
        item->setText(settings.value(cell).toString());
      }
    }
  }
  // A cell is written as it changes; a change of rows writes the table
  // afresh (the cells below a removed row move up).
  QAbstractItemModel* model = table->model();
  QList<QMetaObject::Connection> watching;
  watching << connect(table, &QTableWidget::itemChanged, this,
                      [this, key](QTableWidgetItem* item) { SaveCell(*settings_, Key(key), item); });
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    watching << connect(model, signal, this, [this, table, key] { SaveTable(table, key); });
  watching << connect(model, &QAbstractItemModel::modelReset, this, [this, table, key] { SaveTable(table, key); });
  ForgetWhenGone(table, watching);
  // Writing once at the end makes the stored row count exist from the first build on and drops
  // keys of cells that are now empty.
  SaveTable(table, key);
}

void KeptSettings::ForgetWhenGone(QObject* widget, const QList<QMetaObject::Connection>& watching) {
  // A view empties its model as it goes: that is no change of the user's.
  connect(widget, &QObject::destroyed, this, [watching] {
    // Disconnecting on destroyed keeps the view's teardown from reaching SaveTable or the list
    // save.
    for (const QMetaObject::Connection& c : watching) QObject::disconnect(c);
  });
}

void KeptSettings::SaveTable(QTableWidget* table, const QString& key) {
  QSettings& settings = *settings_;
  // The whole subgroup is removed first. Otherwise, after removing row 0 of three, the old "2_c"
  // keys would linger and reappear on restore.
  settings.remove(Key(key));
  settings.setValue(Key(key) + QStringLiteral("/rows"), table->rowCount());
  for (int r = 0; r < table->rowCount(); ++r)
    for (int c = 0; c < table->columnCount(); ++c)
      if (const QTableWidgetItem* item = table->item(r, c)) SaveCell(settings, Key(key), item);
}

void KeptSettings::Keep(QTreeWidget* list, const QString& key) {
  QSettings& settings = *settings_;
  if (settings.contains(Key(key))) {
    // The list is rebuilt only when a value was stored; each item created with the list as parent
    // becomes a new top-level entry.
    list->clear();
    for (const QString& text : settings.value(Key(key)).toStringList()) new QTreeWidgetItem(list, QStringList(text));
  }
  // Every change rewrites the complete list of first-column texts, so order and removals are
  // captured as well.
  auto save = [this, list, key] {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i) texts << list->topLevelItem(i)->text(0);
    settings_->setValue(Key(key), texts);
  };
  QAbstractItemModel* model = list->model();
  QList<QMetaObject::Connection> watching;
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    watching << connect(model, signal, this, save);
  watching << connect(model, &QAbstractItemModel::dataChanged, this, save);
  watching << connect(model, &QAbstractItemModel::modelReset, this, save);
  ForgetWhenGone(list, watching);
}

}  // namespace lumarin
