// Which console takes which operator command, from the one table they share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/operator_commands.h"

namespace {

// Each row is looked up by word and console together, so the same word can be found on one console
// and refused on another: "save" is found for kStandardInput and not for kShellConsole. "Curse"
// and "DISCONNECT" show that case is ignored, while "kic" shows that a prefix is not enough.
TEST(OperatorCommandsTest, EachConsoleTakesItsOwnCommandsAndNoOther) {
    using Id = OperatorCommandId;
    struct Case {
        uint32_t console;
        const char* word;
        bool taken;
        Id id;
    };
    const Case cases[] = {
        {kShellConsole, "kick", true, Id::kKick},
        {kShellConsole, "Curse", true, Id::kCurse},  // typed in any case
        {kShellConsole, "DISCONNECT", true, Id::kDisconnect},
        {kShellConsole, "speed", true, Id::kSpeed},
        {kShellConsole, "exit", true, Id::kExit},
        {kShellConsole, "save", false, Id::kSave},
        {kShellConsole, "locate", false, Id::kLocate},
        {kShellConsole, "kic", false, Id::kKick},
        {kShellConsole, "", false, Id::kHelp},
        {kStandardInput, "save", true, Id::kSave},
        {kStandardInput, "kick", false, Id::kKick},
        {kStandardInput, "exit", false, Id::kExit},
        {kHostChat, "kick", true, Id::kKick},
        {kHostChat, "locate", true, Id::kLocate},
        {kHostChat, "curse", false, Id::kCurse},
        {kHostChat, "disconnect", false, Id::kDisconnect},
    };
    for (const Case& c : cases) {
        const OperatorCommand* found = FindOperatorCommand(c.word, c.console);
        EXPECT_EQ(found != nullptr, c.taken) << c.word << " on console " << c.console;
        // A refused row has no result to read, so the id in such a row is never compared; the null
        // test also keeps a failed lookup from being dereferenced.
        if (found && c.taken) {
            EXPECT_EQ(found->id, c.id) << c.word;
        }
    }
}

// The vectors are compared whole, so order, padding and line count all matter. The prefix counts
// towards the padding: "#players" takes 8 characters and 12 spaces, "save NAME" takes 9 and 11,
// and both descriptions start 20 characters after the indent.
TEST(OperatorCommandsTest, TheShellConsolesHelpListsItsCommandsInOneColumn) {
    const std::vector<std::string> expected = {
        "  #players            the players (\"(-)\": still joining)",
        "  #status             the server's state line",
        "  #select NAME        show that player's details",
        "  #kick [NAME]        close that player's connection (the selected one without a name)",
        "  #disconnect ID      close the connection of the player with that id",
        "  #curse ID           the hero of that player back to the start: no experience, weak",
        "  #speed + | - | N    the game speed, 0 to 8",
        "  #exit               end the server",
        "  #help               this text",
    };
    EXPECT_EQ(OperatorHelpLines(kShellConsole, "#"), expected);
    EXPECT_EQ(OperatorHelpLines(kStandardInput, ""),
              std::vector<std::string>{"  save NAME           save the game as saves/NAME.sav"});
}

}  // namespace
