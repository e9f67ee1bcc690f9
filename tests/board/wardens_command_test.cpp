// quillmere-cli wardens as an administrator uses it: the first account is an admin, the password
// comes from standard input and only its Argon2id hash reaches board.db, the last admin stays.

#include "../cli/program_run.h"
#include "../settings/temp_config.h"
#include "board/warden_store.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>

namespace quillmere::testing {
namespace {

// Runs the command line program once for each step, then opens the same database file in the test
// process to see what was stored. The wardens helper puts the subcommand in front of the arguments
// and feeds the password on standard input, so no password stands among the arguments. The steps
// build on each other's accounts, so their order matters, and the config directory object comes
// before the first run.
ProgramResult wardens(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> all{"wardens"};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(QUILLMERE_CLI_PATH, all, {}, input);
}

std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WardensCommand, AccountsAreMadeListedAndRemovedWithOnlyTheirHashStored) {
    TempConfigDir config;
    // Without --role the account would be a warden, and a first account must be an admin. This
    // refusal exits with 2, the bad password below with 1.
    const ProgramResult not_admin = wardens({"add", "ona"}, "a long secret\n");
    EXPECT_EQ(not_admin.code, 2);
    EXPECT_EQ(not_admin.err,
              "The board has no admin yet: the first account is made with --role admin\n");
    // The password has five characters. chief can still be added below, so the refusal left no
    // account behind.
    const ProgramResult short_password = wardens({"add", "chief", "--role", "admin"}, "short\n");
    EXPECT_EQ(short_password.code, 1);
    EXPECT_EQ(short_password.err, "Board accounts: a password needs at least 8 characters\n");

    ASSERT_EQ(wardens({"add", "chief", "--role", "admin"}, "a long secret\n").code, 0);
    ASSERT_EQ(wardens({"add", "ona"}, "another secret\n").code, 0);
    EXPECT_EQ(wardens({"add", "ona"}, "another secret\n").err,
              "Board accounts: the account ona exists already\n");
    const ProgramResult listed = wardens({"list"});
    EXPECT_TRUE(std::regex_match(listed.out,
                                 std::regex("account  role    created\n"
                                            "chief    admin   [0-9: -]{19}\n"
                                            "ona      warden  [0-9: -]{19}\n")))
        << listed.out;

    // Neither password is in the file (nor its journal); each account holds an Argon2id hash.
    const std::string stored = fileBytes(board::boardFilePath());
    EXPECT_EQ(stored.find("a long secret"), std::string::npos);
    EXPECT_EQ(stored.find("another secret"), std::string::npos);
    // The store stays open while the program runs again, so the checks after passwd also show that
    // a change made by another process is seen.
    board::WardenStore store(board::boardFilePath());
    EXPECT_TRUE(store.verify("ona", "another secret"));
    EXPECT_FALSE(store.verify("ona", "a long secret"));
    EXPECT_FALSE(store.verify("nobody", "another secret"));

    ASSERT_EQ(wardens({"passwd", "ona"}, "a third secret\n").code, 0);
    EXPECT_TRUE(store.verify("ona", "a third secret"));
    EXPECT_FALSE(store.verify("ona", "another secret"));
    EXPECT_EQ(wardens({"passwd", "nobody"}, "a third secret\n").code, 2);

    // chief is the one admin; ona is a warden and does not count as a replacement.
    EXPECT_EQ(wardens({"remove", "chief"}).err,
              "The last admin cannot be removed; add another first\n");
    EXPECT_EQ(wardens({"remove", "ona"}).code, 0);
    EXPECT_EQ(store.list().size(), 1u);
}

} // namespace
} // namespace quillmere::testing
