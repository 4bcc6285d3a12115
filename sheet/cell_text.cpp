#include "sheet/cell_text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/text_encoding.h"

namespace lumarin {

std::string CellTextFromUtf8(std::string_view utf8) {
  std::string gbk;
  TranscodeUtf8ToGbk(utf8, &gbk, TranscodeMode::FourByte);
  return gbk;
}

std::string PlainNumberText(double value) {
  if (!std::isfinite(value)) return {};
  if (value == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", value);  // d.dddddddddddddde±XX: 15 significant digits
  std::string text(buf);
  bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  size_t e = text.find('e');
  int exponent = std::atoi(text.c_str() + e + 1);
  std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The decimal point goes after digit number exponent + 1.
  long point = static_cast<long>(exponent) + 1;
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (point >= static_cast<long>(digits.size())) {
    out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, point) + "." + digits.substr(point);
  }
  return negative ? "-" + out : out;
}

namespace {

// The first section of a format code (before an unquoted ';').
std::string_view FirstSection(std::string_view code) {
  bool quoted = false;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '\\') ++i;
    if (!quoted && c == ';') return code.substr(0, i);
  }
  return code;
}

struct Token {
  enum Kind { Literal, Year, Month, Day, Hour, Minute, Second, Tenths, AmPm, ElapsedH, ElapsedM, ElapsedS } kind;
  int width = 0;     // how many letters (yyyy = 4)
  std::string text;  // literal text, or the AM/PM marker's spelling
};

bool StartsWithNoCase(std::string_view s, size_t at, std::string_view what) {
  if (s.size() - at < what.size()) return false;
  for (size_t i = 0; i < what.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[at + i])) != std::tolower(static_cast<unsigned char>(what[i])))
      return false;
  return true;
}

size_t RunOf(std::string_view s, size_t at) {
  char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[at])));
  size_t n = 0;
  while (at + n < s.size() && std::tolower(static_cast<unsigned char>(s[at + n])) == c) ++n;
  return n;
}

// Reads a bracket [..]: elapsed time tokens, everything else (colours,
// locales, conditions) ignored.
size_t ReadBracket(std::string_view s, size_t i, std::vector<Token>& tokens) {
  size_t close = s.find(']', i);
  if (close == std::string_view::npos) return s.size();
  std::string inner(s.substr(i + 1, close - i - 1));
  for (auto& ch : inner) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (!inner.empty() && inner.find_first_not_of(inner[0]) == std::string::npos) {
    if (inner[0] == 'h') tokens.push_back({Token::ElapsedH, static_cast<int>(inner.size()), {}});
    if (inner[0] == 'm') tokens.push_back({Token::ElapsedM, static_cast<int>(inner.size()), {}});
    if (inner[0] == 's') tokens.push_back({Token::ElapsedS, static_cast<int>(inner.size()), {}});
  }
  return close + 1;
}

std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> tokens;
  auto literal = [&](std::string text) { tokens.push_back({Token::Literal, 0, std::move(text)}); };
  for (size_t i = 0; i < s.size();) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    if (s[i] == '"') {
      size_t close = s.find('"', i + 1);
      if (close == std::string_view::npos) close = s.size();
      literal(std::string(s.substr(i + 1, close - i - 1)));
      i = close + 1;
    } else if (s[i] == '\\' && i + 1 < s.size()) {
      literal(std::string(1, s[i + 1]));
      i += 2;
    } else if (s[i] == '_' || s[i] == '*') {
      if (s[i] == '_') literal(" ");
      i += 2;
    } else if (s[i] == '[') {
      i = ReadBracket(s, i, tokens);
    } else if (StartsWithNoCase(s, i, "am/pm")) {
      tokens.push_back({Token::AmPm, 0, "AM/PM"});
      i += 5;
    } else if (StartsWithNoCase(s, i, "a/p")) {
      tokens.push_back({Token::AmPm, 0, "A/P"});
      i += 3;
    } else if (s.substr(i, 13) == "上午/下午") {
      tokens.push_back({Token::AmPm, 0, "上午/下午"});
      i += 13;
    } else if (c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 's') {
      size_t n = RunOf(s, i);
      Token::Kind kind = c == 'y'   ? Token::Year
                         : c == 'm' ? Token::Month
                         : c == 'd' ? Token::Day
                         : c == 'h' ? Token::Hour
                                    : Token::Second;
      tokens.push_back({kind, static_cast<int>(n), {}});
      i += n;
    } else if (s[i] == '.' && i + 1 < s.size() && s[i + 1] == '0' && !tokens.empty() &&
               (tokens.back().kind == Token::Second || tokens.back().kind == Token::ElapsedS)) {
      size_t n = RunOf(s, i + 1);
      tokens.push_back({Token::Tenths, static_cast<int>(std::min<size_t>(n, 3)), {}});
      i += 1 + n;
    } else {
      literal(std::string(1, s[i]));
      ++i;
    }
  }
  return tokens;
}

