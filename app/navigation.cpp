/*
 * Holds the navigation bar's groups, captions and hints in one constant table, in display order.
 * It is exposed as a span and checked by caption lookup. Because the table is
 * constant-initialised, it can be read while static initialisation is still running.
 */
#include "app/navigation.h"

namespace lumarin {

namespace {

// Constant-initialised, so pages registering during static initialisation
// can check their captions against it.
constexpr NavEntry kNavigation[] = {
    {"现场采购", "导入采购方MARC数据", "导入采购方（图书馆）MARC数据"},
    {"现场采购", "现场采购", "边扫ISBN，边确认是否采购。"},
    {"现场采购", "利用ISBN输出供应商MARC数据", "利用ISBN输出供应商MARC数据"},
    {"现场采购", "现场采购数据维护", ""},
    {"双方数据自动查重(批查重)", "利用双方MARC数据自动匹配查重", ""},
    {"双方数据自动查重(批查重)", "利用双方ISBN文件自动匹配查重", ""},
    {"双方数据自动查重(批查重)", "利用双方EXCEL文件自动匹配查重", ""},
    {"常用数据处理", "从MARC数据中输出ISBN", ""},
    {"常用数据处理", "MARC转EXCEL", ""},
    {"常用数据处理", "EXCEL转MARC", ""},
    {"常用数据处理", "对MARC文件批量修改", ""},
    {"常用数据处理", "数据去重", ""},
    {"常用数据处理", "分割MARC文件", ""},
    {"常用数据处理", "合并ISO文件", ""},
    {"常用数据处理", "转换MARC文件编码", "把MARC文件转换为UTF-8或GBK编码"},
    {"常用数据处理", "对ISBN列格式进行转换", ""},
    {"常用数据处理", "查看ISO文件", ""},
    {"常用数据处理", "书标打印", ""},
    {"常用数据处理", "检查MARC文件", "检查MARC文件中的每一处损坏"},
    {"系统", "首页", ""},
    {"系统", "CNMARC说明", ""},
    {"系统", "退出(E&xit)", ""},
};

}  // namespace

// The span covers the whole table in the order it is written, which the navigation bar follows.
std::span<const NavEntry> NavigationEntries() { return kNavigation; }

bool IsNavigationCaption(const QString& caption) {
  // This is a linear scan that converts each caption from UTF-8 before comparing it.
  for (const NavEntry& e : kNavigation)
    if (caption == QString::fromUtf8(e.caption)) return true;
  return false;
}

}  // namespace lumarin
