/*
 * Client end of the monitor protocol. It writes requests as GBK "name=value" lines closed by an
 * empty line, and cuts replies out of buffer_ at the first blank line. Replies already buffered
 * are served before the socket is read again, and close() resets the buffer and the closed flag so
 * a reconnect starts clean.
 */
#include "monitor/QueryClient.h"

#include <cerrno>
#include <chrono>

#include "platform/StreamSocket.h"
#include "platform/Text.h"

QueryClient::~QueryClient() {
    close();
}

bool QueryClient::connect(uint32_t address, uint16_t port, int timeoutMs) {
    // Any earlier connection and its unread bytes are dropped first.
    close();
    sock_ = platform::ConnectStream(address, port, timeoutMs);
    return sock_ != platform::kInvalidSocket;
}

void QueryClient::close() {
    platform::CloseSocket(sock_);
    sock_ = platform::kInvalidSocket;
    buffer_.clear();
    peerClosed_ = false;
}

bool QueryClient::sendRaw(std::string_view bytes) {
    while (!bytes.empty()) {
        const long n = platform::SendStream(sock_, bytes.data(), bytes.size());
        // Zero or an error from the send ends it; bytes already sent stay sent.
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

bool QueryClient::request(const std::string& type,
                          const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string text = "type=" + type + "\r\n";
    for (const auto& [name, value] : fields) text += name + "=" + value + "\r\n";
    text += "\r\n";
    return sendRaw(platform::Utf8ToGbk(text));
}

bool QueryClient::readReply(std::string* reply, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // A reply already buffered is returned even when the peer has since closed.
        const size_t end = buffer_.find("\r\n\r\n");
        if (end != std::string::npos) {
            *reply = buffer_.substr(0, end + 4);
            buffer_.erase(0, end + 4);
            return true;
        }
        if (sock_ == platform::kInvalidSocket || peerClosed_) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        // The time left is worked out again on every turn, so several partial reads still share
        // one timeoutMs.
        if (left < 0) return false;
        platform::ReadinessEntry e{sock_, platform::kReadable};
        // A timeout or wait error goes round again, and the next turn ends it once the time is
        // spent.
        if (platform::WaitReadiness(&e, 1, int(left)) <= 0) continue;
        char buf[4096];
        const long n = platform::ReceiveStream(sock_, buf, sizeof buf);
        if (n <= 0) {
            // A would-block error only retries; zero or any other error marks the peer closed.
            if (n < 0 && platform::WouldBlock(errno)) continue;
            peerClosed_ = true;
            return false;
        }
        buffer_.append(buf, size_t(n));
    }
}

std::vector<std::pair<std::string, std::string>> QueryClient::Fields(const std::string& reply) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string text = platform::GbkToUtf8(reply);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // start moves past the CR LF; it may go beyond the text's end, which ends the loop.
        start = end + 2;
        if (line.empty()) break;
        const size_t eq = line.find('=');
        // A line with no '=' becomes a name with an empty value; only the first '=' splits.
        if (eq == std::string::npos)
            out.emplace_back(line, std::string());
        else
            out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return out;
}
