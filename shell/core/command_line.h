#pragma once
// The program's command line. The game's own switches ("-window", "-cfg",
// ...) are case-sensitive words of the line, a value following its switch
// directly in double quotes; a switch inside another word, such as a path
// given as a value, switches nothing. Options of this port start with two
// dashes and are taken out first.
#include <string>
#include <vector>

namespace shell {

struct CShellOptions {
    bool help = false;
    std::string dataDir;     // --data DIR: the install folder
    int port = -1;           // --port N: 0 takes a free one
    int statusPort = -1;     // --status-port N: 0 takes a free one
    std::string playScript;  // --play SCRIPT
    std::string framesDir;   // --frames DIR
    int every = 1;           // --every N: a frame each N steps
    double seconds = 0;      // --seconds N: end after N seconds of game time
};

class CCommandLine {
public:
    // Reads argv (without the program name at argv[0]). False with error set
    // for an unknown or incomplete two-dash option.
    bool Parse(const std::vector<std::string>& args, std::string* error);

    const CShellOptions& Options() const { return options_; }
    // The game's command line as one text, the way its switches are scanned.
    const std::string& Text() const { return text_; }

    bool Has(const char* word) const { return FindSwitch(text_, word) != std::string::npos; }
    // The text between the double quote right after `word` and the next
    // double quote. False without the switch, its quote, or a closing quote.
    bool QuotedValue(const char* word, std::string& value) const;
    // The text right after `word` up to the first blank, at most maxLength.
    bool WordAfter(const char* word, std::string& value, size_t maxLength) const;
    // A file the player named (-cfg, -aslfile): start-up moves to the data
    // folder, so a relative name is taken from where the program started
    // when it is there, else from the folder the game works in.
    std::string FromLaunchDirectory(const std::string& path) const;

    // Where the first word of text that is the switch begins: the switch
    // alone, or followed by its quoted value, or, for one whose value is
    // glued on ("-name", "-serverid", "-protocol" of "-protocol3") or a
    // word ending in a quote, by anything. A closed quoted value is part of
    // its word, blanks and all. npos when no word is.
    static size_t FindSwitch(const std::string& text, const char* word);

private:
    CShellOptions options_;
    std::string text_;
    std::string launchDirectory_;
};

// The command line the program was started with.
CCommandLine& TheCommandLine();

// The usage text of --help.
std::string CommandLineHelp(const std::string& program);

}  // namespace shell
