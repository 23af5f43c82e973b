/*
 * Takes one byte string through the CSV reader and the import, and returns the first broken rule
 * as text, or an empty string. The bytes are parsed once with default options. That table is
 * written out quoted and read again, the same bytes are parsed under forced encodings and
 * separators, and the first table is then planned and imported into copies of a new database, once
 * for each storage, fit and target. Plan and import must agree, and a blocked plan must leave the
 * database as it was.
 */
#include "fuzz/fuzz_csv_checks.h"

#include "db/csv.h"
#include "db/csvimport.h"
#include "db/folders.h"
#include "db/model.h"

#include <exception>
#include <stdexcept>

namespace korvo::fuzz {

namespace {

// Every field quoted, quotes doubled, as UTF-8.
std::string writeQuoted(const CsvTable& t) {
    std::u32string out;
    const auto record = [&](const std::vector<std::u32string>& fields) {
        for (std::size_t k = 0; k < fields.size(); ++k) {
            if (k > 0) {
                out.push_back(t.separator);
            }
            out.push_back(U'"');
            for (const char32_t c : fields[k]) {
                out.push_back(c);
                // A quote inside a field is written twice, so a"b goes out as "a""b" and cannot be
                // taken for the end of the field.
                if (c == U'"') {
                    out.push_back(U'"');
                }
            }
            out.push_back(U'"');
        }
        out += U"\r\n";
    };
    // Without a header the titles were no record of the file; writing them would add a row to the
    // table read back.
    if (t.header) {
        record(t.titles);
    }
    for (const auto& r : t.rows) {
        record(r.fields);
    }
    return u32ToUtf8(out);
}

std::string checkRead(const CsvTable& t) {
    // Starting from 0 makes 1 the lowest number allowed. Numbers must rise strictly but may leave
    // gaps: 2, 3, 7 passes, 2, 2 does not.
    int last = 0;
    for (const auto& r : t.rows) {
        // A record shorter than the title row is accepted; only an empty or a longer one is wrong.
        if (r.fields.empty() || r.fields.size() > t.titles.size()) {
            return "a record has no field or more fields than there are titles";
        }
        if (r.number <= last) {
            return "the records are not numbered in order";
        }
        last = r.number;
    }
    return {};
}

// Folders made by the import come after those there were.
std::string checkImported(const Database& db, int foldersBefore, TextStorage storage) {
    // The order check reports by throwing, so its exception is turned into the text this function
    // returns. It comes first, before the tree is asked for subfolders below.
    try {
        checkFolderOrder(db);
    } catch (const std::exception& e) {
        return std::string("the folders form no tree: ") + e.what();
    }
    if (fileTextCount(db) > 32767) {
        return "the file would hold more texts than it can";
    }
    for (int f = 1; f <= db.folderCount(); ++f) {
        const Folder& folder = db.folder(f);
        if (!isStorableBytes(folder.name, storage)) {
            return "a folder name the file cannot store";
        }
        // A folder without entries passes whatever column count its table has.
        if (folder.entryCount() > 0 && folder.entries.columnCount() != db.columnCount()) {
            return "an entry without one cell per column";
        }
        for (int e = 1; e <= folder.entryCount(); ++e) {
            for (int k = 1; k <= folder.entries.columnCount(); ++k) {
                if (!isStorableBytes(folder.entries.cell(e, k), storage)) {
                    return "a cell the file cannot store";
                }
            }
        }
        // Folders are numbered from 1, so numbers up to foldersBefore were there already. Those
        // are exempt, since an import into an existing folder may give it both entries and
        // subfolders.
        if (f > foldersBefore && folder.entryCount() > 0 && hasSubfolders(db, f)) {
            return "a folder made by the import holds both entries and subfolders";
        }
    }
    for (const Column& c : db.columns) {
        if (!isStorableBytes(c.title, storage)) {
            return "a column title the file cannot store";
        }
    }
    return {};
}

} // namespace

std::string checkCsvInput(std::string_view bytes) {
    CsvTable t;
    // A CsvError is a proper refusal and ends the check. An exception of another type is not
    // caught here and so reaches the caller.
    try {
        t = parseCsv(bytes, CsvOptions{});
    } catch (const CsvError&) {
        return {};
    }
    if (std::string wrong = checkRead(t); !wrong.empty()) {
        return wrong;
    }
    try {
        // The encoding, separator and header flag are given outright, so a difference comes from
        // quoting or reading and not from a new guess. Record numbers are not compared.
        const CsvTable again =
            parseCsv(writeQuoted(t), CsvOptions{CsvEncoding::utf8, t.separator, t.header});
        if (again.titles != t.titles || again.rows.size() != t.rows.size()) {
            return "the table written back reads as another";
        }
        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            if (again.rows[r].fields != t.rows[r].fields) {
                return "a record written back reads as another";
            }
        }
    } catch (const CsvError& e) {
        return std::string("the table written back is refused: ") + e.what();
    }
    // Twelve forced reads, four encodings by three separators, all without a header. A wrong
    // encoding may be refused or give odd text, but a table that does come back must still be well
    // formed.
    for (const CsvEncoding e : {CsvEncoding::utf8, CsvEncoding::utf16le, CsvEncoding::utf16be,
                                CsvEncoding::windows1252}) {
        for (const char32_t sep : {U',', U';', U'\t'}) {
            try {
                if (std::string wrong = checkRead(parseCsv(bytes, {e, sep, false}));
                    !wrong.empty()) {
                    return wrong;
                }
            } catch (const CsvError&) {
            }
        }
    }

