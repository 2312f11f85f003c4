// The session messages from the master station, handled on the worker
// thread as they are decoded: the log-on result, the password change result,
// special notices, version queries, disabled authorisation IDs and the exit
// notice. Texts inside these packets are GBK; each is converted once, for
// the log, and never read beyond the payload.
#include <string.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "controller/RcvController.h"
#include "packet/PacketTypes.h"
#include "platform/Text.h"
#include "platform/WindowMessages.h"
#include "runtime/SimpleLogger.h"
#include "transport/TcpCommHandler.h"

using velk::concurrent::MutexLock;
using velk::concurrent::SharedPtr;

namespace {

constexpr const char* kModule = "RcvController";
constexpr size_t kAuthIdBytes = 14;
constexpr size_t kDisabledIdEntry = 18;

// The payload bytes that a decoded packet really holds.
size_t PayloadBytes(const Packet& packet) {
    return std::min<size_t>(packet.payloadLen(), packet.payloadRoom());
}

// A text of n bytes at p up to its first zero byte, from GBK to UTF-8.
std::string TextOf(const uint8_t* p, size_t n) {
    const void* zero = std::memchr(p, 0, n);
    const size_t length = zero != nullptr ? size_t(static_cast<const uint8_t*>(zero) - p) : n;
    return platform::GbkToUtf8(std::string_view(reinterpret_cast<const char*>(p), length));
}

int32_t Load32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}

// A reply with a code: the code at offset 0 and the master station's text
// after it. False, logged, when the payload cannot hold a code.
bool ReadReply(const Packet& packet, int32_t* code, std::string* text) {
    const size_t n = PayloadBytes(packet);
    if (n < 4) {
        velk::log(kModule, velk::LevelWarn, "类型为 %d 的应答包只有 %d 字节，没有应答码，已丢弃",
                  int(packet.type()), int(n));
        return false;
    }
    *code = Load32(packet.payload());
    *text = TextOf(packet.payload() + 4, n - 4);
    return true;
}

void Wipe(std::string& s) {
    explicit_bzero(s.data(), s.size());
    s.clear();
}

}  // namespace

void RcvController::DealSessionMessage(const Packet& packet) {
    switch (packet.type()) {
        case PacketType::kLogonResult:
            DealLogonResult(packet);
            break;
        case PacketType::kPasswordResult:
            DealPasswordResult(packet);
            break;
        case PacketType::kSpecialNotice:
            DealNotice(packet);
            break;
        case PacketType::kVersionQuery:
            DealVersionQuery(packet);
            break;
        case PacketType::kDisabledIds:
            DealDisabledIds(packet);
            break;
        case PacketType::kExitNotice:
            DealAuthAck(packet);
            break;
        default:
            dropUnhandled(packet);
            break;
    }
}

void RcvController::DealLogonResult(const Packet& packet) {
    int32_t code = 0;
    std::string text;
    if (!ReadReply(packet, &code, &text)) return;
    const char* format = nullptr;
    switch (code) {
        case 0:
            velk::log(kModule, velk::LevelInfo, "成功登陆行情服务器");
            if (!exiting_.load()) platform::SendToMainWindow(platform::kMsgLogonAccepted);
            return;
        case 1:
            format = "主站报错：“%s” 请配置其它的行情接收方式重新登陆！";
            break;
        case 2:
            format = "主站报错：“%s” 请配置有效的用户名（小站号）重新登陆！";
            break;
        case 3:
            format = "主站报错：“%s” 您使用的用户名（小站号）已经在别处登陆，请退出系统。";
            break;
        case 4:
            format = "主站报错：“%s” 请配置正确的用户名（小站号）重新登陆！。";
            break;
        case 5:
            format =
                "主站报错：“%s” "
                "您使用的小站IP地址为非法IP地址，请联系通信公司取得正确的IP地址再重新登陆！";
            break;
        case 6:
            format = "主站报错：“%s” 请配置有效的服务器地址重新登陆！";
            break;
        case 7:
            // The station still uses its initial password.
            if (!exiting_.load()) platform::SendToMainWindow(platform::kMsgChangeInitialPassword);
            return;
        case 8:
            format = "主站报错：“%s” 请重新登陆小站！";
            break;
        case 255:
            format = "系统发生未知错误，错误代码为 %s ！";
            break;
        default:
            return;
    }
    velk::SimpleLogger::log(kModule, velk::LevelError, format, text.c_str());
}

