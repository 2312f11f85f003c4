#pragma once
// The base of the settings pages. A page holds its own copies of the values
// it shows (its members). Becoming the active page shows the members in the
// controls and then sets which controls are enabled; leaving it only reads
// the controls back into the members. The checks run when the sheet closes
// with OK.
#include <QString>
#include <QWidget>

class CMyPropertyPage : public QWidget {
  public:
    explicit CMyPropertyPage(const QString& title, QWidget* parent = nullptr);

    // The text of the page's tab.
    const QString& title() const { return title_; }

    // Activation: the members into the controls, then UpdateControls.
    void OnSetActive();
    // Leaving: the controls into the members. False, after telling the
    // operator which field cannot be read, keeps the page active and the
    // members as they were.
    bool OnKillActive();

    // Enables or disables the controls from the values they show.
    virtual void UpdateControls() {}
    // Checks the page before the sheet closes with OK; false (after the
    // message, with the focus on the control concerned) keeps it open.
    virtual bool Validate() { return true; }

  protected:
    // The members into the controls.
    virtual void ShowValues() = 0;
    // The controls into the members; false, and nothing taken over, when a
    // field cannot be read.
    virtual bool TakeValues() = 0;

  private:
    QString title_;
};
