// kdata reg: registry files to and from JSON, and the demo's registry files.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "resources/registry.h"
#include "tools/kdata/commands.h"
#include "tools/kit/output.h"
#include "tools/kit/reg_json.h"

namespace kdata {
namespace {
namespace fs = std::filesystem;

// Reads a .reg through the game's store; every failure names the file.
void LoadReg(const std::string& path, CRegistry& reg) {
    try {
        // The open mode lets other programs keep the file open meanwhile. An open or read that
        // fails with CFileException gets the path from the first handler.
        CFile file(path.c_str(), CFile::modeRead | CFile::shareDenyNone);
        reg.Read(file);
    } catch (const CFileException& e) {
        throw Failure{path + ": " + CFileException::CauseText(e.m_cause)};
    } catch (const CRegException& e) {
        // Damage reports already start with the file's name.
        std::string text = e.Text();
        // rfind with position 0 tests for a prefix. For a.reg, "a.reg: damaged" stays as it is and
        // "damaged" becomes "a.reg: damaged".
        throw Failure{text.rfind(path + ":", 0) == 0 ? text : path + ": " + text};
    }
}

// Reading and parsing have separate try blocks because they fail with different exception types;
// both messages start with the path.
kit::RegJson LoadJson(const std::string& path) {
    std::vector<uint8_t> bytes;
    try {
        bytes = platform::ReadWholeFile(path);
    } catch (const CFileException& e) {
        throw Failure{path + ": " + CFileException::CauseText(e.m_cause)};
    }
    try {
        return kit::RegJson::parse(bytes.begin(), bytes.end());
    } catch (const kit::RegJson::exception& e) {
        throw Failure{path + ": " + e.what()};
    }
}

// The registry is built completely in memory before anything is written, so bad JSON leaves an
// existing output file untouched. Errors name the input up to that point and the output
// afterwards.
void BuildReg(const std::string& in, const std::string& out) {
    kit::RegJson json = LoadJson(in);
    std::vector<uint8_t> bytes;
    try {
        bytes = kit::BuildRegBytes(json);
    } catch (const std::invalid_argument& e) {
        throw Failure{in + ": " + e.what()};
    } catch (const CRegException& e) {
        throw Failure{in + ": " + e.Text()};
    }
    try {
        kit::WriteOutputFile(out, bytes);
    } catch (const CFileException& e) {
        throw Failure{out + ": " + CFileException::CauseText(e.m_cause)};
    }
}

int RunReg(const Args& a) {
    if (a.size() == 2 && a[0] == "dump") {
        CRegistry reg;
        LoadReg(a[1], reg);
        kit::RegJson json;
        try {
            json = kit::RegToJson(reg);
        } catch (const std::exception& e) {
            throw Failure{a[1] + ": " + e.what()};
        }
        std::printf("%s\n", json.dump(2).c_str());
        return 0;
    }
    if (a.size() == 3 && a[0] == "build") {
        BuildReg(a[1], a[2]);
        return 0;
    }
    throw Failure{"usage: kdata reg dump FILE.reg | reg build IN.json OUT.reg"};
}

// Changes only ASCII letters and ignores the locale, so the bytes of UTF-8 names pass through
// unchanged.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// data/reg/<archive>/<path>.json becomes tree/<archive>/<path>.reg.
void BuildDemo(const std::string& dataDir, const std::string& outDir) {
    const fs::path sources = fs::path(dataDir) / "reg";
    for (const auto& src : FilesWithExtension(sources, ".json")) {
        fs::path rel = src.lexically_relative(sources);
        // The first directory below reg names the archive. For data/reg/units.json the relative
        // path has no parent, so there would be no archive to put it in.
        if (rel.parent_path().empty())
            throw Failure{src.string() + ": a registry source belongs in data/reg/<archive>/"};
        rel.replace_extension(".reg");
        // Only the relative part is lowered, not outDir: data/reg/Main/Units.json becomes
        // tree/main/units.reg. Two sources that differ just in case would write the same file.
        BuildReg(src.string(), (fs::path(outDir) / "tree" / Lower(rel.generic_string())).string());
    }
}

void ShowDemo(const std::string& outDir) {
    const fs::path tree = fs::path(outDir) / "tree";
    for (const auto& path : FilesWithExtension(tree, ".reg")) {
        CRegistry reg;
        LoadReg(path.string(), reg);
        std::vector<std::string> sections;
        reg.GetChildNames(sections);
        size_t keys = 0;
        const RegEntry& root = reg.Root();
        // A directory's children are a run of count entries starting at first, in one shared
        // array. Deleted entries keep their slots in it, so both loops must test for them.
        for (uint32_t i = 0; i < root.count; ++i) {
            const RegEntry& s = reg.Entries()[root.first + i];
            if (!s.IsLiveDirectory()) continue;
            // The negated test adds 1 for an entry that is not deleted and 0 otherwise.
            for (uint32_t k = 0; k < s.count; ++k) keys += !reg.Entries()[s.first + k].IsDeleted();
        }
        std::printf("  %s: %zu sections, %zu keys\n", fs::relative(path, outDir).generic_string().c_str(),
                    sections.size(), keys);
    }
}

const Registrar kCommand{Command{"reg", "reg dump FILE.reg | reg build IN.json OUT.reg", &RunReg}};
const Registrar kStep{DemoStep{100, "registry files", &BuildDemo, &ShowDemo}};
}  // namespace
}  // namespace kdata
