#pragma once
// The log box of the main window as the log appender writes into it: a
// read-only text box holding formatted lines (background by level, bold
// label), trimmed from the top, following the end while the end is in view.
// GUI thread only.
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>

#include "runtime/RichEditAppender.h"

class LogBox : public velk::RichEditBox {
  public:
    explicit LogBox(QPlainTextEdit* edit);

    bool exists() const override;
    int lineCount() const override;
    void clear() override;
    void deleteFirstLines(int n) override;
    bool endVisible() const override;
    void appendLine(const velk::RichLine& line) override;
    void scrollToEnd() override;
    void beginBatch() override;
    void endBatch() override;

    QPlainTextEdit* edit() const { return edit_; }

  private:
    QPointer<QPlainTextEdit> edit_;
    QTextCursor batch_;
    bool inBatch_ = false;
    bool followAfterBatch_ = false;
};
