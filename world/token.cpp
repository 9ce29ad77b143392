/*
 * Builds, copies, destroys and saves the state that map objects share, with a position and effects
 * that belong to each token alone. Serialize handles both directions, so its reads must follow the
 * order of its writes. Pointers are saved as address values: on load a token registers its old
 * address and looks up its owner by the owner's. VirtualCaster adds its own bytes after the Token
 * form.
 */
#include "world/token.h"

#include "platform/archive.h"
#include "services/server_services.h"
#include "world/serialize.h"
#include "worldmap/server_map.h"

IMPLEMENT_RUNTIME_CLASS(Token, CObject, 1)
IMPLEMENT_RUNTIME_CLASS(VirtualCaster, Token, 1)

// ---------------------------------------------------------------- Token

Token::Token() : position(new MapPos) { position->SetFromIndex(0, g_serverMap); }

Token::Token(const MapPos& pos) : position(new MapPos(pos)) {}

Token::Token(const MapPos& pos, Player* owner_) : position(new MapPos(pos)), owner(owner_) {}

Token::Token(const Token& other)
    : CObject(),
      fileNumber(other.fileNumber),
      type(other.type),
      subtype(other.subtype),
      position(other.position ? new MapPos(*other.position) : nullptr),
      owner(other.owner),
      seenBy(other.seenBy),
      value(other.value) {}

Token::~Token() {
    save::ForgetLoadedToken(this);
    delete position;
    effects.DeleteAll();
}

uint16_t Token::GetCenterX() const {
    if (!position) return 0;
    // Each tile of size beyond the first moves the centre by half a tile, or 128: size 1 adds
    // nothing, size 3 adds 256.
    return static_cast<uint16_t>(position->GetFineX() + (GetSize() - 1) * 128);
}

uint16_t Token::GetCenterY() const {
    if (!position) return 0;
    return static_cast<uint16_t>(position->GetFineY() + (GetSize() - 1) * 128);
}

void Token::Relink() {
    if (position) position->Relink();
}

void Token::Serialize(CArchive& ar) {
    if (!position) position = new MapPos;
    position->Serialize(ar);
    if (ar.IsStoring()) {
        // What a load gives (every player is told of every object anew), so
        // that a loaded world saves the bytes it was loaded from.
        const int16_t seenByAfterLoad = 0;
        ar << id << static_cast<int16_t>(type) << static_cast<int16_t>(subtype) << fileNumber << seenByAfterLoad
           << value;
        // These values serve only as keys for matching objects during a load, not as pointers to
        // follow.
        ar << SavedAddressOf(this) << SavedAddressOf(owner);
        return;
    }
    save::MarkRead(this);
    save::NoteLoadedToken(this);
    int16_t type16 = 0, subtype16 = 0, seen16 = 0;
    uint32_t ownAddress = 0, ownerAddress = 0;
    ar >> id >> type16 >> subtype16 >> fileNumber >> seen16 >> value >> ownAddress >> ownerAddress;
    if (id != 0) save::NoteLoadedId(static_cast<uint32_t>(id));
    // The codes travel as signed 16-bit values and the cast restores their bits: 65535 is stored
    // as -1 and comes back as 65535.
    type = static_cast<uint16_t>(type16);
    subtype = static_cast<uint16_t>(subtype16);
    // Every player is told of every object anew after a load.
    seenBy = 0;
    // Address 0 identifies no object, so it is not registered.
    if (ownAddress != 0) save::RelinkEnter(ownAddress, this);
    owner = save::RelinkPlayer(ownerAddress, "owner");
}

// ---------------------------------------------------------------- VirtualCaster

VirtualCaster::VirtualCaster() = default;

VirtualCaster::~VirtualCaster() = default;

void VirtualCaster::Serialize(CArchive& ar) {
    Token::Serialize(ar);
    if (ar.IsStoring()) {
        ar << casterFlags;
        ar.Write(castSpec.data(), static_cast<uint32_t>(castSpec.size()));
        return;
    }
    ar >> casterFlags;
    // Reading single bytes matches the block written above, since the array has a fixed length of
    // 6.
    for (uint8_t& b : castSpec) ar >> b;
}
