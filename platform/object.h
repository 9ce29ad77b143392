#pragma once
// Run-time classes: every archived class has a name, a schema number, a base
// class and, when it can be created by name, a factory. Saved games name
// classes by these names, so they are part of the file format.
#include <cstdint>
#include <string>
#include <vector>

class CArchive;
class CObject;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    unsigned m_wSchema;  // 0xFFFF: not archivable
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;

    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
    bool IsDerivedFrom(const CRuntimeClass* base) const;

    // The registered class of that name, or null.
    static const CRuntimeClass* FromName(const char* name);
    // Creates an object of the named class; null when unknown or abstract.
    static CObject* CreateObject(const char* name);
    static void Register(const CRuntimeClass* cls);
    static std::vector<const CRuntimeClass*> All();
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual void Serialize(CArchive& ar);
    bool IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
    bool IsSerializable() const { return GetRuntimeClass()->m_wSchema != 0xFFFF; }

    static const CRuntimeClass classCObject;
};

namespace platform {
// Adds a class to the by-name registry when its translation unit starts.
struct ClassRegistrar {
    explicit ClassRegistrar(const CRuntimeClass* cls) { CRuntimeClass::Register(cls); }
};
}  // namespace platform

#define RUNTIME_CLASS(cls) (&cls::class##cls)

// In the class body: run-time class information.
#define DECLARE_RUNTIME_CLASS(cls)                                   \
public:                                                              \
    static const CRuntimeClass class##cls;                           \
    const CRuntimeClass* GetRuntimeClass() const override;           \
    static CObject* CreateObject();

// In one source file: an archivable class created by name with a schema.
#define IMPLEMENT_RUNTIME_CLASS(cls, base, schema)                                                 \
    CObject* cls::CreateObject() { return new cls; }                                               \
    const CRuntimeClass cls::class##cls = {#cls, static_cast<int>(sizeof(cls)), schema,            \
                                           &cls::CreateObject, RUNTIME_CLASS(base)};               \
    const CRuntimeClass* cls::GetRuntimeClass() const { return &cls::class##cls; }                \
    static const platform::ClassRegistrar s_register_##cls(&cls::class##cls);

// In one source file: a class known by name that cannot be created.
#define IMPLEMENT_ABSTRACT_CLASS(cls, base)                                                        \
    CObject* cls::CreateObject() { return nullptr; }                                               \
    const CRuntimeClass cls::class##cls = {#cls, static_cast<int>(sizeof(cls)), 0xFFFF, nullptr,   \
                                           RUNTIME_CLASS(base)};                                   \
    const CRuntimeClass* cls::GetRuntimeClass() const { return &cls::class##cls; }                \
    static const platform::ClassRegistrar s_register_##cls(&cls::class##cls);
