// "查看ISO文件": the records of an ISO 2709 file one at a time in the record
// grid, with the position "记录：n/m" and four buttons to step through them.
// It also opens the file named on the program's command line.
#pragma once

#include <QStringList>

#include "app/main_window.h"
#include "app/page.h"
#include "viewer/iso_viewer.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace lumarin {

class TMarcGrid;

class IsoViewerPage : public LumarinPage {
  Q_OBJECT
 public:
  IsoViewerPage(PageEnv& env, QWidget* parent);

  QLineEdit* edtIsoFile = nullptr;   // "ISO文件："
  QPushButton* btnBrowse = nullptr;  // "浏览..."
  QLabel* lblPosition = nullptr;     // "记录：n/m"
  // Beside the position: the encoding and format the count found, and the
  // records that mix encodings or are mis-declared (IsoFileViewer::EncodingText).
  QLabel* lblEncoding = nullptr;
  TMarcGrid* grdMarc = nullptr;
  QPushButton* btnFirst = nullptr;     // "|<< 首条"
  QPushButton* btnPrevious = nullptr;  // " << 前条"
  QPushButton* btnNext = nullptr;      // "后条 >> "
  QPushButton* btnLast = nullptr;      // "最后 >>| "

  // Opens a file: counts its records and shows the first.
  void OpenFile(const QString& path);
  void Step(ViewerStep step);
  // Forgets the open file, as at start-up.
  void Reset();
  // Reads the open file again in the window's encoding choice, staying on
  // the record shown.
  void EncodingChoiceChanged() override;

  const IsoFileViewer& viewer() const { return viewer_; }

 private:
  void Browse();
  void ShowPosition();
  RecordLoader GridLoader();

  IsoFileViewer viewer_;
};

// The path named by the program's arguments (without the program itself):
// all of them joined with single blanks and trimmed, so that a path with
// blanks passed unquoted arrives whole. Empty when there are none.
QString CommandLinePath(const QStringList& arguments);

// What the program does when its main window is first shown: the viewer
// forgets any file, then, when `arguments` name a path, the window switches
// to "查看ISO文件" and opens it.
void OpenCommandLineFile(TfrmMain& window, const QStringList& arguments);

}  // namespace lumarin
