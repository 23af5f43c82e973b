/*
 * Turns the records of a parsed CSV table into entries and folders of a database. A guessed
 * mapping says where each CSV column goes; the plan and the import then both run the same layout
 * step, so the preview and the result follow from one set of decisions. That step checks the
 * texts, drops rows, builds a tree of folder nodes from the paths, matches it with the existing
 * folders and tests the limits. CSV columns count from 0, while database columns and folders count
 * from 1, which leaves 0 for "none". The import itself changes copies and swaps them in at the
 * end.
 */
#include "db/csvimport.h"

#include "db/build3.h"
#include "db/columns.h"
#include "db/folders.h"
#include "db/storable.h"
#include "db/undo.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

namespace korvo {

namespace {

// ---------------------------------------------------------------------------------------------
// The exporters' titles, in one place. A CSV column's title means one of these when it equals
// one of the meaning's CSV titles, case and blanks ignored; it then goes into the first Korvo
// column whose title equals one of the meaning's Korvo titles.
//
// - name: Title (KeePassXC, 1Password), name (Chrome, Bitwarden), Account (KeePass) -> Name,
//   Title, Entry or Account, else the first column
// - user: Username (KeePassXC, Chrome, Firefox, 1Password), login_username (Bitwarden), Login
//   Name (KeePass) -> User, Login or Username
// - password: Password (all but Bitwarden), login_password (Bitwarden) -> Password
// - url: URL (KeePassXC, Chrome, Firefox, 1Password), login_uri (Bitwarden), Web Site (KeePass),
//   Website (1Password) -> URL, Web Site, Website or Link
// - notes: Notes (KeePassXC, Bitwarden, 1Password), note (Chrome), Comments (KeePass) -> Notes,
//   Note or Comments
// - folder: Group (KeePassXC), folder (Bitwarden), Folder (Korvo) -> the folder path
//
// A file with a url column and no name column (Firefox's) fills the name's Korvo column with the
// web address's host.
// ---------------------------------------------------------------------------------------------
enum class Meaning { name, user, password, url, notes, folder };

// One meaning with its titles on both sides. The Korvo titles stand in order of preference,
// because guessCsvMapping tries them from the left; the CSV titles are only tested for membership,
// so their order does not matter. Either may be written in any case and with blanks, since they
// are folded before they are compared.
struct KnownMeaning {
    Meaning meaning;
    std::initializer_list<std::u32string_view> csvTitles;
    std::initializer_list<std::u32string_view> korvoTitles;
};

// The folder's Korvo list is empty because a path goes into the folder tree and not into a column.
const std::array<KnownMeaning, 6> kMeanings = {{
    {Meaning::name, {U"Title", U"name", U"Account"}, {U"Name", U"Title", U"Entry", U"Account"}},
    {Meaning::user,
     {U"Username", U"login_username", U"Login Name"},
     {U"User", U"Login", U"Username"}},
    {Meaning::password, {U"Password", U"login_password"}, {U"Password"}},
    {Meaning::url,
     {U"URL", U"login_uri", U"Web Site", U"Website"},
     {U"URL", U"Web Site", U"Website", U"Link"}},
    {Meaning::notes, {U"Notes", U"note", U"Comments"}, {U"Notes", U"Note", U"Comments"}},
    {Meaning::folder, {U"Group", U"folder"}, {}},
}};

// The titles by which a header is known as an exporter's: all of them must be there. Those the
// exporters added over the years (TOTP, Icon, ...) are left out, so older files are known too.
struct KnownHeader {
    CsvSource source;
    std::initializer_list<std::u32string_view> titles;
};
// Tried from the top; the first header whose titles are all present wins. Additional titles in the
// file do not prevent a match, so a header whose titles are a subset of another's would have to
// stand after it.
const std::array<KnownHeader, 6> kHeaders = {{
    {CsvSource::keePassXC, {U"Group", U"Title", U"Username", U"Password", U"URL", U"Notes"}},
    {CsvSource::bitwarden,
     {U"folder", U"name", U"login_uri", U"login_username", U"login_password"}},
    {CsvSource::firefox, {U"url", U"username", U"password", U"httpRealm", U"formActionOrigin"}},
    {CsvSource::onePassword, {U"Title", U"Username", U"Password", U"Archived"}},
    {CsvSource::chrome, {U"name", U"url", U"username", U"password"}},
    {CsvSource::keePass, {U"Account", U"Login Name", U"Password", U"Web Site"}},
}};

// Case and blanks ignored.
std::u32string titleKey(std::u32string_view title) {
    std::u32string key;
    key.reserve(title.size());
    for (char32_t c : title) {
        // 0xA0 is the no-break space. "Login Name" becomes "loginname", while the underscore in
        // "login_username" stays and still has to match.
        if (c == U' ' || c == U'\t' || c == 0xA0) {
            continue;
        }
        // Capital and small letters lie 0x20 apart in ASCII and again from U+00C0 to U+00DE, so
        // U+00C9 becomes U+00E9. U+00D7 is the multiplication sign inside that range; adding 0x20
        // would make it the division sign.
        if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
            c += 0x20;
        }
        key.push_back(c);
    }
    return key;
}

// The stored title is padded with blanks, which titleKey drops together with those between words,
// so it compares equal to the key of a CSV title.
std::u32string korvoTitleKey(const Column& c) {
    return titleKey(decodeCharset(c.title));
}

// `key` must have been through titleKey already; only the listed titles are folded here.
bool keyIn(const std::u32string& key, std::initializer_list<std::u32string_view> titles) {
    return std::any_of(titles.begin(), titles.end(),
                       [&](std::u32string_view t) { return titleKey(t) == key; });
}

// A title listed under two meanings would get the one that stands first in kMeanings.
std::optional<Meaning> meaningOf(const std::u32string& key) {
    for (const KnownMeaning& m : kMeanings) {
        if (keyIn(key, m.csvTitles)) {
            return m.meaning;
        }
    }
    return std::nullopt;
}

// The search result is used without a test for the end, so a value added to Meaning needs its own
// row in kMeanings.
const KnownMeaning& known(Meaning m) {
    return *std::find_if(kMeanings.begin(), kMeanings.end(),
                         [&](const KnownMeaning& k) { return k.meaning == m; });
}

bool isBlank(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n';
}

// True for an empty text too. Tabs and line ends count as blank here, whereas
// withoutTrailingBlanks takes off spaces only: a cell holding just a line break does not save its
// row from being skipped as empty.
bool isBlankText(std::u32string_view text) {
    return std::all_of(text.begin(), text.end(), isBlank);
}

// A stored text keeps its leading blanks; the blanks on its right are the file's padding.
std::u32string_view withoutTrailingBlanks(std::u32string_view text) {
    while (!text.empty() && text.back() == U' ') {
        text.remove_suffix(1);
    }
    return text;
}

// The text as it is stored: cut to 30 characters, a character outside the set as "?", one the
// file cannot hold where it stands as its nearest (storable.h), blank-filled.
void storedText(std::u32string_view text, TextStorage storage, std::string& out) {
    text = withoutTrailingBlanks(text);
    const std::size_t n = std::min(text.size(), kTextWidth);
    // Laying down the blanks first pads a short text without a further step, and it overwrites
    // whatever a string reused from the row before still held.
    out.assign(kTextWidth, ' ');
    for (std::size_t i = 0; i < n; ++i) {
        const int code = charsetCode(text[i]);
        out[i] = static_cast<char>(code < 0 ? '?' : code);
    }
    // Runs last because it works on the encoded bytes at their final places, any "?" put in above
    // included.
    makeStorable(out, storage);
}

std::string storedText(std::u32string_view text, TextStorage storage) {
    std::string out;
    storedText(text, storage, out);
    return out;
}

// The host of a web address: between "scheme://" (and any "user@") and the port or path.
std::u32string_view hostOf(std::u32string_view url) {
    while (!url.empty() && isBlank(url.front())) {
        url.remove_prefix(1);
    }
    if (const auto scheme = url.find(U"://"); scheme != std::u32string_view::npos) {
        url.remove_prefix(scheme + 3);
    }
    // The path, query and fragment go before the search for `@`, so that an `@` inside them is not
    // taken for the end of a user name. Where none of the three characters occurs, find_first_of
    // gives npos and substr keeps the whole text.
    url = url.substr(0, url.find_first_of(U"/?#"));
    if (const auto at = url.rfind(U'@'); at != std::u32string_view::npos) {
        url.remove_prefix(at + 1);
    }
    // An address in brackets may hold colons of its own, so it ends at its bracket and not at the
    // first colon: `[a:b]:80` gives `[a:b]`. Without a closing bracket npos + 1 wraps to 0 and the
    // host is empty.
    if (!url.empty() && url.front() == U'[') {
        return url.substr(0, url.find(U']') + 1);
    }
    return url.substr(0, url.find(U':'));
}

// A folder path: names split on `/`; in Korvo's own files `\/` is a `/` inside a name and `\\` a
// `\`.
std::vector<std::u32string> splitPath(std::u32string_view path, CsvSource source) {
    // Starts with one empty name, so names.back() is valid from the first character on. An empty
    // path therefore gives one empty name, not none, and `a//b` gives three names with an empty
    // one in the middle; layOut leaves blank paths out before it calls this.
    std::vector<std::u32string> names(1);
    const bool escaped = source == CsvSource::korvo;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char32_t c = path[i];
        // The pair is taken as one character and the index moves past it: `a\/b/c` gives `a/b` and
        // `c`. A backslash before anything else, or at the very end, stands for itself. Other
        // programs' files are split on each `/`.
        if (escaped && c == U'\\' && i + 1 < path.size() &&
            (path[i + 1] == U'/' || path[i + 1] == U'\\')) {
            names.back().push_back(path[++i]);
        } else if (c == U'/') {
            names.emplace_back();
        } else {
            names.back().push_back(c);
        }
    }
    return names;
}