// An "m" is minutes right after hours or right before seconds (literals in
// between do not count).
void MarkMinutes(std::vector<Token>& tokens) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != Token::Month || tokens[i].width > 2) continue;
    bool afterHour = false, beforeSecond = false;
    for (size_t j = i; j-- > 0;) {
      if (tokens[j].kind == Token::Literal) continue;
      afterHour = tokens[j].kind == Token::Hour || tokens[j].kind == Token::ElapsedH;
      break;
    }
    for (size_t j = i + 1; j < tokens.size(); ++j) {
      if (tokens[j].kind == Token::Literal) continue;
      beforeSecond = tokens[j].kind == Token::Second;
      break;
    }
    if (afterHour || beforeSecond) tokens[i].kind = Token::Minute;
  }
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

struct When {
  int year = 0, month = 0, day = 0, weekday = 0;  // weekday 0 = Sunday
  long long hour = 0, minute = 0, second = 0, millis = 0;
  double serial = 0;
};

When Split(double serial, bool date1904, int fractionDigits) {
  When w;
  w.serial = serial;
  long long unit = fractionDigits >= 3 ? 1 : fractionDigits == 2 ? 10 : fractionDigits == 1 ? 100 : 1000;
  long long ms = std::llround(serial * 86400000.0);
  ms = (ms + unit / 2) / unit * unit;
  long long days = ms / 86400000;
  long long inDay = ms % 86400000;
  w.hour = inDay / 3600000;
  w.minute = inDay / 60000 % 60;
  w.second = inDay / 1000 % 60;
  w.millis = inDay % 1000;
  if (date1904) {
    CivilFromDays(days - 24107, w.year, w.month, w.day);  // 1904-01-01 is 24107 days before 1970-01-01
    w.weekday = static_cast<int>((days + 5) % 7);
  } else if (days == 60) {
    w.year = 1900, w.month = 2, w.day = 29, w.weekday = 3;  // the leap day the 1900 system counts
  } else if (days == 0) {
    w.year = 1900, w.month = 1, w.day = 0, w.weekday = 6;
  } else {
    long long shifted = days < 60 ? days + 1 : days;  // serials before the false leap day
    CivilFromDays(shifted - 25569, w.year, w.month, w.day);
    w.weekday = static_cast<int>((shifted + 6) % 7);
  }
  return w;
}

