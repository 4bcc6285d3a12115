// The pages' last settings, kept between runs in the program's settings
// file (QSettings, INI format, user scope "Lumarin/lumarin"): each field a
// page names is filled from the file when the page is built and written
// back whenever it changes, so that a restart, or a window that was closed
// in any way, finds the paths, choices and tables as the user left them.
#pragma once

#include <QList>
#include <QObject>
#include <QSettings>
#include <QString>

class QAbstractButton;
class QButtonGroup;
class QLineEdit;
class QSpinBox;
class QTableWidget;
class QTreeWidget;

namespace lumarin {

inline constexpr char kSettingsOrganisation[] = "Lumarin";
inline constexpr char kSettingsApplication[] = "lumarin";

// The program's settings file.
QSettings ProgramSettings();

// Keeps the named fields of one page under the group `group` of the
// settings file. Restoring a field sets it as the user would (its signals
// run, so that what depends on it follows), but only with a value that was
// written before: a field never kept stays at its default.
class KeptSettings : public QObject {
  Q_OBJECT
 public:
  KeptSettings(QObject* page, const QString& group);

  void Keep(QLineEdit* edit, const QString& key);
  // A check box, or a radio button on its own.
  void Keep(QAbstractButton* box, const QString& key);
  // The id of the checked button.
  void Keep(QButtonGroup* group, const QString& key);
  void Keep(QSpinBox* box, const QString& key);
  // Every cell's text, with the row count; the column count is the
  // table's own.
  void Keep(QTableWidget* table, const QString& key);
  // The first column's texts of a flat list.
  void Keep(QTreeWidget* list, const QString& key);

 private:
  QString Key(const QString& key) const { return group_ + QLatin1Char('/') + key; }
  void SaveTable(QTableWidget* table, const QString& key);
  // Drops the connections once `widget` goes.
  void ForgetWhenGone(QObject* widget, const QList<QMetaObject::Connection>& watching);
  // One store for the page's life: a change costs no file write (the store
  // writes from the event loop, and when it goes with the page).
  QSettings* settings_;
  QString group_;
};

}  // namespace lumarin
