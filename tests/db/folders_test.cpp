#include "db/error.h"
#include "db/folders.h"
#include "tests/support/testdatabase.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace korvo {
namespace {

using test::folderIdOf;
using test::FolderTable;
using test::makeDatabase;

struct OrderCase {
    const char* what;
    FolderTable folders;
    int damaged;             // 0: the table is left as it is
    const char* parentOf;    // the damaged folder's parent identifier, or nullptr
    int repeatsIdOf;         // the damaged folder takes this folder's identifier, or 0
    const char* failureText; // nullptr: the order is sound
};

class FolderOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(FolderOrder, RefusesWhatTheTreeCannotBeBuiltFrom) {
    const OrderCase& c = GetParam();
    Database db = makeDatabase(c.folders);
    if (c.parentOf != nullptr) {
        db.folder(c.damaged).parentID = fitText(c.parentOf, kIdWidth);
    }
    if (c.repeatsIdOf != 0) {
        db.folder(c.damaged).folderID = db.folder(c.repeatsIdOf).folderID;
    }
    if (c.failureText == nullptr) {
        EXPECT_NO_THROW(checkFolderOrder(db));
        return;
    }
    try {
        checkFolderOrder(db);
        FAIL() << "accepted";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), kErrBadTree);
        EXPECT_EQ(e.description(), c.failureText);
    }
}

const std::string kId2 = folderIdOf(2);
const std::string kId3 = folderIdOf(3);

INSTANTIATE_TEST_SUITE_P(
    Tables, FolderOrder,
    testing::Values(OrderCase{"empty", {}, 0, nullptr, 0, nullptr},
                    OrderCase{
                        "nested", {{"A"}, {"B", 1}, {"C", 2}, {"D", 1}}, 0, nullptr, 0, nullptr},
                    OrderCase{"child before its parent",
                              {{"A"}, {"B"}, {"C"}},
                              2,
                              kId3.c_str(),
                              0,
                              "Folder 2 names a parent folder that does not stand before it."},
                    OrderCase{"missing parent",
                              {{"A"}, {"B", 1}, {"C", 2}},
                              3,
                              "NOSUCHFOLD",
                              0,
                              "Folder 3 names a parent folder that does not stand before it."},
                    OrderCase{"its own parent",
                              {{"A"}, {"B"}},
                              2,
                              kId2.c_str(),
                              0,
                              "Folder 2 names a parent folder that does not stand before it."},
                    OrderCase{"repeated identifier",
                              {{"A"}, {"B", 1}, {"C"}},
                              3,
                              nullptr,
                              2,
                              "Folder 3 repeats the identifier of another folder."}),

    [](const testing::TestParamInfo<OrderCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

} // namespace
} // namespace korvo
