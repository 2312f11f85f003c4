#pragma once
// An IPv4 address field of four octets, each 0-255, as the address control
// the operator knows: typing a point or the third digit moves on to the next
// octet; an empty octet counts as 0, so an empty field is 0.0.0.0.
#include <QFrame>
#include <array>
#include <cstdint>

class QLineEdit;

class Ipv4AddressEdit : public QFrame {
  public:
    using Octets = std::array<uint8_t, 4>;

    explicit Ipv4AddressEdit(QWidget* parent = nullptr);

    Octets octets() const;
    // All four octets shown; 0.0.0.0 shows as the empty field.
    void setOctets(const Octets& octets);
    void clear();
    // The edit of octet i (0-3), for tests and focus.
    QLineEdit* field(int i) const { return fields_[size_t(i)]; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void moveOn(int from);

    std::array<QLineEdit*, 4> fields_{};
};
