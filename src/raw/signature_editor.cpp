#include "raw/signature_editor.h"

#include "app/application.h"
#include "app/banner.h"
#include "platform/os/files.h"
#include "platform/ui/qt_text.h"

#include <QApplication>
#include <QGroupBox>
#include <QToolTip>

namespace morvask {
namespace {

struct EditorField {
    const char* name;
    const char* label;
    /// Null for the check box.
    Text DefinitionTexts::* text;
    bool isNumber;
    const char* help;
};

constexpr std::array<EditorField, 11> fields{{
    {"ext", "File Extention :", &DefinitionTexts::ext, false,
     "Enter file extention .\n Example 'jpg','mp3','avi',..etc.\n Do not put a dot(.) before extention(i.e .mp3)"},
    {"startSig", "Starting Signature :", &DefinitionTexts::startSig, false,
     "here enter the file signature that happens to be in the starting of the file.\n example 0x89,0x50,0x4E,0x47  for png File"},
    {"startSigOffset", "Starting Signature Offset:", &DefinitionTexts::startSigOffset, true,
     "Here enter offset of starting signature in File.Value should be less than 512.By default its zero."},
    {"endSig", "Ending Signature :", &DefinitionTexts::endSig, false,
     "here enter the file signature that happens to be in the end of the file.\n Example 0x49,0x45,0x4E,0x44,0xAE,0x42,0x60,0x82 for png File.\n its optional Field .you can leave it if you dont know ."},
    {"sizeFieldOffset", "Offset to Size Byte :", &DefinitionTexts::sizeFieldOffset, true,
     "if  the size of file is given in the header and you know its offset please enter that offset here.\n its optional Field .you can leave it if you don't know."},
    {"sizeFieldBytes", "Number Of Bytes In Size :", &DefinitionTexts::sizeFieldBytes, true,
     "if  you know how many bytes represents size please enter that number of bytes  here.\n its optional Field .you can leave it ifyou  don't know."},
    {"inclHeader", "", nullptr, false,
     "check this checkbox if the size alkso includes the header size else leave it.\n its optional Field .you can leave it if you don't know."},
    {"headerSize", "Header size :", &DefinitionTexts::headerSize, true,
     "please enter the header size in bytes here.\n its optional Field .you can leave it if you don't know."},
    {"skipSize", "Size_to_skip_WhileParsing :", &DefinitionTexts::skipSize, true,
     "when we find the file signature you mentioned  above we can skip further file scanning by an amount you enter here.\n For example mp3 are generally greater then 2 mb .so you can enter 2097152 bytes here.\n its optional Field .you can leave it ."},
    {"approxSize", "Approx file size :", &DefinitionTexts::approxSize, true,
     "Enter approx file size here.\n its optional Field .you can leave it if you don't know."},
    {"category", "Put Under Category :", &DefinitionTexts::category, false,
     "Enter the name of category you want to put these files under"},
}};

/// Why a definition is refused, by the field that is at fault.
struct Refusal {
    FileSettingRecord::Fault fault;
    const char* field;
    const char* reason;
};

constexpr std::array<Refusal, 5> refusals{{
    {FileSettingRecord::Fault::startSig, "startSig",
     "give at least two bytes. One byte alone is found almost everywhere."},
    {FileSettingRecord::Fault::startSigOffset, "startSigOffset",
     "the offset and the signature together have to stay within 512 bytes."},
    {FileSettingRecord::Fault::endSig, "endSig",
     "give at least two bytes, or leave it empty. One byte alone ends a file almost anywhere."},
    {FileSettingRecord::Fault::sizeFieldBytes, "sizeFieldBytes",
     "only a size of 4 bytes can be read. Leave it empty when there is none."},
    {FileSettingRecord::Fault::sizeFieldOffset, "sizeFieldOffset",
     "give where the 4 bytes of the size stand, within the first 512 bytes."},
}};

/// Names the field as the editor labels it.
QString refusalText(FileSettingRecord::Fault fault)
{
    const Refusal& refusal = *std::ranges::find(refusals, fault, &Refusal::fault);
    const EditorField& field = *std::ranges::find_if(
        fields, [&refusal](const EditorField& each) { return std::string_view(each.name) == refusal.field; });
    return QString(field.label) + ' ' + refusal.reason;
}

QPushButton* helpButton(const QString& help)
{
    QPushButton* button = imageButton("help", {}, help);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    QObject::connect(button, &QPushButton::clicked,
                     [button] { QToolTip::showText(QCursor::pos(), button->toolTip(), button); });
    return button;
}

/// None for a file that is neither empty nor valid.
std::optional<std::size_t> countRecords(const os::InputFile* file)
{
    if (file != nullptr && file->size() == 0)
        return 0;
    const auto records = file != nullptr ? readDefinitions(*file) : std::nullopt;
    return records ? std::optional(records->size()) : std::nullopt;
}

std::error_code appendRecord(const std::filesystem::path& path, const FileSettingRecord& record,
                             std::size_t index)
{
    os::OutputFile file = os::OutputFile::openOrCreate(path);
    if (file.openError())
        return file.openError();
    const std::uint64_t end = index * FileSettingRecord::size;
    const std::error_code writeError = file.write(end, record.encode(index));
    // Half a record would spoil the whole file.
    const std::error_code finishError = file.finish(writeError ? end : end + FileSettingRecord::size, {});
    return writeError ? writeError : finishError;
}

} // namespace

RawSettingDlg::RawSettingDlg(QWidget* page)
    : KeyFilteredDialog(page)
{
    setObjectName("signatureEditor");
    setWindowTitle(QApplication::applicationDisplayName());
    QPushButton* ok = imageButton("ok", "OK", "OK");
    QPushButton* cancel = imageButton("cancel", "Cancel", "Cancel");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(14, 6, 14, 10);
    body->addWidget(makeFields(), 1);
    body->addWidget(makeTargetRow());
    body->addLayout(row({stretch, ok, cancel}));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins({});
    frame->addWidget(new Banner("Describe a kind of file by its signatures"));
    frame->addLayout(body);
    resize(page->size());
}

QWidget* RawSettingDlg::makeFields()
{
    constexpr int rowsPerColumn = 6;
    auto* group = new QGroupBox("File Setting:");
    auto* grid = new QGridLayout(group);
    int index = 0;
    for (const EditorField& field : fields) {
        const int line = index % rowsPerColumn;
        const int column = 3 * (index++ / rowsPerColumn);
        if (field.text == nullptr) {
            grid->addWidget(inclHeader_, line, column, 1, 2);
        } else {
            QLineEdit* edit = field.isNumber ? digitsEdit(field.name) : named<QLineEdit>(field.name);
            // Room for a few bytes of a signature, or a size of some GiB.
            edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QString(16, '0')));
            edits_.emplace_back(edit, field.text);
            grid->addWidget(new QLabel(field.label), line, column);
            grid->addWidget(edit, line, column + 1);
        }
        grid->addWidget(helpButton(field.help), line, column + 2);
    }
    return group;
}