std::string grouped(long n) {
    return groupedNumber(static_cast<std::uintmax_t>(n));
}

// ---------------------------------------------------------------------------------------------
// What plan and import share: where every row goes and what it holds.

struct Node {
    // A parent has a lower index than its children, since nodes are only ever appended below one
    // that is there already. placeNodes and applyCsvImport rely on it when they walk the nodes
    // once from the front.
    int parent = -1;  // -1: the target
    std::string name; // stored
    // Also 0 for nodes[0] when the target itself is a folder still to be made.
    int existing = 0; // the folder it is, from 1; 0: made by the import
    std::vector<int> children;
    std::vector<int> rows; // indexes into Layout::rows, in file order
};

struct RowPlan {
    std::size_t row = 0; // in table.rows
    // Empty for a row without a path, or one whose path was only the root group that layOut
    // removes.
    std::vector<std::u32string> path;
    // Index into Layout::nodes; placeNodes changes it when it moves the row into an "(entries)"
    // subfolder.
    int node = 0;
};

struct Layout {
    // Some blocks end the layout early with no rows, others (targetHoldsEntries, overLimits) are
    // set on a layout that is otherwise built, so rows may be filled although nothing may be
    // imported.
    CsvBlock block = CsvBlock::none;
    std::string limits;
    int columns = 0;                 // of the result
    std::vector<int> targetOf;       // per CSV column: the result's column, 0 for none
    std::vector<std::string> titles; // stored, of the result's columns
    std::vector<bool> hidden;
    std::vector<std::string> newTitles; // stored, of the new columns, in order
    // The CSV column of the paths, from 0; -1 for none.
    int pathColumn = -1;
    // The database column, from 1, that takes the host of the address in CSV column hostFrom. Both
    // are set together or not at all.
    int hostInto = 0;
    int hostFrom = -1;
    // All problems found. Those of titles and of imported rows are also in `changed`, those of
    // rows left out for them in `skippedFor`, so the two lists divide this one.
    std::vector<CsvProblem> problems;
    std::vector<CsvProblem> changed;
    std::vector<CsvProblem> skippedFor;
    std::vector<bool> mostlyCut;
    std::vector<RowPlan> rows; // imported, in file order
    int skipped = 0;
    std::vector<Node> nodes; // nodes[0] is the target
    int folders = 0;
    int newFolders = 0;
};

