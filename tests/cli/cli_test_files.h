#pragma once
// Small file helpers for the vexlor-cli tests: a scratch folder and whole-file reads.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace vexlor::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
public:
    ScratchDir() {
        // Random names until one is new: create_directory says whether it made the folder
        // (mkdtemp is POSIX only).
        std::random_device seed;
        std::mt19937_64 random(seed());
        std::error_code error;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path candidate =
                std::filesystem::temp_directory_path() /
                ("vexlor-cli-test-" + std::to_string(random() % 1000000000));
            if (std::filesystem::create_directory(candidate, error)) {
                path_ = candidate.string();
                return;
            }
        }
        ADD_FAILURE() << "cannot make a scratch folder: " << error.message();
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Names of every entry in the folder (to find temporary files left behind).
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

private:
    std::string path_;
};

inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline bool exists(const std::string &path) {
    return std::filesystem::exists(path);
}

// Passes when a and b are the same bytes; otherwise names the first offset where they differ
// (session files are mostly zeros, which makes a full listing useless).
inline ::testing::AssertionResult sameBytes(const std::string &a, const std::string &b) {
    if (a == b) {
        return ::testing::AssertionSuccess();
    }
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) {
        ++at;
    }
    return ::testing::AssertionFailure()
           << "sizes " << a.size() << " and " << b.size() << ", first difference at offset " << at;
}

// The text after its first line (the export's header carries the moment of the export).
inline std::string afterFirstLine(const std::string &text) {
    const auto end = text.find("\r\n");
    return end == std::string::npos ? std::string() : text.substr(end + 2);
}

} // namespace vexlor::test
