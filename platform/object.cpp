/*
 * Keeps a process-wide map from class name to run-time class record, filled by Register and read
 * by FromName, All and the static CreateObject. One mutex guards the map, while IsDerivedFrom
 * needs no map and follows the base pointers in the records.
 */
#include "platform/object.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/archive.h"

namespace {
std::map<std::string, const CRuntimeClass*>& Registry() {
    // Built on first use, so registrars in other translation units can call Register during static
    // initialisation in whatever order they run.
    static std::map<std::string, const CRuntimeClass*> r;
    return r;
}
std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
}  // namespace

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

void CObject::Serialize(CArchive&) {}

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base) return true;
    return false;
}

void CRuntimeClass::Register(const CRuntimeClass* cls) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    // A second class of the same name replaces the first.
    Registry()[cls->m_lpszClassName] = cls;
}

const CRuntimeClass* CRuntimeClass::FromName(const char* name) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(name ? name : "");
    return it == Registry().end() ? nullptr : it->second;
}

CObject* CRuntimeClass::CreateObject(const char* name) {
    const CRuntimeClass* c = FromName(name);
    return c ? c->CreateObject() : nullptr;
}

std::vector<const CRuntimeClass*> CRuntimeClass::All() {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    std::vector<const CRuntimeClass*> out;
    for (auto& [n, c] : Registry()) out.push_back(c);
    return out;
}
