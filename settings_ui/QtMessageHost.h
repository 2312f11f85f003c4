#pragma once
// Message boxes as real Qt boxes: the title, text, icon, buttons and default
// button of the request, over the active window. A request from another
// thread waits for the GUI thread to show it.
#include "platform/UiHost.h"

class QtMessageHost : public platform::UiHost {
  public:
    platform::BoxResult messageBox(const platform::MessageBoxRequest& request) override;
};
