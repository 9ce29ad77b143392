#pragma once
/* The campaign library's interface, shared by the library and the game.
   Plain C so that any caller can read the records: every type here is
   standard-layout, and the library hands out pointers to its own copies,
   which stay valid until the next call that changes them. */
#include <stdint.h>

#ifdef __cplusplus
class CFile;
extern "C" {
#else
typedef struct CFile CFile;
#endif

#define SCENARIO_EXPORT __attribute__((visibility("default")))

enum {
    SCENARIO_VAR_COUNT = 1024,
    SCENARIO_LOCATION_MISSION = 1,
    SCENARIO_LOCATION_TOWN = 2,
    SCENARIO_TOWN_COUNT = 4,      /* shop tables by town id 0..3; 0 is never used */
    SCENARIO_SHOP_ROWS = 4,
    SCENARIO_INN_MAX_CODES = 25,  /* the inn's code array needs at least this room */
    SCENARIO_NO_FILM = -1
};

typedef struct ScenarioRect {
    int32_t left, top, right, bottom;
} ScenarioRect;

/* A campaign-map location. Type and id come first so a C caller can read
   them; the library matches a caller's copy to its own record by these two. */
typedef struct CScenarioLocation {
    int32_t type; /* SCENARIO_LOCATION_MISSION or SCENARIO_LOCATION_TOWN */
    int32_t id;   /* towns 1-3, missions 10-110 */
    ScenarioRect position;
#ifdef __cplusplus
    int32_t GetType() const { return type; }
    int32_t GetId() const { return id; }
    /* Its top-left corner is the location's point on the campaign map. */
    const ScenarioRect* GetRect() const { return &position; }
#endif
} CScenarioLocation;

/* The library's ordered lists, read from items[0] to items[count - 1]. */
typedef struct ScenarioLocationList {
    int32_t count;
    const CScenarioLocation* const* items;
} ScenarioLocationList;

/* Inn talk entry: bit 31 taken mark, 28-30 kind, 16-27 a, 0-15 b. */
typedef uint32_t TalkCode;
#define TALK_TAKEN_MARK 0x80000000u
#define TALK_KIND(code) (((code) >> 28) & 7u)
#define TALK_A(code) (((code) >> 16) & 0xFFFu)
#define TALK_B(code) ((code) & 0xFFFFu)
enum { TALK_SPEECH = 0, TALK_OPEN_QUEST = 1, TALK_DONE_QUEST = 2, TALK_MISSION_OFFER = 3 };

typedef struct ShopAssortmentRow {
    int32_t minPrice;
    int32_t maxPrice;
    int32_t count;
    int32_t stackBound;   /* a stackable item on this shelf gets 1 + RandomInt(stackBound) pieces */
    int32_t categoryMask;
} ShopAssortmentRow;

/* The exports, ordinals 1-3 and 5-19. */
SCENARIO_EXPORT int32_t ScenarioGetVar(int32_t index);                        /* 1 */
SCENARIO_EXPORT void ScenarioSetVar(int32_t index, int32_t value);            /* 2 */
SCENARIO_EXPORT int32_t ScenarioTalkTo(TalkCode code);                        /* 3 */
SCENARIO_EXPORT void ScenarioEnterLocation(const CScenarioLocation* location); /* 5 */
SCENARIO_EXPORT int32_t ScenarioLeaveLocation(int32_t* film);                 /* 6 */
SCENARIO_EXPORT int32_t ScenarioEnterShop(void);                              /* 7 */
SCENARIO_EXPORT void ScenarioLeaveShop(void);                                 /* 8 */
SCENARIO_EXPORT void ScenarioEnterInn(TalkCode* codes, int32_t* count);       /* 9 */
SCENARIO_EXPORT void ScenarioLeaveInn(void);                                  /* 10 */
SCENARIO_EXPORT void ScenarioNewGame(void);                                   /* 11 */
SCENARIO_EXPORT void ScenarioSave(CFile* file);                               /* 12 */
SCENARIO_EXPORT int32_t ScenarioLoad(CFile* file);                            /* 13 */
SCENARIO_EXPORT const ScenarioLocationList* ScenarioGetAvailableLocations(void); /* 14 */
SCENARIO_EXPORT const ShopAssortmentRow* ScenarioGetShopAssortment(void);     /* 15 */
SCENARIO_EXPORT int32_t ScenarioIsTownAvailable(int32_t id);                  /* 16 */
SCENARIO_EXPORT int32_t ScenarioIsMissionAvailable(int32_t id);               /* 17 */
SCENARIO_EXPORT const CScenarioLocation* ScenarioGetCurrentLocation(void);    /* 18 */
SCENARIO_EXPORT const ScenarioLocationList* ScenarioGetAllLocations(void);    /* 19 */

/* The same functions as the game binds them. */
typedef int32_t (*ScenarioGetVarFn)(int32_t);
typedef void (*ScenarioSetVarFn)(int32_t, int32_t);
typedef int32_t (*ScenarioTalkToFn)(TalkCode);
typedef void (*ScenarioEnterLocationFn)(const CScenarioLocation*);
typedef int32_t (*ScenarioLeaveLocationFn)(int32_t*);
typedef int32_t (*ScenarioEnterShopFn)(void);
typedef void (*ScenarioLeaveShopFn)(void);
typedef void (*ScenarioEnterInnFn)(TalkCode*, int32_t*);
typedef void (*ScenarioLeaveInnFn)(void);
typedef void (*ScenarioNewGameFn)(void);
typedef void (*ScenarioSaveFn)(CFile*);
typedef int32_t (*ScenarioLoadFn)(CFile*);
typedef const ScenarioLocationList* (*ScenarioGetAvailableLocationsFn)(void);
typedef const ShopAssortmentRow* (*ScenarioGetShopAssortmentFn)(void);
typedef int32_t (*ScenarioIsTownAvailableFn)(int32_t);
typedef int32_t (*ScenarioIsMissionAvailableFn)(int32_t);
typedef const CScenarioLocation* (*ScenarioGetCurrentLocationFn)(void);
typedef const ScenarioLocationList* (*ScenarioGetAllLocationsFn)(void);

#ifdef __cplusplus
}
#endif
