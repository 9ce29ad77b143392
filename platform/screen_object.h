#pragma once
// The main window's root screen as the layers below the toolkit see it: the
// mouse pointer asks it which widget lies under the pointer and what hint
// that widget has. The toolkit's widgets implement it.
#include <cstdint>

namespace platform {

class ScreenObject {
public:
    virtual ~ScreenObject() = default;
    // The deepest descendant under the screen point (children searched last
    // first), or null.
    virtual ScreenObject* HitTest(int32_t x, int32_t y) = 0;
    // The widget's hint text; null (hidden widget) and "" both mean none.
    virtual const char* GetText() = 0;
};

}  // namespace platform
