#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "raw/engine/signature_file.h"

namespace morvask {

/// The editor that appends signature definitions to a file.
class RawSettingDlg final : public KeyFilteredDialog {
public:
    static FileFilter definitionsFilter() { return {".Text Files (*.txt)", "*txt"}; }

    explicit RawSettingDlg(QWidget* page);

private:
    QWidget* makeFields();
    QWidget* makeTargetRow();
    void onChooseFile();
    /// Leaves the path holding either valid definitions or nothing. False when it does not.
    [[nodiscard]] bool prepareTarget(const QString& path);
    void onSave();
    DefinitionTexts typedTexts() const;

    std::vector<std::pair<QLineEdit*, Text DefinitionTexts::*>> edits_;
    QCheckBox* inclHeader_ = named<QCheckBox>("inclHeader", "Size includes header size");
    QLineEdit* targetPath_ = named<QLineEdit>("targetPath");
};

} // namespace morvask
