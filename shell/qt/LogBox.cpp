/*
 * Adapts a QPlainTextEdit to velk::RichEditBox so that the log appender can write formatted lines
 * into it. The edit is held through a QPointer, so once the widget is gone each method does
 * nothing or returns 0 or false. appendLine inserts each run at the document's end. Between
 * beginBatch and endBatch every insert goes through one stored cursor inside one edit block, and a
 * scrollToEnd asked for in that span waits until endBatch.
 */
#include "shell/qt/LogBox.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

LogBox::LogBox(QPlainTextEdit* edit) : edit_(edit) {
    if (edit_ == nullptr) return;
    edit_->setReadOnly(true);
    // Lines only ever arrive and leave; keeping them for undo would double
    // what the box holds.
    edit_->document()->setUndoRedoEnabled(false);
}

bool LogBox::exists() const {
    return !edit_.isNull();
}

int LogBox::lineCount() const {
    if (edit_.isNull()) return 0;
    const QTextDocument* doc = edit_->document();
    // Every line ends with a line break, so the last block is the empty
    // start of the next line.
    const int blocks = doc->blockCount();
    // For example, "a\nb\n" holds three blocks, and the last one is empty with length 1, so this
    // returns 2.
    return doc->lastBlock().length() <= 1 ? blocks - 1 : blocks;
}

void LogBox::clear() {
    if (!edit_.isNull()) edit_->clear();
}

void LogBox::deleteFirstLines(int n) {
    if (edit_.isNull() || n <= 0) return;
    QTextCursor c(edit_->document());
    c.movePosition(QTextCursor::Start);
    // Selecting n blocks from the start takes the first n lines together with their line breaks.
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, n);
    c.removeSelectedText();
}

bool LogBox::endVisible() const {
    if (edit_.isNull()) return false;
    const QScrollBar* sb = edit_->verticalScrollBar();
    return sb->value() >= sb->maximum();
}

void LogBox::appendLine(const velk::RichLine& line) {
    if (edit_.isNull()) return;
    // During a batch the stored cursor is reused so that every insert joins the open edit block.
    QTextCursor c = inBatch_ ? batch_ : QTextCursor(edit_->document());
    c.movePosition(QTextCursor::End);
    const velk::RichColour& bg = line.background;
    for (const velk::RichRun& run : line.runs) {
        QTextCharFormat f;
        f.setBackground(QColor(bg.r, bg.g, bg.b));
        f.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
        c.insertText(QString::fromStdString(run.text), f);
    }
}

void LogBox::scrollToEnd() {
    if (edit_.isNull()) return;
    if (inBatch_) {
        followAfterBatch_ = true;
        return;
    }
    QScrollBar* sb = edit_->verticalScrollBar();
    sb->setValue(sb->maximum());
}

void LogBox::beginBatch() {
    if (edit_.isNull()) return;
    batch_ = QTextCursor(edit_->document());
    batch_.beginEditBlock();
    inBatch_ = true;
    followAfterBatch_ = false;
}

void LogBox::endBatch() {
    if (!inBatch_) return;
    inBatch_ = false;
    batch_.endEditBlock();
    batch_ = QTextCursor();
    // The end of the batch performs the scroll that was deferred.
    if (followAfterBatch_) scrollToEnd();
}
