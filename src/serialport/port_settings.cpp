/*
 * Locates the INI settings file and pulls two groups of COM1..COM8 entries out of its text. Both
 * file readers load the whole file into a string and hand it to the matching parse function; the
 * two parse functions share one line scanner and differ only in the group name. Each raw value is
 * trimmed, unquoted and unescaped before it is stored. Nothing is reported as an error: an
 * unreadable file becomes empty text, and empty text leaves every entry empty.
 */
#include "serialport/port_settings.h"

#include <array>
#include <fstream>
#include <sstream>

namespace vexlor {

namespace {

std::string trimmed(const std::string &text) {
    // The carriage return counts as a blank because std::getline() leaves it at the end of each
    // line of a CRLF text.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Appends one, two or three bytes depending on the size of code: 0xE9 takes the middle branch and
// becomes 0xC3 0xA9.
void appendUtf8(std::string &out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | ((code >> 12) & 0x0F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A value as the settings writer spells it: optionally in double quotes (when it has leading or
// trailing blanks or one of ;,=), C-style backslash escapes, and a leading '@' doubled because a
// single one starts a typed value (which a device entry never is).
std::string unescapedValue(const std::string &raw) {
    std::string value = trimmed(raw);
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    } else if (!value.empty() && value.front() == '@') {
        if (value.rfind("@@", 0) != 0) {
            return {};
        }
        value.erase(0, 1);
    }
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is copied as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char c = value[++i];
        switch (c) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'x': {
            unsigned long code = 0;
            // Takes as many hex digits as follow, so \xe9t gives code 0xE9 and then a plain t.
            while (i + 1 < value.size() && isHex(value[i + 1])) {
                code = code * 16 + std::stoul(std::string(1, value[++i]), nullptr, 16);
            }
            appendUtf8(out, code);
            break;
        }
        default:
            out += c; // \\ \" \' and anything unknown stand for themselves
        }
    }
    return out;
}

// Keys COM1..COM8 of one group; entries that are missing or malformed stay empty.
std::array<std::string, kPortCount> parsePortGroup(const std::string &iniText,
                                                   const std::string &group) {
    std::array<std::string, kPortCount> values;
    std::istringstream lines(iniText);
    bool inGroup = false;
    for (std::string line; std::getline(lines, line);) {
        line = trimmed(line);
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line.front() == '[') {
            // Any other header ends the group. A group that appears twice is read both times, and
            // the later entry for a key wins.
            inGroup = line == "[" + group + "]";
            continue;
        }
        // Splits at the first equals sign, so further ones stay part of the value.
        const auto equals = line.find('=');
        if (!inGroup || equals == std::string::npos) {
            continue;
        }
        const std::string key = trimmed(line.substr(0, equals));
        if (key.size() != 4 || key.compare(0, 3, "COM") != 0 || key[3] < '1' ||
            key[3] > static_cast<char>('0' + kPortCount)) {
            continue;
        }
        values[static_cast<std::size_t>(key[3] - '1')] = unescapedValue(line.substr(equals + 1));
    }
    return values;
}

std::string readText(const std::string &path) {
    std::ifstream in(path);
    if (path.empty() || !in) {
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::string settingsFilePath(const EnvironmentLookup &environment) {
    std::string base = environment("XDG_CONFIG_HOME");
    // A variable set to nothing is treated like an unset one.
    if (base.empty()) {
        const std::string home = environment("HOME");
        if (home.empty()) {
            return {};
        }
        base = home + "/.config";
    }
    return base + "/" + kSettingsOrganization + "/" + kSettingsApplication + ".ini";
}

UserPortAssignment parseUserPortAssignment(const std::string &iniText) {
    return parsePortGroup(iniText, kPortsSettingsGroup);
}

UserPortAssignment readUserPortAssignment(const std::string &path) {
    return parseUserPortAssignment(readText(path));
}

RememberedPorts parseRememberedPorts(const std::string &iniText) {
    return parsePortGroup(iniText, kRememberedPortsSettingsGroup);
}

RememberedPorts readRememberedPorts(const std::string &path) {
    return parseRememberedPorts(readText(path));
}

} // namespace vexlor
