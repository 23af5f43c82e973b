#pragma once

#include <stdexcept>
#include <string>

namespace korvo {

// Numbers of the program's own failures; system failures carry errno.
enum ErrorNumber : int {
    kErrUnstorableText = 1001,
    kErrTooManyTexts = 1002,
    kErrCountOutOfRange = 1003,
    kErrDamagedFile = 1004,
    kErrBadTree = 1005,
    kErrUnknownEncryption = 1006, // an encrypted file of a later build
    kErrEncrypted = 1007,         // an encrypted file handed to a reader of plain files
    kErrNotAFile = 1008,          // a link, folder or special file where a regular file must be
    kErrChangedElsewhere = 1009,  // korvo.dat holds a database this run has not seen
};

// A failure with the number and description shown by the error report.
class DbError : public std::runtime_error {
public:
    DbError(int number, const std::string& description)
        : std::runtime_error(description), number_(number) {}
    int number() const { return number_; }
    std::string description() const { return what(); }

private:
    int number_;
};

} // namespace korvo
