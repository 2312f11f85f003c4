#pragma once
// The program's title painted at the top of the main window: black with a
// dark green copy one pixel lower, in a heavy italic face.
#include <QWidget>

class TitleBanner : public QWidget {
  public:
    static constexpr int kX = 100;
    static constexpr int kY = 15;

    explicit TitleBanner(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    const QString& title() const { return title_; }
    // The face the title is drawn in.
    static QFont TitleFont();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString title_;
};
