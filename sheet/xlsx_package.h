// An .xlsx read from a file remembers its package, so that saving it
// changes the file in place: every part the job did not change is carried
// over as it is stored, a sheet the job wrote keeps every cell, formula,
// style, row and column it had outside the cells written, and only the
// cells and sheets the job wrote are new. Internal to sheet/; the features
// see a Workbook.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sheet/workbook.h"
#include "sheet/workbook_files.h"
#include "sheet/xlsx_reader.h"
#include "sheet/xlsx_sheet_patch.h"

struct zip;

namespace lumarin {

// The package a workbook was read from, kept open: the parts are copied
// from what was read even when the file has been replaced since.
struct XlsxPackage {
  std::shared_ptr<zip> archive;
  std::string path;  // the file read, for messages
  WorkbookLimits limits;
  XlsxLayout layout;
  std::vector<SheetRange> usedAtRead;  // by sheet index
};

// A workbook read from an .xlsx file: the cells (a MemoryWorkbook) and what
// the job did to them.
class PackageWorkbook : public MemoryWorkbook {
 public:
  PackageWorkbook(MemoryWorkbook&& cells, std::shared_ptr<const XlsxPackage> package);

  void RenameSheet(int sheet, const std::string& name) override;
  void WriteBlock(int sheet, const SheetGrid& block) override;
  void WriteBlock(int sheet, SheetGrid&& block) override;
  void ClearSheet(int sheet) override;

  const XlsxPackage& package() const { return *package_; }
  // What the job did to the sheet (nothing for a sheet it never touched).
  SheetEdits Edits(int sheet) const;
  bool Renamed(int sheet) const;
  // Sheets from this index on were added by the job.
  int OriginalSheetCount() const { return static_cast<int>(package_->layout.sheets.size()); }

 private:
  SheetEdits& EditsOf(int sheet);
  // Keeps the block written from A1 among the sheet's edits.
  void NoteBlock(int sheet, int64_t rows, int64_t columns);
  std::shared_ptr<const XlsxPackage> package_;
  std::vector<SheetEdits> edits_;
  std::vector<char> renamed_;
};

// Writes the workbook into `path` from its package (see above), through a
// temporary file beside it that is read back before it is renamed into
// place; a failure leaves what was at `path` as it was. Throws
// EWorkbookError: WriteFailed or Locked naming `path` and the reason,
// TooLarge past the sheet's rows and columns, Damaged naming the file read
// when a part to change cannot be read back from it.
void WritePackage(const PackageWorkbook& book, const std::string& path, const WorkbookProgress& progress);

// A workbook written whole that is all text — every workbook a job makes
// anew — is written as a package of its own: the sheets as new sheets are
// written into a package (inline strings; an empty cell keeps a format of
// its own, so that the used range reads back as it was), through the same
// temporary file, read back before it is renamed into place. False for a
// workbook holding numbers, dates or booleans (read from an .xls) or a
// sheet name a workbook cannot take: libxlsxwriter writes those
// (sheet/xlsx_writer.h).
bool WritableAsNewPackage(const MemoryWorkbook& book);
// Throws EWorkbookError: WriteFailed or Locked naming `path` and the reason,
// TooLarge past the sheet's rows and columns or for a cell over 32,767
// characters. `progress` counts the rows written; what it raises (a stop)
// ends the write as a failure does.
void WriteNewPackage(const MemoryWorkbook& book, const std::string& path, const WorkbookProgress& progress);

}  // namespace lumarin
