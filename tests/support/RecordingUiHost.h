#pragma once
// The message-box host of the tests: installed for its lifetime, it keeps
// every box it is asked to show and answers each with its default button.
// Boxes may come from any thread.
#include <mutex>
#include <string>
#include <vector>

#include "platform/UiHost.h"

namespace testsupport {

class RecordingUiHost : public platform::UiHost {
  public:
    RecordingUiHost() { platform::SetUiHost(this); }
    ~RecordingUiHost() override { platform::SetUiHost(nullptr); }
    RecordingUiHost(const RecordingUiHost&) = delete;
    RecordingUiHost& operator=(const RecordingUiHost&) = delete;

    platform::BoxResult messageBox(const platform::MessageBoxRequest& request) override {
        std::lock_guard<std::mutex> g(lock_);
        boxes_.push_back(request);
        return request.defaultResult;
    }
    std::vector<platform::MessageBoxRequest> boxes() {
        std::lock_guard<std::mutex> g(lock_);
        return boxes_;
    }
    // The number of boxes whose text contains the fragment.
    int count(const std::string& fragment) {
        std::lock_guard<std::mutex> g(lock_);
        int n = 0;
        for (const platform::MessageBoxRequest& b : boxes_)
            n += b.text.find(fragment) != std::string::npos ? 1 : 0;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> g(lock_);
        boxes_.clear();
    }

  private:
    std::mutex lock_;
    std::vector<platform::MessageBoxRequest> boxes_;
};

}  // namespace testsupport