QWidget* RawSettingDlg::makeTargetRow()
{
    QPushButton* choose = browseButton("chooseTarget");
    QPushButton* save = imageButton("save", "Save", "Save");
    connect(choose, &QPushButton::clicked, this, &RawSettingDlg::onChooseFile);
    connect(save, &QPushButton::clicked, this, &RawSettingDlg::onSave);
    targetPath_->setReadOnly(true);
    auto* group = new QGroupBox("Select Path to Save Entries");
    group->setLayout(row({targetPath_, choose, save}));
    return group;
}

void RawSettingDlg::onChooseFile()
{
    const QString path = chooseFileToSave(this, definitionsFilter());
    if (!path.isEmpty() && prepareTarget(path))
        targetPath_->setText(path);
    else
        showMessage(this, "File can not be created");
}

bool RawSettingDlg::prepareTarget(const QString& path)
{
    const auto existing = os::InputFile::open(toPath(path));
    if (existing && theApp.imageReader && existing->identity() == theApp.imageReader->imageIdentity())
        return false;
    if (countRecords(existing.get()))
        return true;
    if (os::nameIsTaken(toPath(path)) && !ask(this, path + " already exists.\nDo you want to replace it?"))
        return false;
    os::OutputFile file = os::OutputFile::openOrCreate(toPath(path));
    return !file.openError() && !file.finish(0, {});
}

DefinitionTexts RawSettingDlg::typedTexts() const
{
    DefinitionTexts texts;
    for (const auto& [edit, text] : edits_)
        texts.*text = edit->text().toStdU16String();
    texts.inclHeader = inclHeader_->isChecked();
    return texts;
}

void RawSettingDlg::onSave()
{
    const std::filesystem::path path = toPath(targetPath_->text());
    const auto count = countRecords(os::InputFile::open(path).get());
    const FileSettingRecord record = FileSettingRecord::of(typedTexts());
    if (!count)
        showMessage(this, "Select valid file to save the entries.");
    else if (record.rule.ext.empty())
        showMessage(this, "extention length is zero..");
    else if (record.signature.startSig.size() == 0)
        showMessage(this, "signature length is zero..");
    else if (const auto fault = record.fault(); fault != FileSettingRecord::Fault::none)
        showMessage(this, refusalText(fault));
    else if (*count >= FileSettingRecord::mostRecords)
        showMessage(this, "This file is full: it cannot hold more than 256 entries.");
    else if (const std::error_code error = appendRecord(path, record, *count))
        showMessage(this, "The entry could not be saved: " + QString::fromStdString(error.message()));
    else
        showMessage(this, "everything initialized well.....");
}

} // namespace morvask
