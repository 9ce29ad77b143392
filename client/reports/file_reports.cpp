// Map name and file transfer reports: the map the server runs, its offer of
// the map's file and the chunks that bring it into the download folder.
#include <strings.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>
#include <filesystem>

#include "client/reports/reports.h"
#include "client/view/game_view.h"
#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "platform/log.h"

using namespace reports_client;

namespace {

// The largest map: 256 x 256 tiles of every plane, with room to spare.
constexpr uint32_t kMaxFileSize = 8u << 20;
constexpr int kMaxRetries = 3;

std::filesystem::path DownloadPath(const std::string& name) {
    const std::filesystem::path folder = g_downloadDirectory.empty() ? std::filesystem::path(".") : std::filesystem::path(g_downloadDirectory);
    return folder / name;
}

std::filesystem::path TempPath(const std::string& name) {
    std::filesystem::path temp = DownloadPath(name);
    temp += ".tmp";
    return temp;
}

// What a server may send is the file of the map it runs: a bare name of a
// map file. Anything else (a save, a hero, the hall, settings, an archive)
// is the player's and never written from the network.
bool IsMapFileName(const std::string& name) {
    constexpr size_t kExtension = 4;
    if (name.size() <= kExtension || name.size() >= sizeof(MsgRecord::fileName)) return false;
    if (strcasecmp(name.c_str() + name.size() - kExtension, ".alm") != 0) return false;
    if (name[0] == '.' || name[0] == ' ') return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c)) return false;
    return true;
}

void RefuseFile(CGameView& view, int command, const std::string& name, const std::string& why) {
    // The name is the server's: a control character in it must not make a line of the log.
    std::string shown;
    for (unsigned char c : name) {
        if (c >= 0x20 && c != 0x7F) {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        }
    }
    const std::string line = "Report " + std::to_string(command) + " refused: file name \"" + shown + "\": " + why;
    platform::LogWarning(line);
    Trace(view, line, 5000);
}

// The sum of the file as little-endian 32-bit words, the last one padded;
// false when the file cannot be opened (such a file is never current).
bool FileChecksum(const std::filesystem::path& path, uint32_t& sum) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    sum = 0;
    char buf[4096];
    uint32_t word = 0;
    int have = 0;
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            word |= static_cast<uint32_t>(static_cast<uint8_t>(buf[i])) << (8 * have);
            if (++have == 4) {
                sum += word;
                word = 0;
                have = 0;
            }
        }
    }
    if (have) sum += word;
    return true;
}

void SendParams(uint8_t command, uint32_t value1) {
    g_paramsMessage.command = command;
    g_paramsMessage.target = 0;
    g_paramsMessage.value1 = value1;
    g_paramsMessage.value2 = 0;
    g_clientDriver.Send(g_paramsMessage);
}

void Progress(const std::string& file, int percent) {
    if (g_reportHooks.showProgress) g_reportHooks.showProgress(file, percent);
}

}  // namespace

void CGameView::AbandonTransfer() {
    if (!transferRunning) return;
    transferRunning = false;
    g_reportShell.downloading = 0;
    // Nothing half-written stays: the next offer starts over anyway.
    std::error_code ec;
    std::filesystem::remove(TempPath(transferFile), ec);
}

std::string CGameView::DownloadedMapPath(const std::string& name) {
    return g_downloadDirectory.empty() ? name : DownloadPath(name).string();
}

