#include "runtime/RichEditAppender.h"

#include <cstdio>

#include "platform/Clock.h"

namespace velk {
namespace {

// The first n characters of a UTF-8 text; a character is never split.
std::string FirstChars(const std::string& text, size_t n) {
    size_t i = 0;
    for (size_t chars = 0; i < text.size() && chars < n; ++chars) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

}  // namespace

std::string RichLine::plainText() const {
    std::string s;
    for (const RichRun& r : runs) s += r.text;
    return s;
}

SimpleLogger::RichEditAppender::RichEditAppender(RichEditDialog* dialog, int controlId,
                                                 int notifyMsg, intptr_t notifyParam)
    : dialog_(dialog),
      control_(dialog != nullptr ? dialog->richEditItem(controlId) : nullptr),
      notifyMsg_(notifyMsg),
      notifyParam_(notifyParam) {}

void SimpleLogger::RichEditAppender::append(const LogEvent& event) {
    if (!accepts(event.level) || control_ == nullptr) return;
    bool wasEmpty;
    {
        concurrent::MutexLock g(lock_);
        wasEmpty = pending_.empty();
        pending_.push_back(event);
        // Lines beyond the box's capacity would be dropped by the next flush
        // anyway; dropping them now keeps a window that has stopped
        // flushing from holding an ever-growing queue.
        if (maxLines_ != 0) {
            while (pending_.size() > size_t(maxLines_)) pending_.pop_front();
        }
    }
    // One notification per batch: a flush takes everything queued, and the
    // first event after it posts again.
    if (wasEmpty && dialog_ != nullptr) dialog_->postNotify(notifyMsg_, this, notifyParam_);
}

size_t SimpleLogger::RichEditAppender::pendingCount() {
    concurrent::MutexLock g(lock_);
    return pending_.size();
}

RichColour SimpleLogger::RichEditAppender::BackgroundOf(int32_t level) {
    if (level == LevelError) return kErrorBackground;
    if (level == LevelWarn) return kWarnBackground;
    return kPlainBackground;
}

RichLine SimpleLogger::RichEditAppender::Format(const LogEvent& event) const {
    RichLine line;
    line.background = BackgroundOf(event.level);
    const platform::WallTime t = platform::ToLocal(event.seconds, event.millis);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d ", t.hour, t.minute, t.second, t.millis);
    std::string head = buf;
    if (showModule_) {
        std::string module(event.module.size() < 15 ? 15 - event.module.size() : 0, ' ');
        module += event.module;
        head += module + ":";
    }
    line.runs.push_back(RichRun{head, false});
    std::snprintf(buf, sizeof buf, "%-5s ", LevelLabel(event.level));
    line.runs.push_back(RichRun{buf, true});
    std::string text = event.text;
    if (maxLineChars_ > 0) text = FirstChars(text, size_t(maxLineChars_));
    line.runs.push_back(RichRun{text + "\n", false});
    return line;
}

void SimpleLogger::RichEditAppender::flush() {
    // The queue is taken in one step; the box is then drawn without holding
    // the lock, so that logging threads never wait for the window.
    std::deque<LogEvent> events;
    {
        concurrent::MutexLock g(lock_);
        events.swap(pending_);
    }
    if (control_ == nullptr || !control_->exists()) return;

    if (maxLines_ != 0) {
        while (events.size() > size_t(maxLines_)) events.pop_front();
        const int64_t lines = control_->lineCount();
        const int64_t n = int64_t(events.size());
        if (lines + n > maxLines_) {
            if (n + trimLines_ >= maxLines_) {
                control_->clear();
            } else {
                control_->deleteFirstLines(int(lines + n + trimLines_ - maxLines_));
            }
        }
    }
    control_->beginBatch();
    for (const LogEvent& e : events) {
        const bool follow = control_->endVisible();
        control_->appendLine(Format(e));
        if (follow) control_->scrollToEnd();
    }
    control_->endBatch();
}

}  // namespace velk
