/*
 * Holds the change-password rules. Entries wipes all three passwords from memory when it is
 * destroyed. Check tests the fields in a fixed order and reports the first failure. Limited cuts
 * UTF-8 text to at most kMaxChars characters.
 */
#include "shell/CChangePWDDlg.h"

#include <string.h>

namespace {

void Wipe(std::string& s) {
    // explicit_bzero zeroes the bytes in a way the compiler may not drop as a dead store.
    explicit_bzero(s.data(), s.size());
    s.clear();
}

}  // namespace

CChangePWDDlg::Entries::~Entries() {
    Wipe(oldPassword);
    Wipe(newPassword);
    Wipe(confirmation);
}

CChangePWDDlg::Verdict CChangePWDDlg::Check(const Entries& e) {
    if (e.oldPassword.empty()) return {"请输入旧密码！", Field::Old, false};
    if (e.newPassword.empty()) return {"请输入新密码！", Field::New, false};
    if (e.confirmation.empty()) return {"请再一次输入新密码！", Field::Confirmation, false};
    // A mismatch sends the operator back to the new field and empties both new entries, so they
    // must be typed again.
    if (e.newPassword != e.confirmation) return {"新密码不一致", Field::New, true};
    return {};
}

std::string CChangePWDDlg::Limited(const std::string& text) {
    size_t i = 0;
    // Only lead bytes are counted, and the inner loop skips continuation bytes (10xxxxxx). A
    // 21-character text of 3-byte characters stops after byte 60, which is 20 characters.
    for (size_t chars = 0; i < text.size() && chars < kMaxChars; ++chars) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}
