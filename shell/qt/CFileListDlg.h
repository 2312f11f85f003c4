#pragma once
// The file list window: the files received on the day the station started
// and those still being received, one numbered line each, in number order;
// the path of the selected line below; a double click opens the file with
// the desktop's program for it. Built once when it opens.
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <functional>
#include <string>

#include "files/FileListModel.h"

class CFileListDlg : public QDialog {
  public:
    static constexpr int kList = 1120;
    static constexpr int kPath = 1121;

    using Opener = std::function<void(const std::string& path)>;

    // model: the lines to show (files::BuildFileList); its error, when the
    // list file could not be read, is shown when the window opens, with
    // the lines read so far. opener opens a line's path.
    CFileListDlg(const files::FileListModel& model, Opener opener, QWidget* parent = nullptr);

    // Shows the list file's error first, then the window.
    int exec() override;

    const std::string& selectedPath() const { return selectedPath_; }
    QListWidget* list() const { return list_; }
    QLabel* pathLabel() const { return path_; }

  private:
    void onSelectionChanged();
    void onDoubleClicked();

    QListWidget* list_;
    QLabel* path_;
    std::string error_;
    Opener open_;
    std::string selectedPath_;
};
