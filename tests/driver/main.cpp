/*
 * Drives the wizard from the command line and prints what it shows as tab-separated lines. The
 * arguments are first parsed into a map of options, from which the wizard's choices and the wait
 * limit are derived; any failure there ends in the usage text before Qt starts. The actions then
 * run against one driver, in a fixed order. Messages and timings are printed through callbacks set
 * before the first action, and a refusal by a page becomes the exit status.
 */
#include "driver/offscreen_application.h"
#include "driver/wizard_driver.h"

#include <iostream>
#include <map>

using namespace morvask;

namespace {

// These must differ from WaitLimit::exceededStatus, which is 3, and agree with the statuses listed
// in the usage text.
constexpr int refusedStatus = 1;
constexpr int usageStatus = 2;

constexpr const char* usage = R"(wizard_driver IMAGE [choices] [actions]

Choices:
  --gpt  --sector-scan  --volume N  --custom FS START END
  --mode standard|advanced|deep  --formatted  --candidate N  --heap N  --cluster TEXT
Actions:
  --copy-image DIR  --volumes  --scan  --browse  --tree  --search PATTERN
  --save DIR  --only NAME  --screenshots DIR
Limit:
  --timeout SECONDS   how long one wait for the program may last (default 600)

Exit status: 0 when every action was carried out, 1 when a page refused to go on, 2 for bad arguments,
3 when a wait lasted too long; the driver then names the page and what it waited for.
)";

using Options = std::map<QString, QStringList>;

std::optional<Options> parseOptions(QStringList arguments)
{
    // The number of values that follow each option. A name without an entry here is refused, so a
    // new option needs one as well as its line in the usage text.
    const std::map<QString, int> valueCounts{
        {"--gpt", 0},       {"--sector-scan", 0}, {"--volume", 1},      {"--custom", 3},  {"--mode", 1},
        {"--formatted", 0}, {"--candidate", 1},   {"--heap", 1},        {"--cluster", 1}, {"--copy-image", 1},
        {"--volumes", 0},   {"--scan", 0},        {"--browse", 0},      {"--tree", 0},    {"--search", 1},
        {"--save", 1},      {"--only", 1},        {"--screenshots", 1}, {"--timeout", 1}};
    Options options;
    while (!arguments.isEmpty()) {
        // takeFirst() has already removed the name when the size is compared, so only what follows
        // it counts: "--custom FAT32 0" leaves 2 of 3 values and is refused.
        const auto known = valueCounts.find(arguments.takeFirst());
        if (known == valueCounts.end() || arguments.size() < known->second)
            return std::nullopt;
        // A repeated option replaces the earlier one. A flag gets an empty list, so its presence
        // in the map is what counts.
        options[known->first] = arguments.first(known->second);
        arguments.remove(0, known->second);
    }
    return options;
}

QString valueOf(const Options& options, const QString& name, const QString& usual = {})
{
    // Only for options that take a value: front() on a flag's empty list would be undefined.
    return options.contains(name) ? options.at(name).front() : usual;
}

std::optional<Choices> choicesIn(const Options& options)
{
    bool isValid = true;
    const auto number = [&isValid](const QString& text) {
        bool isNumber = false;
        const qulonglong value = text.toULongLong(&isNumber);
        isValid &= isNumber;
        // Capped before narrowing: 3000000000 becomes 2147483647, where a bare cast would give
        // -1294967296.
        return static_cast<int>(std::min<qulonglong>(value, INT_MAX));
    };
    Choices choices{.gpt = options.contains("--gpt"),
                    .sectorScan = options.contains("--sector-scan"),
                    .volume = number(valueOf(options, "--volume", "0")),
                    .mode = valueOf(options, "--mode", "standard"),
                    .formatted = options.contains("--formatted"),
                    .candidate = number(valueOf(options, "--candidate", "0")),
                    .heap = number(valueOf(options, "--heap", "0")),
                    .cluster = valueOf(options, "--cluster")};
    if (const auto custom = options.find("--custom"); custom != options.end()) {
        choices.custom = {custom->second[0].toUpper(), custom->second[1], custom->second[2]};
        // Called only to clear isValid on text that is no number; the choice keeps the text
        // itself.
        number(choices.custom->start);
        number(choices.custom->end);
    }
    isValid &= QStringList{"standard", "advanced", "deep"}.contains(choices.mode);
    return isValid ? std::optional(choices) : std::nullopt;
}

