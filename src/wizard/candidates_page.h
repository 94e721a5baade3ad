#pragma once

#include "app/wizard_page.h"
#include "app/work_panel.h"
#include "fs/parser.h"

#include <QComboBox>

namespace morvask {

/// The page of the advanced mode: it searches the volume for tables to read it by, and offers them.
class advanceOptions final : public WizardPage {
public:
    advanceOptions(VolumeEntry volume, std::uint64_t maxFileSystems);

private:
    struct Wording;

    void OnInitDialog() override;
    void onBack() override;
    void onSearchEnded();
    void fillLists();
    void onNext();

    VolumeEntry volume_;
    /// Null for a file system without an advanced mode.
    const Wording* wording_;
    std::size_t maxFileSystems_;
    /// The browser goes on with this same parser, which knows where the candidates lie.
    std::shared_ptr<Parser> activeParser_;
    Candidates candidates_;

    QComboBox* entryCombo_ = named<QComboBox>("entryCombo");
    QComboBox* sectorsPerClusterCombo_ = named<QComboBox>("sectorsPerClusterCombo");
    QComboBox* heapOffsetCombo_ = named<QComboBox>("heapOffsetCombo");
    WorkPanel* workPanel_ = new WorkPanel(WorkPanel::Buttons::pauseResumeStop);
    QLabel* status_ = named<ElidedLabel>("status", "Processing.....");
    Worker worker_{this};
};

} // namespace morvask
