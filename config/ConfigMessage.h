#pragma once
// What the configuration has to tell the operator. The configuration never
// shows a box itself: it hands its messages to the caller, which shows each
// at once, in order, through the UI host.
#include <string>
#include <vector>

#include "platform/UiHost.h"

struct ConfigMessage {
    enum class Kind {
        Information,  // "提示"
        Fatal,        // "严重错误"
    };
    Kind kind = Kind::Information;
    std::string text;

    const char* title() const { return kind == Kind::Fatal ? "严重错误" : "提示"; }
    platform::BoxIcon icon() const {
        return kind == Kind::Fatal ? platform::BoxIcon::Error : platform::BoxIcon::Information;
    }
};
using ConfigMessages = std::vector<ConfigMessage>;
