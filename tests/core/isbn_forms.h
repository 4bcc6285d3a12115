// Codes of a few books written in every form that catalogues, suppliers'
// lists and scanners use, for the tests of the jobs that compare ISBNs by
// key: ISBN-10 and ISBN-13 with and without hyphens or blanks, a lower-case
// x, wrong check characters, text after the code, an ISSN and its EAN-13, a
// 979 ISBN, and text that holds no code at all.
#pragma once

#include <string>
#include <vector>

// In order: 7-5006-3772-1 in nine forms (two with a wrong check digit);
// 7-02-000220-X in four (a lower-case x, a wrong check digit);
// 7-5366-0001-1 in two; an ISSN, its EAN-13 and a wrong check character; a
// 979 ISBN in two forms; five texts without a code.
inline const std::vector<std::string>& AnyFormCodes() {
  static const std::vector<std::string> codes = {"7-5006-3772-1",
                                                 "7500637721",
                                                 "978-7-5006-3772-1",
                                                 "9787500637721",
                                                 "978 7 5006 3772 1",
                                                 "7-5006-3772-1 (pbk.)",
                                                 "7500637721  3",
                                                 "7-5006-3772-9",
                                                 "978-7-5006-3772-5",
                                                 "7-02-000220-X",
                                                 "702000220x",
                                                 "978-7-02-000220-7",
                                                 "7-02-000220-7",
                                                 "7-5366-0001-1",
                                                 "9787536600010",
                                                 "1234-5679",
                                                 "9771234567003",
                                                 "1234-5670",
                                                 "979-10-90636-07-1",
                                                 "9791090636071",
                                                 "",
                                                 "abc",
                                                 "978-7-5006-37",
                                                 "7-5006",
                                                 "ISBN"};
  return codes;
}