int CGameView::HandleFileReport(NetMessage& m) {
    const uint8_t command = m.command;
    switch (command) {
        case GM_LoadMap: {
            const std::string name(static_cast<MsgText&>(m).Text());
            if (!levelMap) {
                if (!IsSafeRelativePath(name))
                    Refuse(*this, command, "map name", static_cast<long>(name.size()));
                else
                    LoadMap(name);
            }
            if (!levelMap && mapWidth == 0) {
                g_sessionError = 4100;
                return kStopWith0;
            }
            return kGoOn;
        }
        case GM_MapCheck: {
            const auto& r = static_cast<MsgText&>(m);
            const std::string name(r.Text());
            if (name.empty()) {
                // No map runs on the server yet; what was being received
                // belonged to one that is gone.
                AbandonTransfer();
                g_reportShell.mapPending = true;
                return kGoOn;
            }
            // The server offers the bare name of its map.
            if (!IsSafeRelativePath(name) || name.find_first_of("/\\") != std::string::npos) {
                RefuseFile(*this, command, name, "not a bare file name");
                return kGoOn;
            }
            if (!IsMapFileName(name)) {
                RefuseFile(*this, command, name, "not a map file");
                return kGoOn;
            }
            // One transfer at a time; the same offer again while it runs
            // (a second map check) lets it go on rather than start over.
            if (transferRunning) {
                if (name != transferFile) RefuseFile(*this, command, name, "another file is being received");
                return kGoOn;
            }
            uint32_t sum = 0;
            if (FileChecksum(DownloadPath(name), sum) && sum == r.value) {
                g_reportShell.fileCurrent = 1;
                g_reportShell.downloading = 0;
                return kGoOn;
            }
            std::error_code made;
            if (!g_downloadDirectory.empty()) std::filesystem::create_directories(g_downloadDirectory, made);
            transferFile = name;
            transferOffset = 0;
            transferSize = 0;
            transferRetries = 0;
            transferRunning = true;
            g_reportShell.fileCurrent = 0;
            g_reportShell.transferError = 0;
            SendParams(CM_MapFileRequest, 0);
            g_reportShell.downloading = 1;
            return kGoOn;
        }
        case GM_FileChunk: {
            auto& r = static_cast<MsgRecord&>(m);
            const std::string name(r.fileName, strnlen(r.fileName, sizeof r.fileName));
            if (!transferRunning || name != transferFile) {
                RefuseFile(*this, command, name, transferRunning ? "not the file offered" : "no file was offered");
                return kGoOn;
            }
            if (r.offset != transferOffset) {
                Refuse(*this, command, "offset", static_cast<long>(r.offset));
                return kGoOn;
            }
            if (r.length > MsgRecord::kMaxData || r.length > r.data.size()) {
                Refuse(*this, command, "length", static_cast<long>(r.length));
                return kGoOn;
            }
            if (r.totalSize > kMaxFileSize || uint64_t(r.offset) + r.length > r.totalSize ||
                (r.offset > 0 && r.totalSize != transferSize)) {
                Refuse(*this, command, "total size", static_cast<long>(r.totalSize));
                return kGoOn;
            }
            const std::filesystem::path plain = DownloadPath(name);
            const std::filesystem::path temp = TempPath(name);
            if (r.offset == 0) Progress(name, -1);
            bool written = false;
            {
                std::fstream out;
                if (r.offset == 0)
                    out.open(temp, std::ios::binary | std::ios::out | std::ios::trunc);
                else
                    out.open(temp, std::ios::binary | std::ios::in | std::ios::out);
                if (out) {
                    out.seekp(r.offset);
                    out.write(reinterpret_cast<const char*>(r.data.data()), static_cast<std::streamsize>(r.length));
                    out.flush();
                    written = static_cast<bool>(out);
                }
            }
            if (!written) {
                // An unwritable chunk is asked for again a few times, then the transfer ends.
                platform::LogWarning("Report 192: " + temp.string() + " is not writable");
                if (++transferRetries > kMaxRetries) {
                    AbandonTransfer();
                    g_reportShell.transferError = kTransferNotWritable;
                    g_reportShell.transferFile = name;
                    return kGoOn;
                }
                SendParams(CM_MapFileRequest, r.offset);
                return kGoOn;
            }
            transferRetries = 0;
            transferSize = r.totalSize;
            const uint32_t done = r.offset + r.length;
            Progress(name, r.totalSize == 0 ? 100 : static_cast<int>(uint64_t(done) * 100 / r.totalSize));
            if (done < r.totalSize) {
                transferOffset = done;
                SendParams(CM_MapFileRequest, done);
                return kGoOn;
            }
            transferRunning = false;
            g_reportShell.downloading = 0;
            std::error_code ec;
            std::filesystem::remove(plain, ec);
            std::filesystem::rename(temp, plain, ec);
            if (ec) {
                std::filesystem::remove(temp, ec);
                platform::LogWarning("Report 192: " + temp.string() + " could not become " + plain.string());
                g_reportShell.transferError = kTransferNotRenamed;
                g_reportShell.transferFile = name;
                return kGoOn;
            }
            g_reportShell.fileCurrent = 1;
            SendParams(CM_MapChecksum, 0);
            return kGoOn;
        }
        default:
            return kGoOn;
    }
}
