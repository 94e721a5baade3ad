// make_file_settings TABLE OUTPUT: turns the table of default definitions into a definitions file.

#include "raw/engine/signature_file.h"

#include <fstream>
#include <iostream>
#include <sstream>

using namespace morvask;

namespace {

Text nextField(std::istream& row)
{
    std::string word;
    row >> word;
    return word == "-" ? Text() : fromUtf8(word);
}

// Takes eight words in a fixed order, so an empty field needs its "-" to keep the later ones in
// place. Words after the eighth are ignored.
DefinitionTexts readRow(std::istream& row)
{
    DefinitionTexts texts;
    for (Text* field : {&texts.category, &texts.ext, &texts.startSig, &texts.startSigOffset, &texts.endSig,
                        &texts.sizeFieldOffset, &texts.headerSize, &texts.approxSize})
        *field = nextField(row);
    // A size field is taken to be four bytes wide, and inclHeader is set just when the row gives
    // no header size.
    if (!texts.sizeFieldOffset.empty()) {
        texts.sizeFieldBytes = u"4";
        texts.inclHeader = texts.headerSize.empty();
    }
    return texts;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    std::ifstream table(argv[1]);
    std::ofstream output(argv[2], std::ios::binary);
    std::size_t index = 0;
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line.starts_with('#'))
            continue;
        std::istringstream row(line);
        const Bytes record = FileSettingRecord::of(readRow(row)).encode(index++);
        // A missing word leaves the stream failed through all later reads, so one test after the
        // whole row is enough, before anything of it is written.
        if (!row) {
            std::cerr << "too few fields: " << line << '\n';
            return 1;
        }
        output << ByteView(record).chars();
    }
    // A table without a single definition counts as a failure, and flushing first lets a late
    // write error reach the exit code.
    return index != 0 && output.flush() ? 0 : 1;
}
