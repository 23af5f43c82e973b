#pragma once

#include <QString>

#include <exception>

namespace korvo {

// A failure as the error report shows it.
struct Failure {
    int number = 0;
    QString description;
};

// Failures that are not the program's own and carry no number of their own.
inline constexpr int kUnexpectedFailure = 1000;

// What a caught exception says: a DbError its number and description, anything else the
// unexpected-failure number and whatever text it carries.
Failure describeFailure(const std::exception_ptr& e);

} // namespace korvo
