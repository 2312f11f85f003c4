/*
 * Splits a client's byte stream into messages. feed appends the bytes and cuts whole lines at each
 * line feed, trims them and collects them in pending_; an empty line hands the collected lines to
 * the sink. The consumed prefix is erased once per call, and whatever remains waits for the next
 * call unless it has grown to kLongLineBytes.
 */
#include "monitor/MessageReader.h"

#include <utility>

namespace {

void TrimLineEnd(std::string& line) {
    size_t end = line.size();
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\r'))
        --end;
    line.resize(end);
}

}  // namespace

bool MessageReader::feed(std::string_view bytes, const MessageSink& onMessage) {
    buffer_.append(bytes);
    size_t start = 0;
    bool go = true;
    while (go) {
        const size_t lf = buffer_.find('\n', start);
        if (lf == std::string::npos) break;
        std::string line = buffer_.substr(start, lf - start);
        start = lf + 1;
        TrimLineEnd(line);
        if (!line.empty()) {
            // Lines past kMaxPendingLines are dropped silently inside addLine.
            addLine(std::move(line));
        } else if (!pending_.empty()) {
            Lines message;
            message.swap(pending_);
            go = onMessage(message);
        }
    }
    // When the sink returned false, the unread complete lines stay buffered, and nothing more is
    // done with them.
    buffer_.erase(0, start);
    if (!go) return false;
    // Checked after the consumed lines are erased, so only a partial line of 1000 or more bytes is
    // forced out.
    if (buffer_.size() >= kLongLineBytes) {
        // Kept as it came, untrimmed: it is a piece of a line, not a line.
        std::string line;
        line.swap(buffer_);
        addLine(std::move(line));
    }
    return true;
}

void MessageReader::addLine(std::string line) {
    if (pending_.size() < kMaxPendingLines) pending_.push_back(std::move(line));
}
