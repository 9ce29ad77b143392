// kestra-bot: logs in to a kestra-server over TCP/IP and plays a script.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/bot/bot.h"

namespace {

// Turns the command line into a Bot::Options and one script text, then drives a Bot through two
// calls that must come in this order: Login, then Run. The --script files and --step lines are
// joined in the order given and parsed as a whole before the login, so a misspelt step ends the
// program before anything is sent. Problems end in Refuse, which prints one line to stderr and
// gives exit code 1; the lines the bot reports go to stdout under its name.
int Usage() {
    std::printf(
        "usage: kestra-bot --port N --name NAME --password PW [--host ADDR] [--account NAME]\n"
        "                  [--join-flags N] [--hero-file A B] [--timeout-ms N] [--protocol P]\n"
        "                  [--entry-delay-ms N]\n"
        "                  [--no-join | --no-login] (--script FILE | --step LINE)...\n"
        "  --entry-delay-ms N  enter each next map N ms after the map change, the script going on meanwhile\n"
        "  --no-join      log in with the password and stop before the join (a join step joins)\n"
        "  --no-login     open no game connection: only silent, logins, sleep and bad stop-reading steps\n"
        "  --protocol P   wsock_tcpip (default: the game port) or dplay_tcpip (the session found at --port,\n"
        "                 16417 unless given)\n"
        "Steps, one a line: hero [A1 A2 A3 A4 [SPHERE [LOOK]]] | upload FILE.k2c | enter | wait N |\n"
        "  move X Y | attack ID | attack any (the nearest unit in sight that is not the bot's) |\n"
        "  pickup [X Y] (a sack there, the hero's tile unless given) | respawn (waits until the fallen\n"
        "  hero may come back, asks for it and waits for him) | say TEXT | allies TEXT | shout TEXT | tell NAME TEXT |\n"
        "  debug LETTER (an Alt key) | expect chat TEXT | expect notice CODE |\n"
        "  expect refused CODE | expect shown ID | expect shown NAME (a unit of that player in sight) |\n"
        "  expect hidden ID | expect units N | expect money N | expect entries N | bad NAME | bad all |\n"
        "  garbage | leave\n"
        "  After a map change the bot enters the next map by itself, as the game's client does.\n"
        "  expect gaps-below MS    no two segments since the mission entry came MS or more apart\n"
        "  shop enter|buy|sell|clear|leave      a shop request of the hero (it stands at the shop)\n"
        "  item FROM-KIND FROM-INDEX TO-KIND TO-INDEX AMOUNT   an item move of the hero (kinds: 1 body,\n"
        "                          2 pack, 3 ground, 4 the shop's counter, 5-8 its shelves)\n"
        "  drop-money N            N money dropped at the hero's tile; no report answers it, so the bot\n"
        "                          lowers its money figure itself, as the game's client does\n"
        "  join NAME A B [FLAGS]   a join with that name, hero-file ids and flags; the answer is left\n"
        "                          to expect joined | expect refused CODE | expect closed\n"
        "  upload-bytes HEX|@FILE  a hero upload of exactly those bytes; the answer is left to an expect\n"
        "  silent N                N more raw connections that never send a byte, held to the end\n"
        "  expect silent closed    the server closed every silent connection (within --timeout-ms)\n"
        "  logins N PW             N logins on fresh connections as --account (or --name) with password\n"
        "                          PW; prints each answer and how long it took\n"
        "  sleep MS                wait that long, answering keep-alives\n"
        "Malformed requests (bad NAME):\n");
    // The names come from the table that BadRequests returns, so the help follows that table
    // without an edit here.
    for (const bot::BadRequest& b : bot::BadRequests())
        std::printf("  %-13s %s%s\n", b.name, b.what, b.alone ? " (only with --no-login; not in bad all)" : "");
    std::printf("Prints one line per message received; exit 0 when every step held, 1 naming the one that did not.\n");
    return 0;
}

// Returns the exit code, so that main can report a problem and leave in a single return statement.
int Refuse(const std::string& what) {
    std::fprintf(stderr, "kestra-bot: %s\n", what.c_str());
    return 1;
}

// Takes decimal numbers only, and only when the whole text is used up: "12x" stops at the x and
// "0x10" after the 0, so both fail. strtol clamps a number too large for a long, so the range test
// refuses it for a limit such as 65535. v is written even when the answer is false; use it only
// after true.
bool Number(const char* text, long low, long high, long& v) {
    char* end = nullptr;
    v = std::strtol(text, &end, 10);
    return *text && !*end && v >= low && v <= high;
}

}  // namespace

