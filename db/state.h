#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo {

class FileLayer;
struct Session;

// What Korvo remembers of one database between runs, outside the data folder (which others may
// write, when it is synced or shared): ${XDG_STATE_HOME:-~/.local/state}/korvo/<hash>/, one
// small file per purpose. Never a secret: identifiers, names of files, times and flags only.
//
// ${XDG_STATE_HOME:-~/.local/state}/korvo; empty when neither it nor HOME is set.
std::filesystem::path defaultStateRoot();

// The folder of the database whose korvo.dat resolves to `dataFile`: `root` / the BLAKE2b hash
// of that path, in hex, so two folders never share a record and a moved database starts afresh.
std::filesystem::path stateFolderFor(const std::filesystem::path& root,
                                     const std::filesystem::path& dataFile);

class StateFolder {
public:
    StateFolder(FileLayer& files, std::filesystem::path folder);

    // The record of `purpose`; nothing when it is absent or cannot be read.
    std::optional<std::string> read(std::string_view purpose) const;
    // Replaces the record whole (a new file renamed over the old), making the folders on the way
    // readable by the user alone. Throws DbError when it cannot be written.
    void write(std::string_view purpose, std::string_view record);
    // Forgets the record; one that is not there is forgotten already. Throws DbError.
    void remove(std::string_view purpose);

    const std::filesystem::path& folder() const { return folder_; }

private:
    FileLayer& files_;
    std::filesystem::path folder_;
};

// The state folder of the session's database (korvo.dat's link followed).
StateFolder stateOf(Session& s);

// The form of Korvo's last save of the database, so that a plain file put in place of an
// encrypted one is noticed. Only the owner's choices change the form: turning encryption on or
// off, and opening such a plain file anyway.
struct SavedForm {
    bool encrypted = false;
    std::int64_t at = 0; // seconds since 1970 (UTC)
};
std::optional<SavedForm> lastSavedForm(Session& s);
// Throws DbError when it cannot be written.
void recordSavedForm(Session& s, SavedForm form);
// After a save that went through: the session's form, now. A record that cannot be written is
// left as it was; the worst it costs is a question at a later start.
void rememberSavedForm(Session& s, std::int64_t now) noexcept;

// How the main window was left, so that the next run opens it the same. Identifiers of folders
// only, never their names: the record lies outside the database and is not encrypted with it.
struct WindowState {
    int width = 0; // the client area, in pixels
    int height = 0;
    bool placed = false; // the position is known: the platform lets a program place its window
    int x = 0;           // the frame's top left corner, in the desktop's coordinates
    int y = 0;
    bool maximised = false;        // width and height are then those of the normal window
    int treeShare = 0;             // the tree's share of the width in thousandths; 0: the usual
    std::vector<std::string> open; // the identifiers of the folders shown open
    std::string selected;          // the identifier of the selected folder; empty for none
    bool operator==(const WindowState&) const = default;
};
// The record's text: a line per value, each identifier in hex, so no character of a field can
// break a line or be taken for anything but an identifier.
std::string windowStateRecord(const WindowState& state);
// Nothing for a text that is not such a record.
std::optional<WindowState> parseWindowState(std::string_view record);
std::optional<WindowState> lastWindowState(Session& s);
// A record that cannot be written is left as it was: the worst it costs is the window opening
// as it would the first time.
void rememberWindowState(Session& s, const WindowState& state) noexcept;

} // namespace korvo
