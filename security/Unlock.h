#pragma once

#include "db/envelope.h"
#include "db/session.h"
#include "security/OffThread.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace korvo {

class frmLogin;

// Opens an encrypted file held in memory with the password typed at a login: each of the
// password's candidates in turn has its key derived off the GUI thread and is tried on the
// file, until one opens it. Only a derivation that ran through and a tag that failed count as a
// wrong password; anything else the derivation or the decoding throws is the caller's failure.
class Unlock {
public:
    // `failed` gets what was thrown, on the GUI thread, in place of an answer to the login,
    // which it closes.
    Unlock(Session& session, std::string file, EnvelopeHeader header, OpenedFile opened,
           std::function<void(std::exception_ptr)> failed);

    // Sets the login up to open the file first, pre-filled with the header's owner name.
    void attach(frmLogin& login);
    // Starts the work; `done` gets true once the session holds the decoded file.
    void start(const QString& typed, std::function<void(bool)> done);

private:
    void tryCandidate(std::size_t i, std::function<void(bool)> done);

    Session& s_;
    std::string file_;
    EnvelopeHeader header_;
    OpenedFile opened_;
    std::function<void(std::exception_ptr)> failed_;
    std::vector<std::string> candidates_;
    OffThread worker_; // last: waits for the work before the rest goes
};

} // namespace korvo