std::u32string_view hostText(const CsvTable& table, const Layout& l, std::size_t row) {
    return l.hostFrom >= 0 ? hostOf(table.field(row, l.hostFrom)) : std::u32string_view();
}

// Where a text comes from, for the problems list; the title is made only for a problem.
struct TextSource {
    // 0 stands for the header, when the text checked is a new column's title.
    int row;
    int csvColumn;
    // A reference into the table, so a TextSource must not outlive the table it was made from.
    const std::u32string& title;
    bool hidden;
};

// The problems of one text, none when it fits.
void checkText(std::u32string_view text, TextStorage storage, const TextSource& from,
               std::vector<CsvProblem>& out) {
    // Padding is not counted: a text of 30 characters followed by blanks is not too long.
    text = withoutTrailingBlanks(text);
    const auto problem = [&](CsvProblem::Reason reason) {
        CsvProblem p;
        p.row = from.row;
        p.csvColumn = from.csvColumn;
        p.title = u32ToUtf8(from.title);
        p.reason = reason;
        p.hidden = from.hidden;
        return p;
    };
    if (text.size() > kTextWidth) {
        CsvProblem p = problem(CsvProblem::Reason::tooLong);
        p.length = static_cast<int>(text.size());
        out.push_back(std::move(p));
    }
    // Only the part that would be kept is examined, so a character beyond the cut is not reported.
    // A long text with a bad character near its start gives two problems.
    if (const auto bad = firstUnstorableCharacter(text.substr(0, kTextWidth), storage)) {
        CsvProblem p = problem(CsvProblem::Reason::unstorable);
        p.character = bad->character;
        out.push_back(std::move(p));
    }
}

// Finds or makes the child. Names are compared as stored, so two names in the file that differ
// only beyond the cut share one folder.
int childNamed(std::vector<Node>& nodes, int parent, const std::string& name) {
    for (const int c : nodes[static_cast<std::size_t>(parent)].children) {
        if (nodes[static_cast<std::size_t>(c)].name == name) {
            return c;
        }
    }
    Node n;
    n.parent = parent;
    n.name = name;
    nodes.push_back(std::move(n));
    const int made = static_cast<int>(nodes.size()) - 1;
    // The parent is looked up by index again because push_back may have moved the nodes; a
    // reference taken before it would dangle.
    nodes[static_cast<std::size_t>(parent)].children.push_back(made);
    return made;
}

// The folder an existing folder's child of this name is, where the import may use it: one that
// holds entries takes no subfolder.
int existingChild(const Database& db, int parent, const Node& n) {
    // Needs a real folder, from 1. The first match in table order is taken; where the only folder
    // of that name holds entries and the node has children, the answer is 0 and the import makes a
    // second folder of the same name.
    const std::string& parentID = db.folder(parent).folderID;
    for (int f = 1; f <= db.folderCount(); ++f) {
        const Folder& folder = db.folder(f);
        if (folder.parentID == parentID && folder.name == n.name &&
            !(folder.entryCount() > 0 && !n.children.empty())) {
            return f;
        }
    }
    return 0;
}

