/*
 * Turns each argument into a key and value that the lookups search, long form before short. A long
 * option keeps its equals sign in the key; a short one is two characters, with the rest as its
 * value. Arguments without a leading dash are dropped.
 */
#include "ArgumentMap.h"

ArgumentMap::ArgumentMap(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr) add(argv[i]);
    }
}

ArgumentMap::ArgumentMap(const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments) add(argument);
}

void ArgumentMap::add(const std::string& argument) {
    // emplace keeps the first occurrence of a key.
    if (argument.rfind("--", 0) == 0) {
        // "--node=5" is stored as key "--node=" with value "5", so a bare "--node" is a different
        // key. The split is at the first '=', and later ones stay in the value.
        const auto equals = argument.find('=');
        if (equals == std::string::npos)
            values_.emplace(argument, "");
        else
            values_.emplace(argument.substr(0, equals + 1), argument.substr(equals + 1));
    } else if (argument.rfind('-', 0) == 0) {
        if (argument.size() == 2)
            values_.emplace(argument, "");
        else if (argument.find('=') == std::string::npos)
            // A lone "-" has no rest: its value is empty.
            values_.emplace(argument.substr(0, 2), argument.size() > 2 ? argument.substr(2) : "");
        // "-w=10" is ignored.
    }
}

bool ArgumentMap::exist(const std::string& key) const { return values_.count(key) != 0; }

bool ArgumentMap::exist(const std::string& longKey, const std::string& shortKey) const {
    return exist(longKey) || exist(shortKey);
}

// operator[] inserts a missing key, after which exist reports it as present. The two-key overload
// tests first and so adds nothing.
std::string ArgumentMap::getValue(const std::string& key) { return values_[key]; }

std::string ArgumentMap::getValue(const std::string& longKey, const std::string& shortKey) {
    if (exist(longKey)) return getValue(longKey);
    if (exist(shortKey)) return getValue(shortKey);
    return {};
}

std::string ArgumentMap::presentKey(const std::string& longKey, const std::string& shortKey) const {
    if (exist(longKey)) return longKey;
    if (exist(shortKey)) return shortKey;
    return {};
}
