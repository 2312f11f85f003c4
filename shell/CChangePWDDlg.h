#pragma once
// The change-password dialog's rules, free of any toolkit: the checks of its
// OK button in their order, each with the message the operator sees and the
// field to fill in again. A front-end collects the three entries its own
// way (the terminal reads them without echo) and asks again until they
// pass or the operator gives up.
#include <string>

class CChangePWDDlg {
  public:
    // Characters each field takes at most.
    static constexpr size_t kMaxChars = 20;

    enum class Field { None, Old, New, Confirmation };

    struct Entries {
        std::string oldPassword;
        std::string newPassword;
        std::string confirmation;
        ~Entries();
    };

    struct Verdict {
        const char* message = nullptr;  // nullptr: accepted
        Field focus = Field::None;      // the field to enter again
        // The new password and its confirmation are both emptied (they
        // differ).
        bool clearNew = false;
        bool accepted() const { return message == nullptr; }
    };

    // The checks of OK, in order: an old password, a new one, its
    // confirmation, and the confirmation equal to the new one (exactly,
    // letter case included).
    static Verdict Check(const Entries& entries);
    // The first kMaxChars characters of a UTF-8 text (a character is never
    // split).
    static std::string Limited(const std::string& text);
};
