/*
 * The basic settings page keeps its settings in public fields and moves them to and from its
 * widgets. ShowValues writes the fields into the controls, and TakeValues reads them back trimmed.
 * UpdateControls enables fields from their check boxes, and Validate takes, reshows, then checks
 * only enabled fields. OnDerivePaths and choose both call TakeValues first, so typed edits survive
 * the page being redrawn. Deriving also writes file paths into the quote page it was given; those
 * values reach that page's widgets only when it shows them.
 */
#include "settings_ui/CConfBasic.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/CRcvConf.h"
#include "platform/UiHost.h"
#include "runtime/Util.h"
#include "settings_ui/CConfQuota.h"
#include "settings_ui/PageTools.h"

using settings::ToQ;
using settings::Trimmed;

CConfBasic::CConfBasic(std::string progDir, CConfQuota* quota, const PathChoosers* choosers,
                       QWidget* parent)
    : CMyPropertyPage(QStringLiteral("基本设置"), parent),
      progDir_(std::move(progDir)),
      quota_(quota),
      choosers_(choosers) {
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("缺省数据路径"), this), 0, 0);
    c_.defaultDataPath = new QLineEdit(this);
    c_.defaultDataPathButton = settings::NewChooserButton(this);
    grid->addWidget(c_.defaultDataPath, 0, 1);
    grid->addWidget(c_.defaultDataPathButton, 0, 2);
    c_.derivePaths = new QPushButton(QStringLiteral("根据此路径设置其他路径及文件"), this);
    // Not an auto-default button, so it never becomes the dialog's default and pressing Enter does
    // not start the derivation.
    c_.derivePaths->setAutoDefault(false);
    grid->addWidget(c_.derivePaths, 1, 1, Qt::AlignRight);

    grid->addWidget(new QLabel(QStringLiteral("日志路径"), this), 2, 0);
    c_.logPath = new QLineEdit(this);
    c_.logPathButton = settings::NewChooserButton(this);
    // The station always logs below its program directory.
    c_.logPath->setEnabled(false);
    c_.logPathButton->setEnabled(false);
    grid->addWidget(c_.logPath, 2, 1);
    grid->addWidget(c_.logPathButton, 2, 2);

    c_.createOpenFlag = new QCheckBox(QStringLiteral("创建开市标志文件"), this);
    c_.openFlagFile = new QLineEdit(this);
    c_.openFlagFileButton = settings::NewChooserButton(this);
    grid->addWidget(c_.createOpenFlag, 3, 0);
    grid->addWidget(c_.openFlagFile, 3, 1);
    grid->addWidget(c_.openFlagFileButton, 3, 2);

    c_.keepFiles = new QCheckBox(QStringLiteral("自动清除公告路径下的旧文件，只保留最近"), this);
    c_.keepFileDays = settings::NewDigitsEdit(kDaysMaxDigits, this);
    // The field is sized for seven zeros plus an 8-pixel margin, more than the kDaysMaxDigits
    // digits it can hold.
    c_.keepFileDays->setFixedWidth(
        c_.keepFileDays->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 8);
    c_.daysLabel = new QLabel(QStringLiteral("天"), this);
    auto* keep = new QHBoxLayout;
    keep->addWidget(c_.keepFiles);
    keep->addWidget(c_.keepFileDays);
    keep->addWidget(c_.daysLabel);
    keep->addStretch(1);

    c_.upgradeSilently = new QCheckBox(QStringLiteral("软件自动升级时不提示"), this);
    c_.correctClock = new QCheckBox(QStringLiteral("用股市时间校正本机时间"), this);

    auto* page = new QVBoxLayout(this);
    page->addLayout(grid);
    page->addLayout(keep);
    page->addWidget(c_.upgradeSilently);
    page->addWidget(c_.correctClock);
    page->addStretch(1);

    connect(c_.defaultDataPathButton, &QPushButton::clicked, this,
            [this] { choose(c_.defaultDataPath, true); });
    connect(c_.openFlagFileButton, &QPushButton::clicked, this,
            [this] { choose(c_.openFlagFile, false); });
    connect(c_.derivePaths, &QPushButton::clicked, this, [this] { OnDerivePaths(); });
    // clicked fires on a user click or click(), not on the setChecked calls in ShowValues, so
    // showing values does not run UpdateControls again.
    connect(c_.createOpenFlag, &QCheckBox::clicked, this, [this] { UpdateControls(); });
    connect(c_.keepFiles, &QCheckBox::clicked, this, [this] { UpdateControls(); });
}

void CConfBasic::ShowValues() {
    c_.defaultDataPath->setText(ToQ(defaultDataPath));
    c_.logPath->setText(ToQ(logPath));
    c_.createOpenFlag->setChecked(createOpenFlag);
    c_.openFlagFile->setText(ToQ(openFlagFile));
    c_.keepFiles->setChecked(keepFiles);
    c_.keepFileDays->setText(QString::number(keepFileDays));
    c_.upgradeSilently->setChecked(upgradeSilently);
    c_.correctClock->setChecked(correctClock);
}

