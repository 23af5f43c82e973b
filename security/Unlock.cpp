/*
 * Turns one typed password into a list of candidates and walks it by index, one key derivation at
 * a time. The login reaches start through the hook that attach gives it. start fills the list, and
 * tryCandidate moves on from inside each result callback.
 */
#include "security/Unlock.h"

#include "security/frmLogin.h"
#include "ui/text.h"

#include <utility>

namespace korvo {

Unlock::Unlock(Session& session, std::string file, EnvelopeHeader header, OpenedFile opened,
               std::function<void(std::exception_ptr)> failed)
    : s_(session), file_(std::move(file)), header_(std::move(header)), opened_(opened),
      failed_(std::move(failed)) {}

// The hook captures this object, which must outlive the login's use of it.
void Unlock::attach(frmLogin& login) {
    login.unlockFirst([this](const QString& typed,
                             std::function<void(bool)> done) { start(typed, std::move(done)); },
                      toScreenTrimmed(header_.ownerName));
}

void Unlock::start(const QString& typed, std::function<void(bool)> done) {
    for (std::string& c : candidates_) {
        wipe(c);
    }
    candidates_.clear();
    // A character outside the file's set cannot be in the password the key was made of.
    if (std::optional<std::string> bytes = fromScreen(typed)) {
        candidates_ = passwordCandidates(*bytes);
        wipe(*bytes);
    }
    // With an empty list index 0 is already past the end, so text that fromScreen rejects gets
    // false without a derivation.
    tryCandidate(0, std::move(done));
}

void Unlock::tryCandidate(std::size_t i, std::function<void(bool)> done) {
    if (i >= candidates_.size()) {
        done(false);
        return;
    }
    // The work wipes its own copy of the password; candidates_ stays untouched by it.
    worker_.start(
        [password = candidates_[i], header = header_]() mutable {
            FileKey key = deriveFileKey(password, header);
            wipe(password);
            return key;
        },
        [this, i, done = std::move(done)](OffThreadOutcome<FileKey> outcome) {
            try {
                if (openEncryptedDatabase(s_, file_, outcome.take(), opened_)) {
                    for (std::string& c : candidates_) {
                        wipe(c);
                    }
                    // Further candidates need the file, so it goes only on success, after which
                    // start must not run again.
                    wipe(file_);
                    done(true);
                    return;
                }
            } catch (...) {
                // Not a wrong password: the caller reports it and closes the login.
                failed_(std::current_exception());
                return;
            }
            tryCandidate(i + 1, done);
        });
}

} // namespace korvo
