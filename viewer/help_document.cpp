/*
 * Builds the CNMARC help page as UTF-8 HTML. FieldReferenceHtml walks the built-in field
 * dictionary once for each entry of kBlocks, keeps the fields whose tag starts with that block's
 * byte, and renders each one with FieldHtml. CnmarcHelpHtml then places that reference into the
 * introduction: at the mark, else before the last "</body>", else at the end.
 */
#include "viewer/help_document.h"

#include "core/text.h"
#include "viewer/field_dictionary.h"

namespace lumarin {

namespace {

struct Block {
  char first;  // the first byte of the tags of the block
  const char* title;
};

// The array order sets the section order. A field whose tag starts with a byte not listed here
// appears in no section.
const Block kBlocks[] = {
    {'0', "0-- 标识块"},     {'1', "1-- 编码信息块"}, {'2', "2-- 著录信息块"}, {'3', "3-- 附注块"},
    {'4', "4-- 款目连接块"}, {'5', "5-- 相关题名块"}, {'6', "6-- 主题分析块"}, {'7', "7-- 知识责任块"},
    {'8', "8-- 国际使用块"}, {'9', "9-- 国内使用块"}, {'-', "本地编目员字段"},
};

// GBK dictionary text as escaped HTML in UTF-8.
std::string Html(std::string_view gbk) {
  std::string out;
  AppendXmlEscaped(out, GbkToUtf8(gbk), true);
  return out;
}

// Joins the allowed indicator values with "、" and spells a blank as "空格". For example, "0 1" gives
// "0、空格、1". An empty string means the indicator is undefined.
std::string IndicatorText(const std::string& values) {
  if (values.empty()) return "未定义";
  std::string out;
  for (char c : values) {
    if (!out.empty()) out += "、";
    out += c == ' ' ? std::string("空格") : std::string(1, c);
  }
  return out;
}

std::string FieldHtml(const MarcParentRow& field) {
  // Only "T" counts as repeatable; any other value reads as not repeatable.
  std::string out = "<h3 id=\"f" + Html(field.ParentCord) + "\">" + Html(field.ParentCord) + " " +
                    Html(field.ParentName) + "</h3>\n<p>可重复：" + (field.AllowRepeat == "T" ? "是" : "否") +
                    "；指示符1：" + IndicatorText(field.Denote1) + "；指示符2：" + IndicatorText(field.Denote2) +
                    "。</p>\n";
  auto subfields = ListSubfields(field.ParentCord);
  // A field without subfields gets an explanatory paragraph instead of an empty table.
  if (subfields.empty()) return out + "<p>本字段没有子字段（控制字段或本地字段），数据直接跟在字段号之后。</p>\n";
  out += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n<tr><th>子字段</th><th>名称</th></tr>\n";
  for (const auto& [code, name] : subfields)
    out +=
        "<tr><td>$" + Html(code) + "</td><td>" + (name.empty() ? std::string("&nbsp;") : Html(name)) + "</td></tr>\n";
  return out + "</table>\n";
}

}  // namespace

std::string FieldReferenceHtml() {
  const FieldDictionary& dict = BuiltInFieldDictionary();
  std::string out = "<h2 id=\"fields\">字段一览</h2>\n";
  for (const Block& block : kBlocks) {
    std::string section;
    for (const MarcParentRow& field : dict.cdsMarcParent)
      if (!field.ParentCord.empty() && field.ParentCord[0] == block.first) section += FieldHtml(field);
    // Blocks that matched no field get no heading.
    if (!section.empty()) out += "<h2>" + std::string(block.title) + "</h2>\n" + section;
  }
  return out;
}

std::string CnmarcHelpHtml(std::string_view introduction) {
  std::string doc(introduction);
  std::string reference = FieldReferenceHtml();
  size_t mark = doc.find(kFieldReferenceMark);
  if (mark != std::string::npos) return doc.replace(mark, kFieldReferenceMark.size(), reference);
  // rfind takes the last "</body>", so an earlier occurrence of the text is left alone.
  size_t body = doc.rfind("</body>");
  return body == std::string::npos ? doc + reference : doc.insert(body, reference);
}

}  // namespace lumarin
