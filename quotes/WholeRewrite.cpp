/*
 * Tracks a whole-table write that is owed after a failure. Callers ask due() before each attempt
 * and report the outcome through failed() or succeeded(). pending_ makes each outage log once when
 * it starts and once when it recovers, and lastTry_ spaces the retries kRetryMs apart.
 */
#include "quotes/WholeRewrite.h"

#include "platform/Clock.h"
#include "runtime/SimpleLogger.h"
#include "runtime/Util.h"

namespace {

constexpr const char* kModule = "Quota";

}  // namespace

void WholeRewrite::failed(const std::string& path, int result) {
    lastTry_ = platform::TickCount();
    if (pending_) return;
    pending_ = true;
    // -1: the table could not be opened, or refused the write itself; its
    // own lines above say why.
    const std::string cause = result > 0 ? velk::util::ErrorText(result) : "表未能打开";
    velk::log(kModule, velk::LevelError,
              "写 %s 整个表失败，错误码：%d（%s），表中的记录数可能与数据不符，"
              "写入恢复后小站将重写整个表！",
              path.c_str(), result, cause.c_str());
}

void WholeRewrite::succeeded(const std::string& path, int32_t records) {
    if (!pending_) return;
    pending_ = false;
    velk::log(kModule, velk::LevelWarn, "写入已恢复，%s 已重写整个表，共 %d 条记录", path.c_str(),
              records);
}

bool WholeRewrite::due() {
    if (!pending_) return true;
    const uint32_t now = platform::TickCount();
    // Unsigned subtraction survives the tick's wrap: lastTry_ 0xFFFFFF00 and now 0x100 give 512,
    // which is still too soon.
    if (now - lastTry_ < kRetryMs) return false;
    lastTry_ = now;
    return true;
}
