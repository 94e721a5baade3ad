#pragma once

#include <QDialog>
#include <QRadioButton>

namespace morvask {

/// The launcher's one dialog. It starts the build that "prog.inf" names for the user's choice.
class CTobrivaneDlg final : public QDialog {
public:
    /// `folder` ends in a separator, and holds "prog.inf" and the builds.
    explicit CTobrivaneDlg(QString folder);

    bool hasFailed() const { return hasFailed_; }
    void accept() override;

private:
    /// What to tell the user; empty when the program was started.
    QString startChosenProgram() const;

    QString folder_;
    QRadioButton* m_radio32;
    QRadioButton* m_radio64;
    bool hasFailed_ = false;
};

} // namespace morvask
