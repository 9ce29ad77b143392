/*
 * Set records a variable's original state on its first change only, so later calls for the same
 * name cannot overwrite what the destructor restores.
 */
#pragma once
// Sets environment variables for one test and puts the old values back.
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

namespace test_support {

class EnvGuard {
public:
    void Set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = getenv(name);
            // nullopt means the variable was unset, as distinct from set but empty, so the
            // destructor knows to remove it.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard() {
        for (auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace test_support
