// The server backend of a build without one: a server location is refused
// with a message that says so.
#include "core/text.h"
#include "data/database.h"

namespace lumarin {

std::unique_ptr<Database> OpenServerDatabase(const std::string& uri, const DatabaseOptions&) {
  throw EDatabaseError(DatabaseName(uri) + Gbk("无法连接：本程序编译时没有带数据库服务器（PostgreSQL）的支持，"
                                               "只能使用本机的数据库文件"));
}

bool ServerBackendBuiltIn() { return false; }

}  // namespace lumarin