/// Seconds from 1 on.
std::optional<std::chrono::seconds> waitLimitIn(const Options& options)
{
    bool isNumber = false;
    const qulonglong seconds = valueOf(options, "--timeout", "600").toULongLong(&isNumber);
    // The limit must also fit an int, so 0 and 2147483648 are both refused.
    if (!isNumber || seconds == 0 || seconds > INT_MAX)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

/// One line, whatever the fields hold.
void print(const char* kind, QStringList fields)
{
    // A tab left inside a field would read as the start of another field.
    fields.replaceInStrings("\n", " ").replaceInStrings("\r", " ").replaceInStrings("\t", " ");
    std::cout << kind << '\t' << fields.join('\t').toStdString() << '\n';
}

void carryOut(WizardDriver& driver, const Options& options)
{
    // Options are looked up one by one, so their order on the command line has no effect: "--tree
    // --volumes" lists the volumes first. A Refused thrown by one action skips the rest.
    driver.goTo("scanOptions");
    if (options.contains("--copy-image")) {
        driver.copyImage(valueOf(options, "--copy-image"));
        print("status", {driver.status()});
    }
    if (options.contains("--volumes")) {
        driver.listVolumes();
        for (const QStringList& row : driver.rows("volumes"))
            print("volume", row);
    }
    if (options.contains("--scan")) {
        driver.scan();
        print("status", {driver.status()});
    }
    if (options.contains("--browse"))
        driver.browseTree();
    if (options.contains("--tree"))
        driver.visitTree(
            [](const QString& path, bool isRed) { print("entry", {isRed ? "deleted" : "live", path}); });
    if (options.contains("--search")) {
        driver.search(valueOf(options, "--search"));
        for (const QStringList& row : driver.rows("fileList"))
            print("row", row);
    }
    if (options.contains("--save"))
        driver.save(valueOf(options, "--save"), valueOf(options, "--only"));
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int index = 1; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    const auto options = parseOptions(arguments.mid(1));
    const auto choices = options ? choicesIn(*options) : std::nullopt;
    const auto waitLimit = options ? waitLimitIn(*options) : std::nullopt;
    // isEmpty() must come before front(). The image has to be first: "--gpt --tree" parses as
    // options but is refused here.
    if (!choices || !waitLimit || arguments.isEmpty() || arguments.front().startsWith("--")) {
        std::cerr << usage;
        return usageStatus;
    }

    // Declared before the driver, so that the application exists first and is destroyed last.
    const OffscreenApplication application;
    WizardDriver driver(arguments.front(), *choices);
    driver.screenshotFolder = valueOf(*options, "--screenshots");
    driver.waitLimit = *waitLimit;
    driver.onMessage = [](const WizardDriver::Message& message) {
        print("message", {message.text});
        // Split here because print() would join the lines with spaces.
        for (const QString& line : message.details.split('\n', Qt::SkipEmptyParts))
            print("details", {line});
    };
    driver.onTime = [](const char* step, double seconds) {
        print("time", {step, QString::number(seconds, 'f', 4)});
    };
    int status = 0;
    try {
        carryOut(driver, *options);
    } catch (const WizardDriver::Refused& refusal) {
        std::cerr << refusal.what() << '\n';
        status = refusedStatus;
    }
    // Reached after a refusal too, but not after an exceeded wait, since WaitLimit ends the
    // process itself.
    driver.takeScreenshot();
    return status;
}