// The nodes below the target, told which existing folders they are, and every node that would
// hold both entries and subfolders given a subfolder "NAME (entries)" for its entries.
void placeNodes(Layout& l, const Database& db) {
    for (std::size_t i = 1; i < l.nodes.size(); ++i) {
        Node& n = l.nodes[i];
        // Already settled, as parents come first. Below a folder still to be made nothing can
        // exist, so `existing` stays 0 there.
        const int parentFolder = l.nodes[static_cast<std::size_t>(n.parent)].existing;
        if (parentFolder > 0) {
            n.existing = existingChild(db, parentFolder, n);
        }
    }
    // The count is fixed before the loop because the loop appends nodes. Those hold only entries
    // and must not be split again. Node 0 needs no split: layOut sends its rows to a subfolder
    // whenever the target has or gets subfolders.
    const std::size_t made = l.nodes.size();
    for (std::size_t i = 1; i < made; ++i) {
        // Subfolders may come from the file or be in the database already. The local name hides
        // the function, hence the korvo:: in front of it.
        const bool hasSubfolders =
            !l.nodes[i].children.empty() ||
            (l.nodes[i].existing > 0 && korvo::hasSubfolders(db, l.nodes[i].existing));
        if (l.nodes[i].rows.empty() || !hasSubfolders) {
            continue;
        }
        std::u32string name = decodeCharset(trimBlanks(l.nodes[i].name));
        const std::u32string suffix = decodeCharset(kEntriesSuffix);
        // The name gives way to the suffix, so that the suffix is stored whole. Both parts were
        // decoded from the file's character set, which is why the encoding below can be
        // dereferenced without a test.
        name.resize(std::min(name.size(), kTextWidth - suffix.size()));
        const std::string stored = fitText(*encodeCharset(name + suffix));
        // A node of its own, even where the file has a group of that very name: the two would
        // make one folder of both entries and subfolders again.
        Node apart;
        apart.parent = static_cast<int>(i);
        apart.name = stored;
        // The move may leave the old vector in any valid state; clear() makes it surely empty,
        // which the later counting of folders with rows depends on.
        apart.rows = std::move(l.nodes[i].rows);
        l.nodes[i].rows.clear();
        l.nodes.push_back(std::move(apart));
        const int entries = static_cast<int>(l.nodes.size()) - 1;
        l.nodes[i].children.push_back(entries);
        Node& e = l.nodes[static_cast<std::size_t>(entries)];
        if (l.nodes[i].existing > 0) {
            e.existing = existingChild(db, l.nodes[i].existing, e);
            // existingChild turns down a folder with entries for a node with children, but not the
            // reverse case: a folder that has subfolders cannot take these entries, so a new one
            // is made.
            if (e.existing > 0 && korvo::hasSubfolders(db, e.existing)) {
                e.existing = 0;
            }
        }
        // The rows moved, so their plans must name the new node; the preview reads the folder
        // names from there.
        for (const int r : e.rows) {
            l.rows[static_cast<std::size_t>(r)].node = entries;
        }
    }
}

void checkLimits(Layout& l, const Database& db) {
    const long columns = l.columns;
    const long folders = db.folderCount() + l.newFolders;
    long entries = static_cast<long>(l.rows.size());
    for (const Folder& f : db.folders) {
        entries += f.entryCount();
    }
    // Columns count with the new ones included, and existing entries get a cell in those too. With
    // 5 columns, 10 folders and 100 entries the sum is 2 + 5 + 30 + 500 = 537.
    const long texts = 2 + columns + 3 * folders + columns * entries;
    // Only the first limit exceeded is put into words.
    if (columns > kMaxColumns) {
        l.limits = "The database would have " + grouped(columns) +
                   " columns; it can have at most " + grouped(kMaxColumns) + ".";
    } else if (folders > kMaxFolders) {
        l.limits = "The database would hold " + grouped(folders) +
                   " folders; it can hold at most " + grouped(kMaxFolders) + ".";
    } else if (entries > kMaxEntries) {
        l.limits = "The database would hold " + grouped(entries) +
                   " entries; it can hold at most " + grouped(kMaxEntries) + ".";
    } else if (texts > kMaxTexts) {
        l.limits = "The database would hold " + grouped(texts) +
                   " texts; the file can hold at most " + grouped(kMaxTexts) + ".";
    }
    // A reason found earlier keeps its place.
    if (!l.limits.empty() && l.block == CsvBlock::none) {
        l.block = CsvBlock::overLimits;
    }
}

