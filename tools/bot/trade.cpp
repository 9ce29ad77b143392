// The bot's trade: the steps a player's client takes in a shop and with its
// money, and the requests of a modified client that try to get goods or
// money for nothing or the single-player requests of a network game.
#include <cstdlib>
#include <string>

#include "net/commands.h"
#include "net/messages.h"
#include "tools/bot/bot.h"

namespace bot {

namespace {

// Accepts a whole decimal number without a range test; callers that need limits add their own, as
// the item step does. An empty text is refused, and so is a number with anything behind it, such
// as "5x".
bool Number(const std::string& s, long& v) {
    char* end = nullptr;
    v = std::strtol(s.c_str(), &end, 10);
    return !s.empty() && *end == 0;
}

}  // namespace

// Lists and sends the trade requests and runs the trade steps of a script. RunTradeStep turns the
// words of a step into a message about the hero in view_ and hands it to Send; SendTradeBad does
// the same for a name from the table. Both return once the request is sent, so true says nothing
// about the server's answer, which a later step has to check.
const std::vector<BadRequest>& TradeBadRequests() {
    // Each name needs a branch of its own in SendTradeBad, which returns false for a name it does
    // not know. The alone flag is left at its default of false in each entry.
    static const std::vector<BadRequest> table = {
        {"counter-take", "shop goods from shelf 1 onto the counter, then unpaid into the pack"},
        {"add-money", "2,000,000,000 money asked for (a single-player request)"},
        {"hire", "a unit hired by name (a single-player request)"},
        {"restock", "the town shop restocked (a single-player request)"},
        {"host-save", "a save under the plain name \"x\" (the host's request)"},
    };
    return table;
}

void Bot::SendItemMove(int fromKind, int fromIndex, int toKind, int toIndex, int amount) {
    MsgItemOrder move;
    move.command = CM_MoveItem;
    move.unitId = static_cast<uint16_t>(view_.heroId);
    move.fromKind = static_cast<uint8_t>(fromKind);
    move.fromIndex = static_cast<int16_t>(fromIndex);
    move.toKind = static_cast<uint8_t>(toKind);
    move.toIndex = static_cast<int16_t>(toIndex);
    move.amount = static_cast<uint16_t>(amount);
    Send(move);
}

bool Bot::SendTradeBad(const std::string& name) {
    if (name == "counter-take") {
        // The two moves depend on their order: the first fills place 0 of the counter (kind 4),
        // and the second takes from that same place into the pack (kind 2), with no CM_Buy between
        // them.
        SendItemMove(5, 0, 4, 0, 1);
        SendItemMove(4, 0, 2, 0, 1);
    } else if (name == "add-money") {
        MsgParams money;
        money.command = CM_AddMoney;
        money.value1 = 2000000000;
        Send(money);
    } else if (name == "hire") {
        MsgText hire("Hired");
        hire.command = CM_HireUnit;
        hire.value = 1;
        Send(hire);
    } else if (name == "restock") {
        MsgParams restock;
        restock.command = CM_RestockShop;
        Send(restock);
    } else if (name == "host-save") {
        MsgText save("x");
        save.command = CM_SaveGame;
        Send(save);
    } else {
        return false;
    }
    return true;
}

bool Bot::RunTradeStep(const Step& s, std::string& error, bool& handled) {
    handled = true;
    if (s.verb == "shop") {
        static const std::pair<const char*, uint8_t> kWords[] = {
            {"enter", CM_EnterShop}, {"buy", CM_Buy}, {"sell", CM_Sell}, {"clear", CM_CancelTrade}, {"leave", CM_LeaveShop}};
        for (const auto& [word, command] : kWords)
            if (s.args.size() == 1 && s.args[0] == word) {
                MsgObjectId request;
                request.command = command;
                request.objectId = static_cast<uint16_t>(view_.heroId);
                Send(request);
                return true;
            }
        error = "expected enter, buy, sell, clear or leave";
        return false;
    }
    if (s.verb == "item") {
        long v[5] = {};
        bool ok = s.args.size() == 5;
        // The range covers signed and unsigned 16-bit values, so a script can send odd numbers on
        // purpose: 65535 and -1 become the same 16 bits in SendItemMove.
        for (size_t i = 0; ok && i < 5; ++i) ok = Number(s.args[i], v[i]) && v[i] >= -32768 && v[i] <= 65535;
        if (!ok) {
            error = "expected FROM-KIND FROM-INDEX TO-KIND TO-INDEX AMOUNT";
            return false;
        }
        SendItemMove(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3]),
                     static_cast<int>(v[4]));
        return true;
    }
    if (s.verb == "drop-money") {
        long amount = 0;
        if (s.args.size() != 1 || !Number(s.args[0], amount)) {
            error = "expected an amount";
            return false;
        }
        MsgParams drop;
        drop.command = CM_DropMoney;
        drop.value1 = static_cast<uint32_t>(amount);
        const auto [x, y] = HeroCell();
        // The tile is packed into one number, x in the low byte and y in the next: x 10 and y 20
        // give 10 + 20 * 256 = 5130.
        drop.value2 = static_cast<uint32_t>((x & 0xFF) | (y & 0xFF) << 8);
        Send(drop);
        // No money report answers a drop: the game's client lowers the
        // figure it shows by itself, up to what it holds.
        if (amount > 0 && amount <= view_.money) view_.money -= amount;
        return true;
    }
    // Returning true with handled false means "not mine" and is no success; the caller must look
    // at handled before the result.
    handled = false;
    return true;
}

}  // namespace bot