int main(int argc, char** argv) {
    bot::Bot::Options o;
    std::string script;
    bool portGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") return Usage();
        // The conditional picks which field to clear, so each switch turns off its own one and
        // giving both turns off both. These switches are handled ahead of the test for a following
        // word because they take no value.
        if (a == "--no-join" || a == "--no-login") {
            (a == "--no-join" ? o.join : o.connect) = false;
            continue;
        }
        // Everything from here on needs a value. A last word without one is refused here, known or
        // not; the next word is taken as the value even when it starts with dashes.
        if (i + 1 >= argc) return Refuse(a + ": unknown, or needs a value");
        const char* v = argv[++i];
        long n = 0;
        if (a == "--host") o.host = v;
        else if (a == "--port") {
            if (!Number(v, 1, 65535, n)) return Refuse("--port: expected 1 to 65535, got \"" + std::string(v) + "\"");
            o.port = static_cast<uint16_t>(n);
            // Remembered apart from o.port, since the default port still depends on a --protocol
            // that may come later on the command line.
            portGiven = true;
        } else if (a == "--name") o.name = v;
        else if (a == "--password") o.password = v;
        else if (a == "--protocol") {
            const std::string p = v;
            if (p != "wsock_tcpip" && p != "dplay_tcpip")
                return Refuse("--protocol: expected wsock_tcpip or dplay_tcpip, got \"" + p + "\"");
            o.sessions = p == "dplay_tcpip";
        }
        else if (a == "--account") o.account = v;
        else if (a == "--join-flags") {
            if (!Number(v, 0, 0xFFFFFFFFL, n)) return Refuse("--join-flags: expected a number, got \"" + std::string(v) + "\"");
            o.joinFlags = static_cast<uint32_t>(n);
        } else if (a == "--hero-file") {
            long b = 0;
            // The order of the tests matters: the second number is read through ++i only after i +
            // 1 is known to be inside argv. For "--hero-file 3 7", v is "3", n becomes 3, b
            // becomes 7 and i ends on the 7, so the loop goes on behind it.
            if (i + 1 >= argc || !Number(v, 0, 0xFFFFFFFFL, n) || !Number(argv[++i], 0, 0xFFFFFFFFL, b))
                return Refuse("--hero-file: expected two numbers");
            o.heroFileA = static_cast<uint32_t>(n);
            o.heroFileB = static_cast<uint32_t>(b);
        } else if (a == "--entry-delay-ms") {
            if (!Number(v, 0, 600000, n)) return Refuse("--entry-delay-ms: expected 0 to 600000");
            o.entryDelayMs = static_cast<int>(n);
        } else if (a == "--timeout-ms") {
            // Zero is refused here, while --entry-delay-ms accepts it as no delay.
            if (!Number(v, 1, 600000, n)) return Refuse("--timeout-ms: expected 1 to 600000");
            o.stepTimeoutMs = static_cast<int>(n);
        } else if (a == "--script") {
            std::ifstream in(v);
            if (!in) return Refuse(std::string(v) + ": cannot be read");
            std::stringstream text;
            text << in.rdbuf();
            // The added newline keeps the last line of a file that ends without one from running
            // into the first line of the next --script or --step.
            script += text.str() + "\n";
        } else if (a == "--step") {
            script += std::string(v) + "\n";
        } else {
            return Refuse(a + ": unknown option");
        }
    }
    // Done after the loop so that the order of --port and --protocol makes no difference; a port
    // given by the user is kept.
    if (o.sessions && !portGiven) o.port = CLlDriver::kSessionPort;
    std::vector<bot::Step> steps;
    std::string error;
    if (!bot::ParseScript(script, steps, error)) return Refuse("script: " + error);
    // The lambda holds o by reference. That works because o is declared before b and so outlives
    // it.
    bot::Bot b(o, [&](const std::string& line) {
        std::printf("%s: %s\n", o.name.c_str(), line.c_str());
        // Flushed line by line, so a program reading the output through a pipe sees each message
        // when it comes and not at the end.
        std::fflush(stdout);
    });
    if (!b.Login(error)) return Refuse(o.name + ": " + error);
    if (!b.Run(steps, error)) return Refuse(o.name + ": " + error);
    std::printf("%s: done\n", o.name.c_str());
    return 0;
}