Layout layOut(const CsvTable& table, const CsvMapping& mapping, const Database& db,
              const CsvTarget& target, TextStorage storage, CsvFit fit) {
    if (target.folder < 0 || target.folder > db.folderCount()) {
        throw std::out_of_range("The import's target is no folder.");
    }
    Layout l;
    const int csvColumns = table.columnCount();
    const int dbColumns = db.columnCount();
    l.columns = dbColumns;
    l.targetOf.assign(static_cast<std::size_t>(csvColumns), 0);
    l.mostlyCut.assign(static_cast<std::size_t>(csvColumns), false);
    for (const Column& c : db.columns) {
        l.titles.push_back(c.title);
        l.hidden.push_back(c.textsHidden());
    }
    // Indexed by database column from 1; slot 0 is unused.
    std::vector<bool> taken(static_cast<std::size_t>(dbColumns) + 1, false);
    const std::size_t choices =
        std::min(mapping.choices.size(), static_cast<std::size_t>(csvColumns));
    // A Korvo column takes the first CSV column mapped onto it; later ones are not imported.
    for (std::size_t k = 0; k < choices; ++k) {
        const CsvChoice& c = mapping.choices[k];
        const std::u32string& title = table.titles[k];
        switch (c.kind) {
        case CsvChoice::Kind::column:
            if (c.column >= 1 && c.column <= dbColumns &&
                !taken[static_cast<std::size_t>(c.column)]) {
                taken[static_cast<std::size_t>(c.column)] = true;
                l.targetOf[k] = c.column;
            }
            break;
        case CsvChoice::Kind::newColumn: {
            // New columns follow the existing ones: with 5 columns in the database the first new
            // one is 6. The three lists below must grow in this same step, because titles and
            // hidden are read at the column number less one.
            l.targetOf[k] = ++l.columns;
            checkText(title, storage, {0, static_cast<int>(k), title, false}, l.problems);
            l.newTitles.push_back(storedText(title, storage));
            l.titles.push_back(l.newTitles.back());
            l.hidden.push_back(hiddenByDefault(l.newTitles.back()));
            break;
        }
        case CsvChoice::Kind::folderPath:
            if (l.pathColumn < 0) {
                l.pathColumn = static_cast<int>(k);
            }
            break;
        case CsvChoice::Kind::notImported:
            break;
        }
    }
    l.changed = l.problems; // a title has no row to skip
    // The host is used only where no CSV column fills the same database column, so rowCells never
    // writes one cell from two sources.
    if (mapping.hostInto >= 1 && mapping.hostInto <= dbColumns && mapping.hostFrom >= 0 &&
        mapping.hostFrom < csvColumns && !taken[static_cast<std::size_t>(mapping.hostInto)]) {
        l.hostInto = mapping.hostInto;
        l.hostFrom = mapping.hostFrom;
    }
    const bool anyMapped = l.hostInto > 0 || std::any_of(l.targetOf.begin(), l.targetOf.end(),
                                                         [](int t) { return t > 0; });
    if (!anyMapped) {
        l.block = CsvBlock::noColumnMapped;
        l.skipped = static_cast<int>(table.rows.size());
        // nodes[0] exists on this way out as well, as the rest of the code expects.
        l.nodes.emplace_back();
        return l;
    }

    // The rows that hold anything in the mapped columns, checked; their paths split.
    std::vector<RowPlan> filled;
    std::vector<int> cut(static_cast<std::size_t>(csvColumns), 0);
    std::vector<CsvProblem> rowProblems;
    std::size_t skippedForProblems = 0;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        // Starts from the host, then the loop stops at the first mapped cell with a text. A row
        // with nothing but a folder path is empty as well, save in the case below.
        bool empty = l.hostInto == 0 || isBlankText(hostText(table, l, r));
        for (int k = 0; k < csvColumns && empty; ++k) {
            empty = l.targetOf[static_cast<std::size_t>(k)] == 0 || isBlankText(table.field(r, k));
        }
        // Korvo's own file holds only entries, so a row of blank cells is an entry of them.
        if (empty && mapping.source == CsvSource::korvo && l.pathColumn >= 0) {
            empty = isBlankText(table.field(r, l.pathColumn));
        }
        if (empty) {
            ++l.skipped;
            continue;
        }
        const int number = table.rows[r].number;
        rowProblems.clear();
        for (int k = 0; k < csvColumns; ++k) {
            const int to = l.targetOf[static_cast<std::size_t>(k)];
            if (to == 0) {
                continue;
            }
            const std::u32string_view text = table.field(r, k);
            // Counted also for rows that are skipped further down, so that mostlyCut judges the
            // column and not the outcome.
            if (withoutTrailingBlanks(text).size() > kTextWidth) {
                ++cut[static_cast<std::size_t>(k)];
            }
            checkText(text, storage,
                      {number, k, table.titles[static_cast<std::size_t>(k)],
                       l.hidden[static_cast<std::size_t>(to - 1)]},
                      rowProblems);
        }
        if (l.hostInto > 0) {
            checkText(hostText(table, l, r), storage,
                      {number, l.hostFrom, table.titles[static_cast<std::size_t>(l.hostFrom)],
                       l.hidden[static_cast<std::size_t>(l.hostInto - 1)]},
                      rowProblems);
        }
        RowPlan plan;
        plan.row = r;
        if (l.pathColumn >= 0 && !isBlankText(table.field(r, l.pathColumn))) {
            plan.path = splitPath(table.field(r, l.pathColumn), mapping.source);
            const TextSource from{number, l.pathColumn,
                                  table.titles[static_cast<std::size_t>(l.pathColumn)], false};
            // A folder name is shown in the clear, so its problems are not hidden ones and by
            // themselves skip the row only under CsvFit::skipRows.
            for (const auto& name : plan.path) {
                checkText(name, storage, from, rowProblems);
            }
        }
        const bool hiddenProblem = std::any_of(rowProblems.begin(), rowProblems.end(),
                                               [](const CsvProblem& p) { return p.hidden; });
        l.problems.insert(l.problems.end(), rowProblems.begin(), rowProblems.end());
        // A row whose problem lies in a hidden column is left out whatever `fit` says; otherwise a
        // shortened or altered password would be stored where the user does not see it.
        if (hiddenProblem || (fit == CsvFit::skipRows && !rowProblems.empty())) {
            l.skippedFor.insert(l.skippedFor.end(), rowProblems.begin(), rowProblems.end());
            ++l.skipped;
            ++skippedForProblems;
            continue;
        }
        l.changed.insert(l.changed.end(), rowProblems.begin(), rowProblems.end());
        filled.push_back(std::move(plan));
    }
    const std::size_t checkedRows = filled.size() + skippedForProblems;
    for (int k = 0; k < csvColumns; ++k) {
        // Strictly more than half, with blank rows left out of the count: of 10 checked rows, 5
        // cut texts do not mark the column and 6 do.
        l.mostlyCut[static_cast<std::size_t>(k)] =
            checkedRows > 0 &&
            2 * static_cast<std::size_t>(cut[static_cast<std::size_t>(k)]) > checkedRows;
    }
    if (filled.empty()) {
        // One row skipped for a problem is enough for the second reason, even if the others were
        // blank.
        l.block = skippedForProblems == 0 ? CsvBlock::everyRowEmpty : CsvBlock::everyRowSkipped;
        l.nodes.emplace_back();
        return l;
    }

    // The peer's paths begin with its root group: where every row shares the first name, it goes.
    if (mapping.source == CsvSource::keePassXC) {
        const auto withPath = std::find_if(filled.begin(), filled.end(),
                                           [](const RowPlan& p) { return !p.path.empty(); });
        if (withPath != filled.end()) {
            const std::u32string root = withPath->path.front();
            // Rows without a path do not speak against a shared root. `Root/Mail` and `Root/Bank`
            // become `Mail` and `Bank`, and a bare `Root` becomes an empty path, handled like a
            // row without one.
            const bool shared = std::all_of(filled.begin(), filled.end(), [&](const RowPlan& p) {
                return p.path.empty() || p.path.front() == root;
            });
            if (shared) {
                for (RowPlan& p : filled) {
                    if (!p.path.empty()) {
                        p.path.erase(p.path.begin());
                    }
                }
            }
        }
    }

    // The folders.
    Node top;
    top.existing = target.folder;
    top.name = target.folder > 0 ? db.folder(target.folder).name : fitText(target.newFolderName);
    l.nodes.push_back(std::move(top));
    // Asked only after the root group is gone: a file whose rows all lie directly in the root has
    // no paths left and needs no subfolders.
    const bool anyPath =
        std::any_of(filled.begin(), filled.end(), [](const RowPlan& p) { return !p.path.empty(); });
    if (anyPath && target.folder > 0 && db.folder(target.folder).entryCount() > 0) {
        // The layout goes on despite the block, so the preview can still show where the rows would
        // go.
        l.block = CsvBlock::targetHoldsEntries;
    }
    // Whether rows without a path need a subfolder of their own. Directly in the target they would
    // stand beside its subfolders, and a folder holds either entries or subfolders.
    const bool pathless = anyPath || (target.folder > 0 && hasSubfolders(db, target.folder));
    l.rows = std::move(filled);
    // Keeps the stored form of each name, since the rows of one folder repeat the same path.
    std::map<std::u32string, std::string> storedNames;
    for (std::size_t i = 0; i < l.rows.size(); ++i) {
        RowPlan& p = l.rows[i];
        int node = 0;
        if (p.path.empty()) {
            if (pathless) {
                node = childNamed(l.nodes, 0, fitText(kImportedSubfolder));
            }
        } else {
            // Goes down one level per name: `Mail/Work` finds or makes Mail under node 0, then
            // Work under Mail. The row belongs to the last node only; Mail may stay without rows.
            for (const auto& name : p.path) {
                auto stored = storedNames.find(name);
                if (stored == storedNames.end()) {
                    stored = storedNames.emplace(name, storedText(name, storage)).first;
                }
                node = childNamed(l.nodes, node, stored->second);
            }
        }
        p.node = node;
        l.nodes[static_cast<std::size_t>(node)].rows.push_back(static_cast<int>(i));
    }
    // Needs the finished tree, because its choices depend on which nodes have children and rows.
    // The counts below come after it, as it may add nodes, and checkLimits after them, as it reads
    // newFolders.
    placeNodes(l, db);
    for (const Node& n : l.nodes) {
        // Counts only folders that receive rows, while newFolders also includes folders made just
        // to hold others.
        l.folders += n.rows.empty() ? 0 : 1;
        l.newFolders += n.existing == 0 ? 1 : 0;
    }
    checkLimits(l, db);
    return l;
}

