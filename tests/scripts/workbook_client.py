#!/usr/bin/python3
"""A real client of .xlsx files for the workbook tests (openpyxl).

  make-order BOOK buyer|supplier   a supplier's order list as a spreadsheet
                                   user makes it: numbers, formulas, dates,
                                   bold, fills, number formats, widths,
                                   heights, merged cells, two sheets
  make-result BOOK                 an earlier result workbook the user has
                                   formatted, with a sheet of their own whose
                                   formula counts a result sheet
  same-sheets BEFORE AFTER         every sheet of BEFORE is in AFTER at the
                                   same place with the same cells (value,
                                   type, formula, number format, font, fill,
                                   alignment), widths, heights and merges;
                                   prints each difference, exit 1 if any
  names BOOK                       the sheet names, one a line
  dump BOOK SHEET [--values]       the sheet's cells (SHEET a name, or #N
                                   for the sheet at place N), one a line:
                                   ref TAB kind TAB value (kind: s text,
                                   n number, f formula, d date with its
                                   format, b boolean), then TAB bold for a
                                   bold cell; --values gives the formulas'
                                   last results instead
  width BOOK SHEET COLUMN          the column's width
"""
import datetime
import sys

import openpyxl
from openpyxl.styles import Alignment, Font, PatternFill

ORDERS = {
    "buyer": ("书名", [("9787500637721", "红楼梦", 59.7, 2), ("9787500637738", "西游记", 10, 1),
                       ("9787500637745", "水浒传", 3.5, 4)]),
    "supplier": ("题名", [("9787500637738", "西游记", 10, 1), ("9787020002207", "三国演义", 1.25, 8)]),
}


def make_order(path, side):
    title, rows = ORDERS[side]
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "订单"
    ws.append(["ISBN", title, "单价", "数量", "金额", "日期"])
    for i, (isbn, name, price, count) in enumerate(rows, start=2):
        ws.append([isbn, name, price, count, f"=C{i}*D{i}", datetime.date(2024, 3, i)])
        ws.cell(row=i, column=3).number_format = "0.00"
        ws.cell(row=i, column=6).number_format = "yyyy-mm-dd"
    last = len(rows) + 1
    total = last + 1
    ws.cell(row=total, column=1, value="合计")
    ws.cell(row=total, column=5, value=f"=SUM(E2:E{last})")
    ws.merge_cells(start_row=total, start_column=1, end_row=total, end_column=4)
    for cell in ws[1]:
        cell.font = Font(bold=True)
        cell.fill = PatternFill("solid", fgColor="FFFF00")
    ws.cell(row=total, column=1).alignment = Alignment(horizontal="center")
    ws.column_dimensions["B"].width = 30
    ws.column_dimensions["F"].width = 14
    ws.row_dimensions[1].height = 24
    notes = wb.create_sheet("说明")
    notes["A1"] = "经办人"
    notes["B1"] = "张三"
    notes["A2"] = "册数"
    notes["B2"] = f"=SUM(订单!D2:D{last})"
    notes["A3"] = "已核对"
    notes["B3"] = True
    wb.save(path)


def make_result(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "采购方有供应方没有"
    ws.append(["ISBN", "书名", "标记"])
    for i in range(12):
        ws.append(["旧" + str(i), "旧书", None])
    for cell in ws[1]:
        cell.font = Font(bold=True)
    ws.column_dimensions["A"].width = 25
    mine = wb.create_sheet("汇总")
    mine["A1"] = "采购方独有"
    mine["B1"] = "=COUNTA(采购方有供应方没有!A:A)-1"
    mine["B1"].font = Font(italic=True)
    wb.save(path)


def describe_cell(cell):
    font, fill = cell.font, cell.fill
    return (cell.value, cell.data_type, cell.number_format, bool(font.b), bool(font.i),
            fill.fill_type, fill.fgColor.rgb if fill.fill_type else None, cell.alignment.horizontal)


def same_sheets(before_path, after_path):
    before = openpyxl.load_workbook(before_path)
    after = openpyxl.load_workbook(after_path)
    problems = []
    for index, old in enumerate(before.worksheets):
        if index >= len(after.worksheets) or after.worksheets[index].title != old.title:
            problems.append(f"sheet {index} '{old.title}' is not in its place")
            continue
        new = after.worksheets[index]
        rows = max(old.max_row, new.max_row)
        columns = max(old.max_column, new.max_column)
        for r in range(1, rows + 1):
            for c in range(1, columns + 1):
                a, b = describe_cell(old.cell(r, c)), describe_cell(new.cell(r, c))
                if a != b:
                    problems.append(f"{old.title}!{old.cell(r, c).coordinate}: {a} -> {b}")
        letters = set(old.column_dimensions) | set(new.column_dimensions)
        for letter in sorted(letters):
            wa, wb_ = old.column_dimensions[letter].width, new.column_dimensions[letter].width
            if wa != wb_:
                problems.append(f"{old.title} column {letter} width {wa} -> {wb_}")
        for r in range(1, rows + 1):
            ha, hb = old.row_dimensions[r].height, new.row_dimensions[r].height
            if ha != hb:
                problems.append(f"{old.title} row {r} height {ha} -> {hb}")
        ma = sorted(str(m) for m in old.merged_cells.ranges)
        mb = sorted(str(m) for m in new.merged_cells.ranges)
        if ma != mb:
            problems.append(f"{old.title} merged {ma} -> {mb}")
    for p in problems:
        print(p)
    return 1 if problems else 0


def dump(path, sheet, values):
    wb = openpyxl.load_workbook(path, data_only=values)
    ws = wb.worksheets[int(sheet[1:])] if sheet.startswith("#") else wb[sheet]
    for row in ws.iter_rows():
        for cell in row:
            v = cell.value
            if v is None:
                continue
            if cell.data_type == "f":
                kind, text = "f", str(v)
            elif isinstance(v, bool):
                kind, text = "b", "TRUE" if v else "FALSE"
            elif isinstance(v, (datetime.datetime, datetime.date, datetime.time)):
                kind, text = "d", f"{v.isoformat()} {cell.number_format}"
            elif isinstance(v, (int, float)):
                kind, text = "n", repr(int(v)) if float(v).is_integer() else repr(v)
            else:
                kind, text = "s", str(v)
            print(f"{cell.coordinate}\t{kind}\t{text}" + ("\tbold" if cell.font.b else ""))
    return 0


def main(argv):
    command = argv[1]
    if command == "make-order":
        make_order(argv[2], argv[3])
        return 0
    if command == "make-result":
        make_result(argv[2])
        return 0
    if command == "same-sheets":
        return same_sheets(argv[2], argv[3])
    if command == "names":
        for name in openpyxl.load_workbook(argv[2]).sheetnames:
            print(name)
        return 0
    if command == "width":
        print(f"{openpyxl.load_workbook(argv[2])[argv[3]].column_dimensions[argv[4]].width:g}")
        return 0
    if command == "dump":
        return dump(argv[2], argv[3], "--values" in argv[4:])
    print("unknown command " + command, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
