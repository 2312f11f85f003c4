/*
 * OnSetActive's order matters: UpdateControls decides from what ShowValues has just put in the
 * controls.
 */
#include "settings_ui/CMyPropertyPage.h"

CMyPropertyPage::CMyPropertyPage(const QString& title, QWidget* parent)
    : QWidget(parent), title_(title) {}

void CMyPropertyPage::OnSetActive() {
    ShowValues();
    UpdateControls();
}

bool CMyPropertyPage::OnKillActive() {
    return TakeValues();
}