// The cells of one row as they are stored, into `cells` (one per column of the result).
void rowCells(const CsvTable& table, const Layout& l, std::size_t row, TextStorage storage,
              std::vector<std::string>& cells) {
    cells.resize(static_cast<std::size_t>(l.columns));
    // Clears what the row before left. Columns without a source, and fields a short record lacks,
    // end up as blanks.
    for (auto& c : cells) {
        c.assign(kTextWidth, ' ');
    }
    if (l.hostInto > 0) {
        storedText(hostText(table, l, row), storage,
                   cells[static_cast<std::size_t>(l.hostInto - 1)]);
    }
    for (std::size_t k = 0; k < l.targetOf.size(); ++k) {
        if (const int to = l.targetOf[k]; to > 0) {
            storedText(table.field(row, static_cast<int>(k)), storage,
                       cells[static_cast<std::size_t>(to - 1)]);
        }
    }
}

} // namespace

CsvSource recognizeCsvSource(const std::vector<std::u32string>& titles) {
    std::vector<std::u32string> keys;
    for (const auto& t : titles) {
        keys.push_back(titleKey(t));
    }
    for (const KnownHeader& h : kHeaders) {
        const bool all = std::all_of(h.titles.begin(), h.titles.end(), [&](std::u32string_view t) {
            return std::find(keys.begin(), keys.end(), titleKey(t)) != keys.end();
        });
        if (all) {
            return h.source;
        }
    }
    // Korvo's own: "Folder" as written, then the column titles.
    if (!titles.empty() && titles.front() == U"Folder") {
        return CsvSource::korvo;
    }
    return CsvSource::unknown;
}

