/*
 * Turns a caught exception into a number and a text by rethrowing it and catching it by type.
 */
#include "ui/failure.h"

#include "db/error.h"

namespace korvo {

Failure describeFailure(const std::exception_ptr& e) {
    try {
        // `e` must hold an exception: rethrowing a null pointer is undefined.
        std::rethrow_exception(e);
    } catch (const DbError& d) {
        return {d.number(), QString::fromStdString(d.description())};
    } catch (const std::exception& x) {
        return {kUnexpectedFailure, QString::fromLocal8Bit(x.what())};
    } catch (...) {
        return {kUnexpectedFailure, QStringLiteral("Unknown failure")};
    }
}

} // namespace korvo