std::string Padded(long long v, int width) {
  std::string s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::string Render(const Token& t, const When& w, bool twelveHour) {
  switch (t.kind) {
    case Token::Literal:
      return t.text;
    case Token::Year:
      return t.width <= 2 ? Padded(w.year % 100, 2) : Padded(w.year, 4);
    case Token::Month:
      if (t.width <= 2) return Padded(w.month, t.width);
      if (t.width == 3) return std::string(kMonths[w.month - 1]).substr(0, 3);
      if (t.width == 4) return kMonths[w.month - 1];
      return std::string(kMonths[w.month - 1]).substr(0, 1);
    case Token::Day:
      if (t.width <= 2) return Padded(w.day, t.width);
      return t.width == 3 ? std::string(kDays[w.weekday]).substr(0, 3) : kDays[w.weekday];
    case Token::Hour: {
      long long h = w.hour;
      if (twelveHour) h = h % 12 == 0 ? 12 : h % 12;
      return Padded(h, std::min(t.width, 2));
    }
    case Token::Minute:
      return Padded(w.minute, std::min(t.width, 2));
    case Token::Second:
      return Padded(w.second, std::min(t.width, 2));
    case Token::Tenths:
      return "." + Padded(w.millis, 3).substr(0, t.width);
    case Token::AmPm: {
      bool pm = w.hour >= 12;
      if (t.text == "A/P") return pm ? "P" : "A";
      if (t.text == "AM/PM") return pm ? "PM" : "AM";
      return pm ? "下午" : "上午";
    }
    case Token::ElapsedH:
      return Padded(static_cast<long long>(std::floor(w.serial * 24 + 1e-9)), t.width);
    case Token::ElapsedM:
      return Padded(static_cast<long long>(std::floor(w.serial * 1440 + 1e-9)), t.width);
    case Token::ElapsedS:
      return Padded(std::llround(w.serial * 86400), t.width);
  }
  return {};
}

}  // namespace

bool IsDateFormat(std::string_view formatCode) {
  for (const Token& t : Tokenize(FirstSection(formatCode)))
    if (t.kind != Token::Literal && t.kind != Token::AmPm) return true;
  return false;
}

std::string BuiltInNumberFormat(int id) {
  switch (id) {
    case 1:
      return "0";
    case 2:
      return "0.00";
    case 3:
      return "#,##0";
    case 4:
      return "#,##0.00";
    case 9:
      return "0%";
    case 10:
      return "0.00%";
    case 11:
      return "0.00E+00";
    case 12:
      return "# ?/?";
    case 13:
      return "# ??"
             "/??";  // kept apart: "??/" reads as a trigraph to some compilers
    case 37:
      return "#,##0 ;(#,##0)";
    case 38:
      return "#,##0 ;[Red](#,##0)";
    case 39:
      return "#,##0.00;(#,##0.00)";
    case 40:
      return "#,##0.00;[Red](#,##0.00)";
    case 48:
      return "##0.0E+0";
    case 49:
      return "@";
    default:
      return {};
  }
}

std::string BuiltInDateFormat(int id) {
  switch (id) {
    case 14:
      return "yyyy/m/d";
    case 15:
      return "d-mmm-yy";
    case 16:
      return "d-mmm";
    case 17:
      return "mmm-yy";
    case 18:
      return "h:mm AM/PM";
    case 19:
      return "h:mm:ss AM/PM";
    case 20:
      return "h:mm";
    case 21:
      return "h:mm:ss";
    case 22:
      return "yyyy/m/d h:mm";
    case 27:
    case 36:
    case 50:
    case 52:
    case 57:
      return "yyyy\"年\"m\"月\"";
    case 28:
    case 29:
    case 51:
    case 53:
    case 54:
    case 58:
      return "m\"月\"d\"日\"";
    case 30:
      return "m-d-yy";
    case 31:
      return "yyyy\"年\"m\"月\"d\"日\"";
    case 32:
      return "h\"时\"mm\"分\"";
    case 33:
      return "h\"时\"mm\"分\"ss\"秒\"";
    case 34:
    case 55:
      return "上午/下午h\"时\"mm\"分\"";
    case 35:
    case 56:
      return "上午/下午h\"时\"mm\"分\"ss\"秒\"";
    case 45:
      return "mm:ss";
    case 46:
      return "[h]:mm:ss";
    case 47:
      return "mm:ss.0";
    default:
      return {};
  }
}

std::string DateText(double serial, std::string_view formatCode, bool date1904) {
  if (!(serial >= 0 && serial < 2958466)) return PlainNumberText(serial);
  std::vector<Token> tokens = Tokenize(FirstSection(formatCode));
  MarkMinutes(tokens);
  int fraction = 0;
  bool twelveHour = false;
  for (const Token& t : tokens) {
    if (t.kind == Token::Tenths) fraction = t.width;
    if (t.kind == Token::AmPm) twelveHour = true;
  }
  When w = Split(serial, date1904, fraction);
  std::string out;
  for (const Token& t : tokens) out += Render(t, w, twelveHour);
  return out;
}

}  // namespace lumarin