CsvMapping guessCsvMapping(const CsvTable& table, const Database& db) {
    CsvMapping m;
    m.source = table.header ? recognizeCsvSource(table.titles) : CsvSource::unknown;
    const int csvColumns = table.columnCount();
    // Without a header there are no titles to go by, so each column stays unmapped until the user
    // chooses.
    m.choices.assign(static_cast<std::size_t>(csvColumns), CsvChoice::skip());
    if (!table.header) {
        return m;
    }
    std::vector<std::u32string> keys;
    for (const auto& t : table.titles) {
        keys.push_back(titleKey(t));
    }
    std::vector<std::u32string> korvoKeys;
    for (const Column& c : db.columns) {
        korvoKeys.push_back(korvoTitleKey(c));
    }
    std::vector<bool> taken(korvoKeys.size(), false);
    std::vector<bool> decided(keys.size(), false);
    const auto give = [&](std::size_t csv, std::size_t korvo) {
        m.choices[csv] = CsvChoice::into(static_cast<int>(korvo) + 1);
        taken[korvo] = true;
        decided[csv] = true;
    };

    // The folder column first: a Korvo column titled so is not where a path belongs.
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (meaningOf(keys[k]) == Meaning::folder) {
            m.choices[k] = CsvChoice::folder();
            decided[k] = true;
            break;
        }
    }
    // Equal titles.
    for (std::size_t k = 0; k < keys.size(); ++k) {
        // The test of decided[k] ends the search as soon as the column is given away. Each
        // database column is given once, so of two equal CSV titles the second goes on to the
        // meanings.
        for (std::size_t j = 0; j < korvoKeys.size() && !decided[k]; ++j) {
            if (!taken[j] && !keys[k].empty() && keys[k] == korvoKeys[j]) {
                give(k, j);
            }
        }
    }
    // The known meanings; the name's fallback to the first column only once every other meaning
    // has had its column.
    const auto korvoColumnFor = [&](Meaning meaning) -> std::optional<std::size_t> {
        // The preference among titles outranks the order of the columns: a column "URL" is chosen
        // for an address even if "Link" stands before it.
        for (const std::u32string_view t : known(meaning).korvoTitles) {
            for (std::size_t j = 0; j < korvoKeys.size(); ++j) {
                if (!taken[j] && korvoKeys[j] == titleKey(t)) {
                    return j;
                }
            }
        }
        return std::nullopt;
    };
    std::optional<std::size_t> nameColumn;
    std::optional<std::size_t> urlColumn;
    // Two rounds: with the columns Service, User and Password, a CSV "Title" finds nothing in the
    // first round and takes Service in the second. Had "Username" found its place in column 1
    // first, the name would stay unmapped.
    for (const bool fallback : {false, true}) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const auto meaning = meaningOf(keys[k]);
            if (!meaning || *meaning == Meaning::folder) {
                continue;
            }
            // Noted before the test of decided[k], because a column mapped by its equal title
            // still tells that the file has names or addresses.
            if (*meaning == Meaning::name) {
                nameColumn = k;
            }
            if (*meaning == Meaning::url && !urlColumn) {
                urlColumn = k;
            }
            if (decided[k]) {
                continue;
            }
            std::optional<std::size_t> to = korvoColumnFor(*meaning);
            if (!to && fallback && *meaning == Meaning::name && !korvoKeys.empty() && !taken[0]) {
                to = 0;
            }
            if (to) {
                give(k, *to);
            }
        }
    }
    // The web address may be imported into its own column as well; its host is an additional use
    // of the same field. hostInto counts from 1, hostFrom from 0.
    if (!nameColumn && urlColumn) {
        std::optional<std::size_t> to = korvoColumnFor(Meaning::name);
        if (!to && !korvoKeys.empty() && !taken[0]) {
            to = 0;
        }
        if (to) {
            m.hostInto = static_cast<int>(*to) + 1;
            m.hostFrom = static_cast<int>(*urlColumn);
        }
    }
    return m;
}

std::string importedFolderName(int year, int month, int day) {
    char name[32];
    std::snprintf(name, sizeof name, "Imported %04d-%02d-%02d", year, month, day);
    return name;
}

std::string CsvProblem::reasonText() const {
    // For a hidden text neither the length nor the character is told, as either would give away
    // part of a password.
    if (hidden) {
        return reason == Reason::tooLong ? "too long" : "a character the file cannot store";
    }
    if (reason == Reason::tooLong) {
        return "length " + std::to_string(length);
    }
    char code[16];
    // At least four hexadecimal digits, more where needed: U+0416, but U+1F600.
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
    return "the character \"" + u32ToUtf8(std::u32string(1, character)) + "\" (" + code + ")";
}

std::string CsvProblem::describe() const {
    const std::string where = row == 0 ? "Header" : "Row " + std::to_string(row);
    return where + ", " + title + ": " + reasonText();
}

