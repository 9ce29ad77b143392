// Demo step "campaign map": the campaign map and the harbour map, their path
// pictures with roads planned from the locations the campaign library
// offers, the route dot and the six flag and cross sets, from
// data/campaign/global_map.json.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "campaign/global_map_paths.h"
#include "campaign/global_map_screen.h"
#include "media/picture.h"
#include "platform/dynlib.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "resources/res_file.h"
#include "scenario/scenario_api.h"
#include "tools/kdata/commands.h"
#include "tools/kit/output.h"
#include "tools/kit/picture_writer.h"
#include "tools/kit/road_writer.h"

namespace kdata {
namespace {

// PlanRoads and PaintMap both take this size, so a road pixel planned at some x and y lands on the
// same x and y of the painted map.
constexpr int kWidth = 640, kHeight = 480;

// A file that can't be read and text that isn't valid JSON both end as a Failure that starts with
// the path, so the caller needs no handling of its own for either.
nlohmann::json ReadSourceJson(const std::string& path) {
    try {
        const std::vector<uint8_t> bytes = platform::ReadWholeFile(path);
        return nlohmann::json::parse(std::string(bytes.begin(), bytes.end()));
    } catch (const CFileException& e) {
        throw Failure{path + ": " + CFileException::CauseText(e.m_cause)};
    } catch (const nlohmann::json::exception& e) {
        throw Failure{path + ": " + e.what()};
    }
}

// Expects the form "#rrggbb": "#1a2b3c" gives 26, 43, 60. A shorter text such as "#1a2b" fills
// only two of the three numbers and fails, with the key named in the message.
kit::Rgb Colour(const nlohmann::json& source, const char* key) {
    const std::string hex = source.at(key);
    unsigned r = 0, g = 0, b = 0;
    if (std::sscanf(hex.c_str(), "#%02x%02x%02x", &r, &g, &b) != 3) throw Failure{std::string(key) + ": not a colour: " + hex};
    return {uint8_t(r), uint8_t(g), uint8_t(b)};
}

// Fn has to be the exact pointer type of the exported function, because the cast can't check it. A
// missing export fails here, before any call is made through a null pointer.
template <typename Fn>
Fn Bound(const platform::Library& library, const char* name) {
    auto* fn = reinterpret_cast<Fn>(library.ByName(name));
    if (!fn) throw Failure{library.Path() + ": no " + name};
    return fn;
}

// Every place the campaign library can offer: what a new campaign holds,
// then everything its open-all request opens.
std::vector<kit::MapSpot> OfferedPoints() {
    std::string error;
    // The handle stays in this scope until the last call below, since the bound pointers lead into
    // the loaded library.
    const auto library = platform::Library::Load("scenario.dll", &error);
    if (!library) throw Failure{"the campaign library: " + error};
    const auto newGame = Bound<ScenarioNewGameFn>(*library, "ScenarioNewGame");
    const auto setVar = Bound<ScenarioSetVarFn>(*library, "ScenarioSetVar");
    const auto leave = Bound<ScenarioLeaveLocationFn>(*library, "ScenarioLeaveLocation");
    const auto available = Bound<ScenarioGetAvailableLocationsFn>(*library, "ScenarioGetAvailableLocations");
    const auto all = Bound<ScenarioGetAllLocationsFn>(*library, "ScenarioGetAllLocations");
    const auto current = Bound<ScenarioGetCurrentLocationFn>(*library, "ScenarioGetCurrentLocation");
    std::vector<kit::MapSpot> points;
    // Copies the top left corner as plain numbers, so the points don't depend on the library's
    // objects later. A null location is skipped. Duplicates are not filtered: a place found in
    // several lists is added several times.
    auto add = [&](const CScenarioLocation* l) {
        if (l) points.push_back({l->GetRect()->left, l->GetRect()->top});
    };
    // The null test sits in the loop condition, so a null list simply adds nothing.
    auto addList = [&](const ScenarioLocationList* list) {
        for (int32_t i = 0; list && i < list->count; ++i) add(list->items[i]);
    };
    constexpr int32_t kOpenAllRequest = 775;
    newGame();
    add(current());
    addList(available());
    addList(all());
    // The variable is set before leave is called, and both lists are read again only after that.
    // Places of the fresh campaign therefore come first in the result, followed by those reported
    // after the request.
    setVar(kOpenAllRequest, 1);
    leave(nullptr);
    addList(available());
    addList(all());
    // Starting over can't disturb the result, as the points were already copied out of the
    // library's lists.
    newGame();
    return points;
}

// Both maps use the same planner, so the text in what tells which of them was refused. Only
// invalid_argument is turned into a Failure; other exceptions pass through.
kit::RoadPlan Plan(const std::vector<kit::MapSpot>& points, int loopLength, const char* what) {
    try {
        return kit::PlanRoads(points, kWidth, kHeight, loopLength);
    } catch (const std::invalid_argument& e) {
        throw Failure{std::string(what) + ": " + e.what()};
    }
}

// Pixels outside the image are dropped, which lets callers draw near an edge without checks of
// their own: a spot centred on x = 1 reaches x = -2 and just loses its left columns. Written
// pixels are fully opaque.
void Put(kit::RgbaImage& image, int x, int y, kit::Rgb c) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    uint8_t* p = image.At(x, y);
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
}

// Passes the colour text on unparsed, for DrawPicture's description; Colour is for pixels set
// directly with Put.
std::string Hex(const nlohmann::json& source, const char* key) { return source.at(key).get<std::string>(); }

// Sea, the land's outline, a few hills, the scroll for the texts, then the roads two pixels wide and
// a dark spot on every location.
kit::RgbaImage PaintMap(const nlohmann::json& s, const kit::RoadPlan& plan, const char* sea, const char* land) {
    // The map is first described as JSON for DrawPicture. Roads and places are not part of that
    // description; they are put on the finished image afterwards and so lie on top of everything
    // in it.
    nlohmann::json picture{{"size", {kWidth, kHeight}}, {"background", Hex(s, sea)}, {"shapes", nlohmann::json::array()}};
    picture["shapes"].push_back({{"polygon", s.at("coast")}, {"fill", Hex(s, land)}, {"grain", 6}});
    for (const auto& h : s.at("hills"))
        picture["shapes"].push_back({{"ellipse", h}, {"fill", Hex(s, "hillColour")}, {"grain", 4}});
    // The place's title and description are dark ink: they need a light ground.
    const auto& scroll = s.at("scroll");
    picture["shapes"].push_back({{"rect", scroll.at("rect")}, {"fill", scroll.at("fill")}, {"grain", 3}});
    // The edge uses the same rectangle as the fill, so moving the scroll in the source moves both
    // together.
    picture["shapes"].push_back({{"frame", scroll.at("rect")}, {"fill", scroll.at("edge")}, {"width", 2}});
    kit::RgbaImage image;
    // An error in the description, such as a bad shape from the source, surfaces only when it is
    // drawn, and is reported under the source file's name.
    try {
        image = kit::DrawPicture(picture.dump(), "global_map.json");
    } catch (const std::exception& e) {
        throw Failure{std::string("global_map.json: ") + e.what()};
    }
    const kit::Rgb road = Colour(s, "road"), place = Colour(s, "place");
    // Each planned pixel also colours its right and lower neighbours: (10, 20) paints (10, 20),
    // (11, 20) and (10, 21). Thickening both ways keeps horizontal and vertical stretches equally
    // wide.
    for (const auto& pixels : plan.roadPixels)
        for (const kit::MapSpot& p : pixels)
            for (int d = 0; d < 2; ++d) Put(image, p.x + d, p.y, road), Put(image, p.x, p.y + d, road);
    // The limit of 10 makes a round spot seven pixels across: offset (3, 1) gives 10 and is
    // painted, (3, 2) gives 13 and is not. Spots come after the roads so that they cover the road
    // ends.
    for (const kit::MapSpot& p : plan.locations)
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                if (dx * dx + dy * dy <= 10) Put(image, p.x + dx, p.y + dy, place);
    return image;
}

// A flag on a pole whose foot is at (foot, height - 1); the cloth waves by
// a row with the frame.
std::vector<kit::SpriteFrame> Flags(int width, int height, int foot, int clothWidth, int clothHeight, int frames) {
    // Pixels hold palette indexes, 1 for the pole and 2 for the cloth, and Set assigns the colours
    // to the same numbers.
    std::vector<kit::SpriteFrame> out;
    for (int f = 0; f < frames; ++f) {
        kit::SpriteFrame frame(width, height);
        // The pole fills the whole column, so foot must be less than width.
        for (int y = 0; y < height; ++y) frame.At(foot, y) = 1;
        // The cloth starts one column right of the pole and is cut at the frame's right edge. With
        // width 16, foot 5 and cloth width 10 the last column is 15, which just fits.
        for (int x = 1; x <= clothWidth && foot + x < width; ++x) {
            // Columns drop by one row in groups of three. In frame 0, x = 1 and 2 give 0, x = 3 to
            // 5 give 1, x = 6 to 8 give 0 again; each further frame shifts the groups two columns
            // towards the pole.
            const int wave = ((x + f * 2) / 3) % 2;
            for (int y = 1 + wave; y < 1 + wave + clothHeight && y < height; ++y) frame.At(foot + x, y) = 2;
        }
        out.push_back(std::move(frame));
    }
    return out;
}

// A cross that is drawn stroke by stroke, the last frame whole.
std::vector<kit::SpriteFrame> Crosses(int size, int frames) {
    std::vector<kit::SpriteFrame> out;
    for (int f = 1; f <= frames; ++f) {
        // The strokes use rows 2 to size + 1, so the four extra rows leave two empty ones above
        // and two below.
        kit::SpriteFrame frame(size, size + 4);
        // Multiplying before dividing makes the last frame reach exactly size. For size 20 and 6
        // frames the reach is 3, 6, 10, 13, 16, 20.
        const int reach = size * f / frames;
        for (int k = 0; k < reach; ++k)
            for (int t = 0; t < 3; ++t) {
                // Both strokes run down from the top corners, three pixels wide. The one test
                // guards both: k + t < size also keeps size - 1 - k - t from going below zero.
                if (k + t < size) frame.At(k + t, k + 2) = 2, frame.At(size - 1 - k - t, k + 2) = 2;
            }
        out.push_back(std::move(frame));
    }
    return out;
}

// Entries 1 and 2 must match the indexes that Flags and Crosses write into their frames.
std::vector<uint8_t> Set(const std::vector<kit::SpriteFrame>& frames, kit::Rgb pole, kit::Rgb cloth) {
    kit::Palette palette{};
    kit::SetPaletteEntry(palette, 1, pole);
    kit::SetPaletteEntry(palette, 2, cloth);
    return kit::BuildFrameSet(kit::SpriteFormat::kA16, frames, &palette);
}

// The result begins with a slash and is appended straight to the output directory: "Maps\Big.BMP"
// becomes "/tree/maps/big.bmp".
std::string Member(const char* gameName) {
    // Archive members are looked up in lower case, '\' as '/'; the first
    // folder names the archive.
    std::string name = gameName;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, and char may be signed.
    for (char& c : name) c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    return "/tree/" + name;
}

void BuildCampaignMap(const std::string& dataDir, const std::string& outDir) {
    const std::string source = dataDir + "/campaign/global_map.json";
    const nlohmann::json s = ReadSourceJson(source);
    // The points and both road plans are worked out before the first file is written, so a library
    // or planning failure leaves no half-made set of maps.
    const std::vector<kit::MapSpot> offered = OfferedPoints();
    std::vector<kit::MapSpot> harbour = offered;
    // The harbour map keeps all offered places and adds its own, each given in the source as an
    // [x, y] pair.
    for (const auto& p : s.at("harborPoints")) harbour.push_back({p.at(0), p.at(1)});
    const int loops = s.value("loopRoads", 0);
    const kit::RoadPlan regular = Plan(offered, loops, "campaign map roads");
    const kit::RoadPlan harbor = Plan(harbour, loops, "harbour map roads");

    // The same plan feeds the path picture here and the painted map below. They have to stay
    // paired, or the visible roads would differ from those in the path picture.
    kit::WriteOutputFile(outDir + Member(CGlobalMapPaths::kPathPicture), kit::BuildPathPicture(regular));
    kit::WriteOutputFile(outDir + Member(CGlobalMapPaths::kHarborPathPicture), kit::BuildPathPicture(harbor));
    kit::WriteOutputFile(outDir + Member(CGlobalMapScreen::kMapPicture),
                         kit::BuildBmp24(PaintMap(s, regular, "sea", "land")));
    kit::WriteOutputFile(outDir + Member(CGlobalMapScreen::kHarborPicture),
                         kit::BuildBmp24(PaintMap(s, harbor, "harborSea", "harborLand")));

    kit::RgbaImage dot(5, 5);
    const kit::Rgb dotColour = Colour(s, "routeDot");
    // The four corners take the land colour, which rounds the dot off; the other 21 pixels carry
    // the route colour.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) Put(dot, x, y, (x == 0 || x == 4) && (y == 0 || y == 4) ? Colour(s, "land") : dotColour);
    kit::WriteOutputFile(outDir + Member(CGlobalMapScreen::kRouteDot), kit::BuildBmp24(dot));

    const nlohmann::json& f = s.at("flags");
    const kit::Rgb pole = Colour(f, "pole");
    // Each set's pole foot stands where the screen puts the location's point.
    kit::WriteOutputFile(outDir + Member(CGlobalMapScreen::kLocationFlagSet), Set(Flags(16, 38, 5, 10, 7, 4), pole, Colour(f, "location")));
    kit::WriteOutputFile(outDir + Member(CGlobalMapScreen::kTargetFlagSet), Set(Flags(20, 42, 5, 14, 9, 4), pole, Colour(f, "target")));
    kit::WriteOutputFile(outDir + Member(CGlobalMapScreen::kHeroFlagSet), Set(Flags(40, 45, 20, 18, 11, 4), pole, Colour(f, "hero")));
    kit::WriteOutputFile(outDir + Member(CGlobalMapScreen::kHarborHeroFlagSet), Set(Flags(24, 25, 10, 12, 7, 4), pole, Colour(f, "harborHero")));
    kit::WriteOutputFile(outDir + Member(CGlobalMapScreen::kFlagCycleSet), Set(Flags(4, 4, 0, 2, 2, 4), pole, Colour(f, "location")));
    // Crosses writes only index 2, so the pole colour passed here does not show in these frames.
    kit::WriteOutputFile(outDir + Member(CGlobalMapScreen::kCrossSet), Set(Crosses(20, 6), pole, Colour(f, "cross")));
}

// Reads the written path pictures back through CGlobalMapPaths and counts what it finds there. A
// picture that can't be read is reported and the other one is still shown.
void ShowCampaignMap(const std::string& outDir) {
    for (const char* name : {CGlobalMapPaths::kPathPicture, CGlobalMapPaths::kHarborPathPicture}) {
        CBmp256 picture;
        std::string error;
        CFile file;
        CFileException fe;
        const std::string path = outDir + Member(name);
        if (!file.Open(path.c_str(), CFile::modeRead, &fe) || !picture.LoadFrom(file, error)) {
            std::printf("%-44s unreadable %s\n", name, error.c_str());
            continue;
        }
        CGlobalMapPaths paths(picture);
        int roads = 0;
        // Starting j at i + 1 counts each pair once and skips the diagonal: 4 locations mean 6
        // cells looked at.
        for (int i = 0; i < paths.LocationCount(); ++i)
            for (int j = i + 1; j < paths.LocationCount(); ++j) roads += paths.Matrix().Cell(i, j) ? 1 : 0;
        std::printf("%-44s %d locations, %d roads\n", name, paths.LocationCount(), roads);
    }
}

const Registrar kStep{DemoStep{540, "campaign map", &BuildCampaignMap, &ShowCampaignMap}};

}  // namespace
}  // namespace kdata
