#pragma once
// The "Ports" dialog: which device each of COM1..COM8 stands for. Each port offers "automatic"
// (the device discovery gives it, named beside it: the number it keeps for its device, or the
// next free one), every device present, the device chosen before when it is
// not plugged in now, or a path typed in. A port on another machine is typed as
// rfc2217://HOST:PORT or tcp://HOST:PORT; OK refuses such a name that is malformed and says
// why, since it could never be opened. A port that VEXLOR_COM<n> maps says so, since the
// variable wins over the choice made here.

#include "serialport/port_names.h"

#include <QDialog>

#include <array>

class QComboBox;
class QLabel;

namespace vexlor {

class PortsDialog final : public QDialog {
    Q_OBJECT
public:
    PortsDialog(const PortOverview &overview, const UserPortAssignment &user,
                QWidget *parent = nullptr);

    // The choice as the dialog shows it now.
    UserPortAssignment assignment() const;
    QComboBox *choice(int number) const { return choices_[static_cast<std::size_t>(number - 1)]; }
    // Why OK was refused; empty while nothing is wrong.
    QString problem() const;

    // Closes with Accepted only when every remote name is well-formed.
    void accept() override;

private:
    std::array<QComboBox *, kPortCount> choices_{};
    QLabel *problem_ = nullptr;
};

// Action → Ports…: shows the dialog for owner (window-modal); OK saves and applies the choice.
void openPortsDialog(QWidget *owner);

} // namespace vexlor
