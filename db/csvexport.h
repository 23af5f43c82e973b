#pragma once

#include "db/files.h"
#include "db/model.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo {

// What an export does with a cell a spreadsheet would run as a formula (one that starts with
// `=`, `+`, `-` or `@`). A password may well start so: kept as it is, it comes back unchanged
// from a re-import; protected, it gets a leading `'`, which a re-import keeps as part of the text.
enum class FormulaCells { asStored, protectedByQuote };

// The order the tree shows sibling folders in (the user's language, which this room cannot know):
// the positions of `texts` in that order, equal texts keeping theirs. Each text is a stored name
// without its leading and trailing blanks.
using SiblingOrder =
    std::function<std::vector<std::size_t>(const std::vector<std::string_view>& texts)>;

// What an export writes holds every password in clear: its bytes are wiped when it goes.
struct CsvExport {
    CsvExport() = default;
    CsvExport(CsvExport&&) = default;
    CsvExport& operator=(CsvExport&&) = default;
    CsvExport(const CsvExport&) = delete;
    CsvExport& operator=(const CsvExport&) = delete;
    ~CsvExport();

    std::string bytes;
    int entries = 0;
    int folders = 0; // the folders whose entries it holds
};

// The CSV text of folder `from`'s subtree, or with `from` 0 of the whole database: a header of
// `Folder` and the column titles, then one record per entry, folders depth first and siblings in
// `order`, each folder's entries as they are stored: the list sorts them whenever it shows them,
// and an import appends rows in the order of the file, so a round trip keeps them as they were.
// A folder's path starts at the top of what is exported (the folder `from` itself for a subtree).
// Every field is quoted, quotes doubled, every record ends with CRLF, the text is UTF-8 without a
// byte order mark, and every field lacks the blanks a stored field is padded with on the right;
// leading blanks stay. Folders without entries leave no record.
// Throws std::out_of_range when `from` names no folder.
CsvExport csvExportText(const Database& db, int from, FormulaCells formulas,
                        const SiblingOrder& order);

// A folder name as one element of an exported path: `\` written `\\` and `/` written `\/`, so
// that the path splits back on the bare `/`. `name` is the stored name without its right-hand
// blanks, in the file's character set.
std::string escapePathElement(std::string_view name);

// Puts `bytes` at `target` whole or not at all: written into a new file beside it, created
// readable by its owner alone whatever the umask, synced, then renamed over `target`. On any
// failure the new file is gone again and `target` is as it was.
void writeExportFile(FileLayer& files, const std::filesystem::path& target, std::string_view bytes);

} // namespace korvo
