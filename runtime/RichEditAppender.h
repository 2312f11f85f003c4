#pragma once
// The main window's log box. append() may be called by any thread: it only
// queues a copy of the event and posts the window's notification; the box
// itself is touched by flush() alone, on the window's own thread, when the
// window receives that notification. The box is kept at maxLines by
// freeing trimLines spare lines at a time rather than one by one.
//
// The appender knows the box only through RichEditBox and the window only
// through RichEditDialog, so the rules are the same whatever toolkit draws
// them (and are tested without one).
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "runtime/SimpleLogger.h"

namespace velk {

struct RichColour {
    uint8_t r = 255;
    uint8_t g = 255;
    uint8_t b = 255;
    bool operator==(const RichColour&) const = default;
};

// One run of text in one weight.
struct RichRun {
    std::string text;  // UTF-8
    bool bold = false;
};

// One log line as it is drawn: its runs on one background, ending in "\n".
struct RichLine {
    RichColour background;
    std::vector<RichRun> runs;
    std::string plainText() const;
};

// The rich-text box as the appender uses it. Window thread only.
class RichEditBox {
  public:
    virtual ~RichEditBox() = default;
    // False once the control's window is gone.
    virtual bool exists() const = 0;
    // The complete lines the box holds.
    virtual int lineCount() const = 0;
    virtual void clear() = 0;
    virtual void deleteFirstLines(int n) = 0;
    // True when the end of the text is in view.
    virtual bool endVisible() const = 0;
    // Adds the line at the end (the caret moves there).
    virtual void appendLine(const RichLine& line) = 0;
    // Brings the end of the text into view.
    virtual void scrollToEnd() = 0;
    // Around the lines of one flush, so that a box may draw them at once.
    virtual void beginBatch() {}
    virtual void endBatch() {}
};

// The window that owns the box.
class RichEditDialog {
  public:
    virtual ~RichEditDialog() = default;
    // The box with this control id; nullptr when there is none. Window thread.
    virtual RichEditBox* richEditItem(int controlId) = 0;
    // Posts a notification to the window's thread and returns at once. Any
    // thread.
    virtual void postNotify(int message, void* wParam, intptr_t lParam) = 0;
};

class SimpleLogger::RichEditAppender : public SimpleLogger::ILogAppender {
  public:
    static constexpr int32_t kDefaultMaxLines = 10000;
    static constexpr int32_t kDefaultTrimLines = 500;
    static constexpr RichColour kErrorBackground{255, 153, 153};
    static constexpr RichColour kWarnBackground{255, 255, 0};
    static constexpr RichColour kPlainBackground{255, 255, 255};

    // Finds the box as the dialog's item controlId (window thread).
    RichEditAppender(RichEditDialog* dialog, int controlId, int notifyMsg, intptr_t notifyParam);
    RichEditAppender(const RichEditAppender&) = delete;
    RichEditAppender& operator=(const RichEditAppender&) = delete;

    // Any thread.
    void append(const LogEvent& event) override;
    // The dialog's thread, on notifyMsg.
    void flush();

    void setMaxLineChars(int32_t n) { maxLineChars_ = n; }
    void setMaxLines(int32_t n) { maxLines_ = n; }
    void setTrimLines(int32_t n) { trimLines_ = n; }
    void setShowModule(bool show) { showModule_ = show; }
    int32_t maxLines() const { return maxLines_; }
    int32_t trimLines() const { return trimLines_; }

    size_t pendingCount();
    int notifyMessage() const { return notifyMsg_; }
    intptr_t notifyParam() const { return notifyParam_; }

    // The line drawn for an event.
    RichLine Format(const LogEvent& event) const;
    static RichColour BackgroundOf(int32_t level);

  private:
    RichEditDialog* dialog_;
    RichEditBox* control_;
    int notifyMsg_;
    intptr_t notifyParam_;
    int32_t maxLineChars_ = 0;
    int32_t maxLines_ = kDefaultMaxLines;
    int32_t trimLines_ = kDefaultTrimLines;
    bool showModule_ = false;
    concurrent::Mutex lock_;
    std::deque<LogEvent> pending_;
};

}  // namespace velk
