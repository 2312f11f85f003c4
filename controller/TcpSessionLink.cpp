// The receive controller's side of the TCP session: creating, starting and
// stopping it, the two requests it sends at every connection, and the calls
// other parts make on it (status, reconnection, password change).
#include <string.h>

#include <cstdlib>

#include "controller/RcvController.h"
#include "quotes/QuoteContext.h"
#include "quotes/TyQuotaHandler.h"
#include "runtime/SimpleLogger.h"
#include "transport/TcpCommHandler.h"

using velk::concurrent::MutexLock;
using velk::concurrent::SharedPtr;

namespace {

constexpr const char* kModule = "RcvController";
// Set for tests and demos that run the station on a compressed time scale:
// the TCP session's time limits are divided by its value (2..1000).
constexpr const char* kTimeDivisorVariable = "TAVREL_TCP_TIME_DIVISOR";

TcpSessionTimings SessionTimings() {
    TcpSessionTimings timings;
    const char* text = std::getenv(kTimeDivisorVariable);
    if (text == nullptr || *text == '\0') return timings;
    char* end = nullptr;
    const long divisor = std::strtol(text, &end, 10);
    if (end == nullptr || *end != '\0' || divisor < 2 || divisor > 1000) {
        velk::log(kModule, velk::LevelWarn, "%s=%s 不是 2 到 1000 之间的整数，不予理会",
                  kTimeDivisorVariable, text);
        return timings;
    }
    velk::log(kModule, velk::LevelWarn, "%s=%ld：TCP通信的各项时限缩短为 1/%ld（仅供测试使用）",
              kTimeDivisorVariable, divisor, divisor);
    return timings.scaledDown(uint32_t(divisor));
}

}  // namespace

void RcvController::CreateTcpSession(const SharedPtr<TcpSessionHost>& host) {
    SharedPtr<TcpCommHandler> session(new TcpCommHandler(host, SessionTimings()));
    session->SetServers(conf_.serverInfos);
    MutexLock g(sessionLock_);
    tcpSession_ = session;
}

int RcvController::StartTcpSession() {
    SharedPtr<TcpCommHandler> session = TcpSession();
    if (!session) return 0;
    if (session->Init() != 0) {
        velk::log(kModule, velk::LevelError, "TCP通信模块初始化失败");
        return -1;
    }
    velk::log(kModule, velk::LevelDetail, "TCP通信模块初始化成功");
    if (session->Start() != 0) {
        velk::log(kModule, velk::LevelError, "启动TCP通信模块失败");
        return -1;
    }
    velk::log(kModule, velk::LevelDetail, "启动TCP通信模块成功");
    return 0;
}

void RcvController::StopTcpSession() {
    SharedPtr<TcpCommHandler> session;
    {
        MutexLock g(sessionLock_);
        session = tcpSession_;
        tcpSession_.reset();
    }
    // Its unsent packets are discarded; a thread waiting in SendPacket is
    // released.
    if (session) session->Stop();
}

SharedPtr<TcpCommHandler> RcvController::TcpSession() const {
    MutexLock g(sessionLock_);
    return tcpSession_;
}

int32_t RcvController::GetTcpStatus() const {
    SharedPtr<TcpCommHandler> session = TcpSession();
    return session ? session->GetConnState() : 0;
}

bool RcvController::GetCurrentServer(ServerInfo* out) const {
    SharedPtr<TcpCommHandler> session = TcpSession();
    return session && session->CurrentServer(out);
}

void RcvController::ReconnectTcp() {
    if (SharedPtr<TcpCommHandler> session = TcpSession()) session->RequestReconnect();
}

int RcvController::SendOverSession(const uint8_t* bytes, size_t length) {
    SharedPtr<TcpCommHandler> session = TcpSession();
    return session ? session->SendPacket(bytes, length) : -1;
}

int RcvController::ChangePassword(const std::string& newPassword, const std::string& oldPassword) {
    SharedPtr<TcpCommHandler> session = TcpSession();
    if (!session) {
        velk::log(kModule, velk::LevelError, "please set tcp comm handler first!");
        return -1;
    }
    SessionRequest request;
    session::BuildPasswordChange(request, oldPassword, newPassword);
    {
        // Before the request can go: the answer may come back at once.
        MutexLock g(textLock_);
        newPassword_ = newPassword;
        passwordChangePending_ = true;
    }
    if (session->SendPacket(request.data(), request.size()) != 0) {
        MutexLock g(textLock_);
        passwordChangePending_ = false;
        explicit_bzero(newPassword_.data(), newPassword_.size());
        newPassword_.clear();
        velk::log(kModule, velk::LevelError, "发送数据失败");
        return -1;
    }
    return 0;
}

void RcvController::BuildLogonRequest(SessionRequest& out) {
    MutexLock g(textLock_);
    session::BuildLogonRequest(out, GetVersionDate(), conf_.usrId, password_);
}

void RcvController::BuildTableSubscription(SessionRequest& out) {
    const uint32_t bits = session::SubscriptionBits(conf_.rcvFGKCJXX, conf_.rcvFGKSBXX,
                                                    conf_.rcvZSXX, conf_.rcv_Mcast);
    // The journal resumes after the trades the table holds now.
    const int32_t held = quoteHandler_ ? quoteHandler_->tableCount(kNqfgkcjxx) : 0;
    session::BuildTableSubscription(out, bits, held, conf_.AuthID);
}
