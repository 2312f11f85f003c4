#pragma once
// Bytes of one client into lines and messages. A line ends at a line feed
// (so LF and CR LF both do); trailing spaces, tabs and carriage returns are
// cut; an empty line ends the message of the lines before it, and blank
// lines between messages are ignored. What a client can make the station
// hold is bounded: at most 1000 lines wait for the end of their message
// (more are dropped), and 1000 bytes without a line feed become one line
// as they are, so the bytes held never grow past that and one read.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class MessageReader {
  public:
    static constexpr size_t kMaxPendingLines = 1000;
    static constexpr size_t kLongLineBytes = 1000;

    using Lines = std::vector<std::string>;
    // Gets each complete message's lines; false stops the reading (the
    // connection is closing) and the rest of the bytes is left unread.
    using MessageSink = std::function<bool(const Lines&)>;

    // Takes the bytes of one read; false when the sink stopped it.
    bool feed(std::string_view bytes, const MessageSink& onMessage);

    size_t bufferedBytes() const { return buffer_.size(); }
    size_t pendingLines() const { return pending_.size(); }

  private:
    void addLine(std::string line);

    std::string buffer_;
    Lines pending_;
};
