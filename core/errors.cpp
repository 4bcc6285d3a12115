/*
 * Builds the GBK texts of the program's errors: the stop notice, a Chinese reason for common
 * system error numbers with the system's own text as the fallback, the full file-error message,
 * and the form the error display shows.
 */
#include "core/errors.h"

#include <cerrno>
#include <cstring>

#include "core/text.h"

namespace lumarin {

EJobStopped::EJobStopped() : LumarinError(Gbk("已停止，本次处理没有完成。")) {}

std::string FileErrorReason(int err) {
  switch (err) {
    case ENOENT:
      return Gbk("系统找不到指定的路径");
    case EACCES:
    case EPERM:
      return Gbk("拒绝访问");
    case EISDIR:
      return Gbk("这是一个文件夹");
    case ENOTDIR:
      return Gbk("路径中有一段不是文件夹");
    case ENOSPC:
      return Gbk("磁盘空间不足");
    case EDQUOT:
      return Gbk("磁盘配额已用完");
    case EFBIG:
      return Gbk("文件大小超出限制");
    case EROFS:
      return Gbk("磁盘是只读的");
    case ENAMETOOLONG:
      return Gbk("文件名太长");
    case EIO:
      return Gbk("读写设备出错");
    case ENXIO:
    case ESPIPE:
      return Gbk("不是普通文件");
    default:
      return Utf8ToGbk(std::strerror(err));
  }
}

std::string FileErrorMessage(const std::string& gbkAction, const std::string& path, int err) {
  return gbkAction + Gbk("“") + PathText(path) + Gbk("”：") + FileErrorReason(err);
}

std::string ErrorDisplayText(const std::string& gbkMessage) {
  if (gbkMessage.empty()) return gbkMessage;
  // LastGbkCharStart picks the first byte of the final character, which is then compared with '.':
  // "磁盘空间不足" or "full" get a full stop, while "done!" or "(x)" stay as they are.
  unsigned char last = static_cast<unsigned char>(gbkMessage[LastGbkCharStart(gbkMessage)]);
  return last > '.' ? gbkMessage + "." : gbkMessage;
}

}  // namespace lumarin