bool CConfBasic::TakeValues() {
    // Every text field is trimmed as it is taken, so surrounding spaces never reach the stored
    // values.
    defaultDataPath = Trimmed(c_.defaultDataPath->text());
    logPath = Trimmed(c_.logPath->text());
    createOpenFlag = c_.createOpenFlag->isChecked();
    openFlagFile = Trimmed(c_.openFlagFile->text());
    keepFiles = c_.keepFiles->isChecked();
    int64_t days = 0;
    // An emptied day count reads as 0, which the check then refuses.
    keepFileDays = settings::ParseNumber(c_.keepFileDays->text(), &days) ? int32_t(days) : 0;
    upgradeSilently = c_.upgradeSilently->isChecked();
    correctClock = c_.correctClock->isChecked();
    // Always succeeds: nothing on this page can stop the values being taken.
    return true;
}

void CConfBasic::UpdateControls() {
    // Reads the check boxes themselves rather than the fields, so it reflects clicks that have not
    // yet been taken.
    const bool flag = c_.createOpenFlag->isChecked();
    c_.openFlagFile->setEnabled(flag);
    c_.openFlagFileButton->setEnabled(flag);
    const bool keep = c_.keepFiles->isChecked();
    c_.keepFileDays->setEnabled(keep);
    c_.daysLabel->setEnabled(keep);
    if (!keep) {
        // Not clearing old files is stored as a day count of 0.
        keepFileDays = 0;
        c_.keepFileDays->setText(QStringLiteral("0"));
    }
}

// Takes and reshows the values first, so the checks see trimmed text and the operator sees what
// was checked. The checks run in a fixed order; the first failure names its field and stops, and a
// disabled field is never checked.
bool CConfBasic::Validate() {
    TakeValues();
    ShowValues();  // the trimmed texts
    // Example: a default path of three spaces trims to empty and is refused here, before the flag
    // file or the day count is looked at.
    if (c_.defaultDataPath->isEnabled() && defaultDataPath.empty()) {
        settings::RefuseWith(c_.defaultDataPath, QStringLiteral("请指定缺省数据路径！"));
        return false;
    }
    if (c_.openFlagFile->isEnabled() && openFlagFile.empty()) {
        settings::RefuseWith(c_.openFlagFile, QStringLiteral("请指定开市标志文件名及存储路径！"));
        return false;
    }
    // A negative count would make every bulletin file "old": it is refused
    // like 0.
    if (c_.keepFileDays->isEnabled() && keepFileDays <= 0) {
        settings::RefuseWith(c_.keepFileDays, QStringLiteral("请指定公告及其他文件保留天数！"));
        return false;
    }
    return true;
}

// Sets every other path from the trimmed default data path after an OK/Cancel question. With no
// path it refuses before asking, and on any answer but Ok it changes nothing.
void CConfBasic::OnDerivePaths() {
    TakeValues();
    const std::string d = defaultDataPath;  // trimmed as it was taken
    if (d.empty()) {
        settings::RefuseWith(c_.defaultDataPath, QStringLiteral("请指定缺省数据路径！"));
        return;
    }
    const platform::BoxResult answer = platform::ShowMessageBox(
        "此操作将根据缺省数据路径来配置所有其他的路径和文件名，继续吗？", "提示",
        platform::BoxIcon::Question, platform::BoxButtons::OkCancel, platform::BoxResult::Ok);
    if (answer != platform::BoxResult::Ok) return;

    using velk::util::JoinPath;
    // Example: a default path of /srv/x gives /srv/x/OPENFLAG and the quote files under
    // /srv/x/NQInfo, such as /srv/x/NQInfo/NQHQ.DBF. The log path ignores the data path and comes
    // from the program directory.
    const std::string info = JoinPath(d, "NQInfo");
    logPath = CRcvConf::LogPathFor(progDir_);
    openFlagFile = JoinPath(d, "OPENFLAG");
    quota_->NQHQ_File = JoinPath(info, "NQHQ.DBF");
    quota_->NQXYXX_File = JoinPath(info, "NQXYXX.DBF");
    quota_->NQZSXX_File = JoinPath(info, "NQZSXX.DBF");
    quota_->NQXX_File = JoinPath(info, "NQXX.DBF");
    quota_->NQFGKSBXX_File = JoinPath(info, "NQFGKSBXX.DBF");
    quota_->NQFGKCJXX_File = JoinPath(info, "NQFGKCJXX.DBF");
    // The bulletin path is the NQInfo folder itself.
    quota_->bulletinPath = info;
    // The quote page shows its new values when it is next activated.
    ShowValues();
}

// Opens the folder or file chooser on the field's trimmed text. When no chooser was supplied, or
// the chooser returns nonzero, the field is left as it was.
void CConfBasic::choose(QLineEdit* field, bool folder) {
    // Taking first keeps edits made in other fields, because the ShowValues at the end rewrites
    // every control from the fields.
    TakeValues();
    std::string path = Trimmed(field->text());
    const PathChoosers::Chooser& chooser = folder ? choosers_->browseFolder : choosers_->chooseFile;
    // path starts as the field's text, and whatever it holds after the chooser returns 0 becomes
    // the field's new text.
    if (!chooser || chooser(path) != 0) return;
    field->setText(ToQ(path));
    // Taking again stores the chosen path in its field before every control is reshown.
    TakeValues();
    ShowValues();
}