std::string_view csvBlockText(CsvBlock block) {
    switch (block) {
    case CsvBlock::none:
        return "";
    case CsvBlock::noColumnMapped:
        return "No column is mapped";
    case CsvBlock::everyRowEmpty:
        return "Every row is empty in the mapped columns";
    case CsvBlock::everyRowSkipped:
        return "Every row holds a text that does not fit";
    case CsvBlock::targetHoldsEntries:
        return "The folder holds entries, so it cannot take the file's folders";
    case CsvBlock::overLimits:
        return "The database cannot hold the import";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new reason lacks its text.
    return "";
}

std::string CsvPlan::summary() const {
    const auto plural = [](int n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    return plural(rows, "row", "rows") + " will be imported into " +
           plural(folders, "folder", "folders") + "; " + plural(skipped, "row", "rows") +
           (skipped == 1 ? " will be skipped." : " will be skipped.");
}

std::string CsvPlan::blockText() const {
    // The stored sentence names the number and the limit; csvBlockText has only a general one.
    if (block == CsvBlock::overLimits) {
        return limits;
    }
    return std::string(csvBlockText(block));
}

CsvPlan planCsvImport(const CsvTable& table, const CsvMapping& mapping, const Database& db,
                      const CsvTarget& target, TextStorage storage, CsvFit fit) {
    Layout l = layOut(table, mapping, db, target, storage, fit);
    CsvPlan plan;
    plan.block = l.block;
    plan.limits = l.limits;
    plan.rows = l.block == CsvBlock::none ? static_cast<int>(l.rows.size()) : 0;
    plan.folders = l.block == CsvBlock::none ? l.folders : 0;
    // A blocked plan imports nothing, so there all rows count as skipped.
    plan.skipped = static_cast<int>(table.rows.size()) - plan.rows;
    plan.newFolders = l.block == CsvBlock::none ? l.newFolders : 0;
    plan.columnTitles = l.titles;
    plan.columnHidden = l.hidden;
    plan.problems = std::move(l.problems);
    plan.mostlyCut = std::move(l.mostlyCut);
    std::vector<std::string> cells;
    // Goes by l.rows and not by plan.rows, so a plan blocked by its target or by the limits still
    // has a preview.
    for (std::size_t i = 0; i < l.rows.size() && i < static_cast<std::size_t>(kCsvPreviewRows);
         ++i) {
        CsvPreviewRow row;
        row.row = table.rows[l.rows[i].row].number;
        // Climbs from the row's node and puts each name in front, so the outermost folder ends up
        // first. Node 0, the target, is left out.
        for (int n = l.rows[i].node; n > 0; n = l.nodes[static_cast<std::size_t>(n)].parent) {
            row.folders.insert(row.folders.begin(), l.nodes[static_cast<std::size_t>(n)].name);
        }
        rowCells(table, l, l.rows[i].row, storage, row.cells);
        plan.preview.push_back(std::move(row));
    }
    return plan;
}

CsvImported applyCsvImport(Database& db, CellTable& clipboard, FolderIdGenerator& ids,
                           const CsvTable& table, const CsvMapping& mapping,
                           const CsvTarget& target, TextStorage storage, CsvFit fit) {
    // The same layout as the plan's: with equal arguments it gives the same rows and folders. A
    // block throws here, before anything is copied or changed.
    const Layout l = layOut(table, mapping, db, target, storage, fit);
    if (l.block != CsvBlock::none) {
        throw std::invalid_argument(
            l.block == CsvBlock::overLimits ? l.limits : std::string(csvBlockText(l.block)));
    }
    // Built on a copy, which takes the database's place only when complete.
    Database work = db;
    CellTable workClipboard = clipboard;
    try {
        // Columns come before rows, so that tables with entries already have all l.columns columns
        // when setCell fills them below.
        for (const std::string& title : l.newTitles) {
            if (insertColumn(work, workClipboard, title) != ColumnChange::done) {
                throw std::logic_error("The import's new column does not fit.");
            }
        }
        // From node to folder number in `work`. The parent's number is known when a child is
        // reached, because parents stand first.
        std::vector<int> folderOf(l.nodes.size(), 0);
        for (std::size_t i = 0; i < l.nodes.size(); ++i) {
            const Node& n = l.nodes[i];
            if (n.existing > 0) {
                folderOf[i] = n.existing;
                continue;
            }
            // Only nodes[0] has no parent: a new target gets a blank parent ID.
            const std::string parentID =
                n.parent < 0 ? fitText("", kIdWidth)
                             : work.folder(folderOf[static_cast<std::size_t>(n.parent)]).folderID;
            folderOf[i] = appendFolder(work, parentID, newFolderID(ids));
            work.folder(folderOf[i]).name = n.name;
        }
        std::vector<std::string> cells;
        for (std::size_t i = 0; i < l.nodes.size(); ++i) {
            const Node& n = l.nodes[i];
            if (n.rows.empty()) {
                continue;
            }
            CellTable& entries = work.folder(folderOf[i]).entries;
            // A table without entries is replaced by one of the result's width, whatever width it
            // had. Entries already there stay in front, and the rows follow in file order.
            if (entries.entryCount() == 0) {
                entries = CellTable(l.columns);
            }
            int e = entries.appendEntries(static_cast<int>(n.rows.size()));
            for (const int r : n.rows) {
                rowCells(table, l, l.rows[static_cast<std::size_t>(r)].row, storage, cells);
                for (int k = 1; k <= l.columns; ++k) {
                    entries.setCell(e, k, cells[static_cast<std::size_t>(k - 1)]);
                }
                ++e;
            }
        }
    } catch (...) {
        // The copies hold the texts of the whole database, passwords included. `db` and
        // `clipboard` are untouched at this point, so the caller keeps what it had.
        wipeDatabase(work);
        workClipboard.wipe();
        throw;
    }
    std::swap(db, work);
    std::swap(clipboard, workClipboard);
    // After the swap `work` holds the old database, which is wiped too.
    wipeDatabase(work);
    workClipboard.wipe();

    CsvImported done;
    done.rows = static_cast<int>(l.rows.size());
    done.folders = l.folders;
    done.skipped = static_cast<int>(table.rows.size()) - done.rows;
    // New folders go to the end of the table, and a new target is the first of them: 12 folders
    // before and 3 new ones make 15, and 15 - 3 + 1 = 13.
    done.targetFolder = target.folder > 0 ? target.folder : db.folderCount() - l.newFolders + 1;
    done.changed = l.changed;
    done.skippedFor = l.skippedFor;
    return done;
}

} // namespace korvo