void RcvController::DealPasswordResult(const Packet& packet) {
    int32_t code = 0;
    std::string text;
    if (!ReadReply(packet, &code, &text)) return;
    MutexLock g(textLock_);
    switch (code) {
        case 8:
            velk::log(kModule, velk::LevelError, "主站报错：“%s” 请确认旧密码是否正确！",
                      text.c_str());
            break;
        case 9:
        case 10:
            velk::log(kModule, velk::LevelError, "主站报错：“%s” 请稍候再修改密码！", text.c_str());
            break;
        case 11:
            // Only the answer to a request of ours may replace the password:
            // a stray confirmation would otherwise leave an empty one.
            if (!passwordChangePending_) {
                velk::log(kModule, velk::LevelWarn,
                          "收到修改密码成功的应答，但本站没有提出修改密码的请求，密码不变");
                return;
            }
            Wipe(password_);
            password_ = newPassword_;
            Wipe(newPassword_);
            passwordChangePending_ = false;
            velk::log(kModule, velk::LevelInfo, "成功修改密码！");
            return;
        case 255:
            velk::log(kModule, velk::LevelError, "系统发生未知错误，错误代码为 %s ！",
                      text.c_str());
            break;
        default:
            return;
    }
    // A refusal answers the request: the password stays as it was.
    passwordChangePending_ = false;
    Wipe(newPassword_);
}

void RcvController::DealNotice(const Packet& packet) {
    const std::string text = TextOf(packet.payload(), PayloadBytes(packet));
    {
        MutexLock g(textLock_);
        noticeText_ = text;
    }
    velk::log(kModule, velk::LevelInfo, "特别提示：%s", text.c_str());
}

void RcvController::DealVersionQuery(const Packet&) {
    SharedPtr<TcpCommHandler> session = TcpSession();
    if (!session) {
        velk::log(kModule, velk::LevelError, "please set tcp comm handler first!");
        return;
    }
    SessionRequest report;
    session::BuildVersionReport(report, GetVersionDate());
    if (session->SendPacket(report.data(), report.size()) == 0)
        velk::log(kModule, velk::LevelInfo, "已向主站发送版本信息");
    else
        velk::log(kModule, velk::LevelError, "发送数据失败");
}

void RcvController::DealDisabledIds(const Packet& packet) {
    const size_t n = PayloadBytes(packet);
    if (n < 2) return;
    const uint8_t* p = packet.payload();
    const size_t announced = size_t(p[0] | p[1] << 8);
    // A count larger than the payload holds reads only the entries present.
    const size_t present = std::min(announced, (n - 2) / kDisabledIdEntry);
    if (present < announced) {
        velk::log(kModule, velk::LevelWarn, "禁用ID列表声明有 %d 项，包中只有 %d 项",
                  int(announced), int(present));
    }
    std::string own = conf_.AuthID.substr(0, kAuthIdBytes);
    own.resize(kAuthIdBytes, '\0');
    for (size_t i = 0; i < present; ++i) {
        const uint8_t* entry = p + 2 + i * kDisabledIdEntry;
        if (std::memcmp(entry, own.data(), kAuthIdBytes) != 0) continue;
        velk::log(kModule, velk::LevelError, "行情授权ID : %s已被禁用！系统退出！",
                  conf_.AuthID.c_str());
        EndRun(platform::kMsgAuthorisationEnded);
    }
}

void RcvController::DealAuthAck(const Packet& packet) {
    int32_t code = 0;
    std::string text;
    if (!ReadReply(packet, &code, &text)) return;
    if (code == 12) {
        velk::log(kModule, velk::LevelError, "系统退出：“%s” ", text.c_str());
        EndRun(platform::kMsgAuthorisationEnded);
        return;
    }
    velk::log(kModule, velk::LevelInfo, "DealAuthAck 解析出未识别错误码 ： %ld，不处理...",
              long(code));
}