    for (const TextStorage storage : {TextStorage::scrambled, TextStorage::plain}) {
        for (const CsvFit fit : {CsvFit::cutAndReplace, CsvFit::skipRows}) {
            // Fixed seeds give the same identifiers at each run, so a failing input fails again in
            // the same way.
            FolderIdGenerator made(1);
            Database db = createNewDatabase(made, "Owner");
            const int before = db.folderCount();
            CsvMapping m = guessCsvMapping(t, db);
            // Every CSV column somewhere: the first as the path, the rest into columns or new.
            for (std::size_t k = 0; k < m.choices.size(); ++k) {
                // Choices the guess has already made are kept. For the others, positions 0, 3 and
                // 6 become folder, 1 and 4 a new column, and 2, 5, 8 and 11 go into columns 3, 2,
                // 1 and 4.
                if (m.choices[k].kind == CsvChoice::Kind::notImported) {
                    m.choices[k] = k % 3 == 0   ? CsvChoice::folder()
                                   : k % 3 == 1 ? CsvChoice::added()
                                                : CsvChoice::into(static_cast<int>(k % 4) + 1);
                }
            }
            for (const int target : {0, 1}) {
                // Each target starts from its own copy. The untouched db is what a refused import
                // is compared with below.
                Database work = db;
                const CsvTarget where{target, "Imported 2027-01-03"};
                const CsvPlan plan = planCsvImport(t, m, work, where, storage, fit);
                CellTable clipboard;
                FolderIdGenerator ids(2);
                // A blocked plan must be matched by an import that throws std::invalid_argument;
                // coming back normally is the failure here.
                if (plan.block != CsvBlock::none) {
                    try {
                        applyCsvImport(work, clipboard, ids, t, m, where, storage, fit);
                        return "an import its plan blocks went through";
                    } catch (const std::invalid_argument&) {
                    }
                    if (!(work == db)) {
                        return "a refused import changed the database";
                    }
                    continue;
                }
                const CsvImported done =
                    applyCsvImport(work, clipboard, ids, t, m, where, storage, fit);
                // The folder count must grow by newFolders, which is checked apart from the plan's
                // folders figure.
                if (done.rows != plan.rows || done.folders != plan.folders ||
                    work.folderCount() != before + plan.newFolders) {
                    return "the import did other than its plan said";
                }
                // Each row read is counted once: of 10 rows with 2 skipped, 8 must be imported.
                if (plan.rows + plan.skipped != static_cast<int>(t.rows.size())) {
                    return "rows neither imported nor skipped";
                }
                if (std::string wrong = checkImported(work, before, storage); !wrong.empty()) {
                    return wrong;
                }
            }
        }
    }
    return {};
}

// Literals that contain zero bytes are given with their length, because a std::string made from
// the bare literal would end at the first zero. The UTF-16 seed is 18 bytes: the two-byte mark and
// eight two-byte units.
std::vector<Seed> csvSeeds() {
    return {
        {"keepassxc", "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\n"
                      "\"Root/A\",\"t\",\"u\",\"p\"\"q\",\"https://x.example\",\"two\nlines\"\n"
                      "\"Root/A/B\",\"t2\",\"u\",\"p\",\"\",\"\"\n"},
        {"bitwarden", "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,"
                      "login_password,login_totp\r\nF,,login,n,,,0,https://y.example,u,\"a,b\",\r\n"
                      ",,login,m,,,0,,u,p,\r\n"},
        {"firefox", "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\"\r\n"
                    "\"https://a@z.example:1/p\",\"u\",\"p\",,\"\""},
        {"korvo",
         "\"Folder\",\"Name\",\"User\",\"Password\"\r\n\"A\\/B/C\\\\\",\"x\",\"\",\"y\"\r\n"},
        {"semicolons-1252", "name;password\r\nB\xFC"
                            "cher;\x80uro\r\n"},
        {"utf16le", std::string("\xFF\xFEn\0,\0p\0\n\0x\0,\0\x3A\x26\n\0", 18)},
        {"long-cells", "name,password,notes\n" + std::string(40, 'a') + "," + std::string(40, 'b') +
                           "," + std::string(40, 'c') + "\n"},
        {"refused-nul", std::string("a,b\n\0\0\0\0", 8)},
        {"refused-binary", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
    };
}

} // namespace korvo::fuzz
