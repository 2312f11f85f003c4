// The receive controller's side of file reception: the host the file
// handler reaches the station through, the handler's place in Init, Start
// and Stop, and the upgrade flags the handler keeps.
#include "controller/RcvController.h"
#include "files/FileHandler.h"
#include "runtime/SimpleLogger.h"

namespace {

constexpr const char* kModule = "RcvController";

}  // namespace

// What the file handler holds of the controller. The controller stops and
// drops the handler before it goes, so the link never outlives it in use.
class RcvController::FileLink : public FileHost {
  public:
    explicit FileLink(RcvController* c) : c_(c) {}
    const CRcvConf& config() const override { return c_->conf_; }
    const FileHostPaths& paths() const override { return c_->filePaths_; }
    ChannelState* GetChannel(int32_t index) override { return c_->GetChannel(index); }
    ChannelState* FindChannel(uint32_t channelId) override { return c_->FindChannel(channelId); }
    int SendPacket(const uint8_t* bytes, size_t length) override {
        return c_->SendOverSession(bytes, length);
    }
    void OpenDocument(const std::string& path) override { c_->OpenDocument(path); }
    void SetAlertCount(int32_t count) override { c_->SetAlertCount(count); }

  private:
    RcvController* c_;
};

void RcvController::CreateFileHandler() {
    if (!fileLink_) fileLink_.reset(new FileLink(this));
    fileHandler_.reset(new FileHandler(velk::concurrent::SharedPtr<FileHost>(fileLink_)));
}

int RcvController::InitFileHandler() {
    if (!fileHandler_ || fileHandler_->init() != 0) {
        velk::log(kModule, velk::LevelError, "文件处理初始化失败");
        return -1;
    }
    velk::log(kModule, velk::LevelDetail, "文件处理器初始化成功!");
    return 0;
}

int RcvController::StartFileHandler() {
    if (!fileHandler_ || fileHandler_->start() != 0) {
        velk::log(kModule, velk::LevelError, "文件处理器启动失败");
        return -1;
    }
    return 0;
}

void RcvController::StopFileHandler() {
    if (!fileHandler_) return;
    fileHandler_->stop();
    fileHandler_->join();
}

int32_t RcvController::GetReceivedFileCount() const {
    return fileHandler_ ? fileHandler_->receivedFileCount() : 0;
}

bool RcvController::IsUpgradeReady() const {
    return fileHandler_ && fileHandler_->newVersionAvailable() && fileHandler_->upgradeReceived();
}

void RcvController::SetUpgradeReceived() {
    if (fileHandler_) fileHandler_->setUpgradeReceived(true);
}

bool RcvController::IsNewVersionAvailable() const {
    return fileHandler_ && fileHandler_->newVersionAvailable();
}

void RcvController::SetNewVersionAvailable() {
    if (fileHandler_) fileHandler_->setNewVersionAvailable(true);
}
