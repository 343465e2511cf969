// The tool's command line as an ordered map from option key to value.
#pragma once

#include <map>
#include <string>
#include <vector>

class ArgumentMap {
public:
    ArgumentMap() = default;
    // Parses argv[1..argc-1]; the program name is not an option.
    ArgumentMap(int argc, const char* const* argv);
    explicit ArgumentMap(const std::vector<std::string>& arguments);

    bool exist(const std::string& key) const;
    bool exist(const std::string& longKey, const std::string& shortKey) const;
    // The value, empty when absent (the key is then added with an empty value).
    std::string getValue(const std::string& key);
    std::string getValue(const std::string& longKey, const std::string& shortKey);

    // The key that is present, long form first; empty when neither is.
    std::string presentKey(const std::string& longKey, const std::string& shortKey) const;

private:
    void add(const std::string& argument);

    std::map<std::string, std::string> values_;
};
