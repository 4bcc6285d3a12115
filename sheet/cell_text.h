// How a numeric cell becomes text: numbers in plain decimal form, dates the
// way the workbook shows them. Used by the workbook readers; UTF-8 out (the
// readers convert to GBK with everything else).
#pragma once

#include <string>
#include <string_view>

namespace lumarin {

// A text cell's UTF-8 text as the program's text: GBK, with a character GBK
// lacks kept as its four-byte GB18030 code (TranscodeMode::FourByte), so
// that it reaches a UTF-8 record or a workbook written again as itself.
std::string CellTextFromUtf8(std::string_view utf8);

// A number in plain decimal form with at most 15 significant digits (what a
// spreadsheet keeps): 25, 12.5, -0.001, 9787500637721 — never an exponent,
// never a trailing ".0". Infinite and NaN give an empty text.
std::string PlainNumberText(double value);

// True when a number format code shows a date or a time (it has year, month,
// day, hour or second tokens outside quoted text, escapes and brackets, or
// is elapsed time such as "[h]:mm").
bool IsDateFormat(std::string_view formatCode);

// The format code of a built-in number format id, as a Chinese-language
// spreadsheet shows it (14 -> "yyyy/m/d", 22 -> "yyyy/m/d h:mm",
// 31 -> yyyy"年"m"月"d"日"); empty for ids that are not dates or times.
std::string BuiltInDateFormat(int numFmtId);

// The format code of a built-in number format id that is not a date or a
// time (2 -> "0.00", 10 -> "0.00%"); empty for General and for ids whose
// code depends on the locale.
std::string BuiltInNumberFormat(int numFmtId);

// The text a date/time format code gives for a serial day number (days since
// the workbook's epoch, the fraction the time of day). `date1904` picks the
// 1904 epoch; otherwise the 1900 epoch with its leap day 1900-02-29 (serial
// 60). Supports y, m, d, h, s, AM/PM, A/P, 上午/下午, [h] [m] [s], ".0" after
// seconds, quoted and escaped literals; colours, locales and fill
// characters are ignored. A serial outside 0 .. 2958465 (the year 9999)
// gives PlainNumberText(serial), since there is no date to show.
std::string DateText(double serial, std::string_view formatCode, bool date1904);

}  // namespace lumarin
